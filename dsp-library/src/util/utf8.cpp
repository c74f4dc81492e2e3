/*
 * Validates UTF-8 and trims Unicode white space from the ends of a string view. Both rest on one
 * decoder that marks malformed bytes as kInvalid: validation fails on it, while trimming stops
 * there and keeps the bytes. Trimming returns a view into the caller's bytes, so the result lives
 * only as long as they do.
 */
#include "veltro_dsp/utf8.hpp"

#include <cstdint>

namespace veltro::dsp {
namespace {

// Lies above 0x10FFFF, so no decoded code point can equal it.
constexpr char32_t kInvalid = 0xFFFFFFFF;

struct Decoded {
    char32_t cp;
    std::size_t length;
};

// Decodes the code point starting at text[pos]; malformed input yields kInvalid, length 1.
Decoded decode_at(std::string_view text, std::size_t pos) noexcept {
    // Where char is signed, bytes from 0x80 up would be negative and fail the range checks without
    // this cast.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80) return {lead, 1};

    std::size_t length = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 upwards would pass 0x10FFFF, so they
    // fall through to invalid along with stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return {kInvalid, 1};
    }
    // Must come before the loop, which reads length - 1 further bytes.
    if (text.size() - pos < length) return {kInvalid, 1};
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return {kInvalid, 1};
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 gives 0, below 0x800), values past the Unicode range and
    // surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kInvalid, 1};
    return {cp, length};
}

}  // namespace

bool is_valid_utf8(std::string_view text) noexcept {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Fast path over ASCII.
        if (static_cast<std::uint8_t>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const Decoded d = decode_at(text, pos);
        if (d.cp == kInvalid) return false;
        pos += d.length;
    }
    return true;
}

bool is_unicode_white_space(char32_t cp) noexcept {
    if (cp <= 0x20) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
    switch (cp) {
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view trim_white_space_front(std::string_view text) noexcept {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Decoded d = decode_at(text, pos);
        if (d.cp == kInvalid || !is_unicode_white_space(d.cp)) break;
        pos += d.length;
    }
    return text.substr(pos);
}

std::string_view trim_white_space_back(std::string_view text) noexcept {
    std::size_t end = text.size();
    while (end > 0) {
        // Step back to the lead byte of the last code point (at most three continuation bytes).
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
        // Decoding must end exactly at `end`: for a space followed by a stray 0x80, start steps
        // back to the space, whose length 1 falls short, so trimming stops.
        const Decoded d = decode_at(text.substr(0, end), start);
        if (d.cp == kInvalid || start + d.length != end || !is_unicode_white_space(d.cp)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) noexcept {
    return trim_white_space_back(trim_white_space_front(text));
}

}  // namespace veltro::dsp
