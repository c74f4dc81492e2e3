/*
 * Packs three bytes into a 24-bit word and cuts it into four 6-bit alphabet indexes; decode()
 * rebuilds the same word from four characters. Both encode() overloads share one template, whose
 * cast to uint8_t keeps a negative char from sign-extending into the word.
 */
#include "Platform/Text/Base64.hpp"

#include <algorithm>
#include <cstddef>

namespace veltro::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

template <typename Byte>
std::string encodeBytes(const Byte* bytes, std::size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t n = std::min<std::size_t>(3, size - i);
        std::uint32_t word = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << 16;
        if (n > 1) word |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8;
        if (n > 2) word |= static_cast<std::uint8_t>(bytes[i + 2]);
        // n input bytes fill n + 1 characters and '=' fills the rest: the single byte 0x4D gives
        // the word 0x4D0000, indexes 19, 16, so "TQ==".
        for (std::size_t k = 0; k < 4; ++k) out.push_back(k <= n ? kAlphabet[(word >> (18 - 6 * k)) & 0x3F] : '=');
    }
    return out;
}

}  // namespace

std::string encode(const std::vector<std::uint8_t>& bytes) { return encodeBytes(bytes.data(), bytes.size()); }

std::string encode(std::string_view bytes) { return encodeBytes(bytes.data(), bytes.size()); }

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t word = 0;
        std::size_t padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            std::uint32_t sextet = 0;
            // Padding counts only in the last two places of the final group; elsewhere '=' goes to
            // the alphabet search and is refused.
            if (c == '=' && k >= 2 && i + 4 == text.size()) {
                ++padding;
            } else {
                if (padding > 0) return std::nullopt;  // data after padding
                // The length 64 leaves out the array's terminating null, so a null character in
                // the text is refused.
                const char* at = std::char_traits<char>::find(kAlphabet, 64, c);
                if (!at) return std::nullopt;
                sextet = static_cast<std::uint32_t>(at - kAlphabet);
            }
            word = (word << 6) | sextet;
        }
        out.push_back(static_cast<std::uint8_t>(word >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>((word >> 8) & 0xFF));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(word & 0xFF));
    }
    return out;
}

}  // namespace veltro::base64
