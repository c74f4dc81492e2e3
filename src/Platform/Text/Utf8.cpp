/*
 * Walks bytes one UTF-8 sequence at a time, with sequenceLength() as the single judge of what is
 * valid. isValidUtf8() stops at the first position where no sequence starts, while printableText()
 * writes that byte as an escape and goes on.
 */
#include "Platform/Text/Utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace veltro {

namespace {

// Length of the valid UTF-8 sequence starting at byte `i`, 0 when none starts there.
std::size_t sequenceLength(const unsigned char* p, std::size_t n, std::size_t i) noexcept {
    const unsigned char c = p[i];
    if (c < 0x80) return 1;
    std::size_t length = 0;
    // These bounds apply to the second byte only; some lead bytes narrow them to shut out forms
    // the standard forbids.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c == 0xE0) {
        length = 3;
        low = 0xA0;  // overlong below U+0800
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        length = 3;
    } else if (c == 0xED) {
        length = 3;
        high = 0x9F;  // U+D800..U+DFFF are surrogates
    } else if (c == 0xF0) {
        length = 4;
        low = 0x90;  // overlong below U+10000
    } else if (c >= 0xF1 && c <= 0xF3) {
        length = 4;
    } else if (c == 0xF4) {
        length = 4;
        high = 0x8F;  // above U+10FFFF
    } else {
        // Continuation bytes, 0xC0 and 0xC1 (which could only begin overlong forms) and 0xF5
        // upward start no sequence.
        return 0;
    }
    // Has to come before the reads below, which would otherwise run past the end on a truncated
    // sequence.
    if (n - i < length) return 0;
    if (p[i + 1] < low || p[i + 1] > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) return 0;
    }
    return length;
}

void appendEscape(std::string& out, const char* prefix, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += prefix;
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

}  // namespace

bool isValidUtf8(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = sequenceLength(p, bytes.size(), i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string printableText(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = sequenceLength(p, text.size(), i);
        if (length == 0 || (length == 1 && (p[i] < 0x20 || p[i] == 0x7F))) {
            appendEscape(out, "\\x", p[i]);
            // Only one byte is skipped, so valid text right after a broken sequence survives: E2
            // 82 41 becomes "\xe2\x82A".
            ++i;
        } else if (length == 2 && p[i] == 0xC2 && p[i + 1] <= 0x9F) {
            appendEscape(out, "\\u00", p[i + 1]);
            i += 2;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace veltro
