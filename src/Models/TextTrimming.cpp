/*
 * Trims UTF-8 text by moving a begin and an end offset inwards one whole code point at a time,
 * then returns a view into the caller's buffer, so the result is valid no longer than that buffer.
 */
#include "Models/TextTrimming.hpp"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace veltro::texttrim {

namespace {

bool isTrimmed(UChar32 c, bool newlines) {
    // The UTF-8 macros give a negative value for an ill-formed sequence; it counts as content and
    // stops the trim.
    if (c < 0) return false;
    if (c == '\t' || c == ' ') return true;
    if (newlines && ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029)) return true;
    if (c < 0x80) return false;
    return u_charType(c) == U_SPACE_SEPARATOR;
}

std::string_view trim(std::string_view text, bool newlines) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (!isTrimmed(c, newlines)) break;
        begin = next;
    }
    std::int32_t end = length;
    // For all-blank text begin already equals length, so this loop is skipped and the view is
    // empty.
    while (end > begin) {
        std::int32_t prev = end;
        UChar32 c;
        U8_PREV(s, begin, prev, c);
        if (!isTrimmed(c, newlines)) break;
        end = prev;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace

std::string_view whitespace(std::string_view text) { return trim(text, false); }
std::string_view whitespaceAndNewlines(std::string_view text) { return trim(text, true); }

}  // namespace veltro::texttrim
