/*
 * Formats levels and whole numbers for display, and reads typed numbers back. Reading goes in
 * stages: the text is cut down to a small set of characters with its separators rewritten as '.'
 * and ',', well-placed commas are removed, and the shape is checked before numtext parses it. A
 * misplaced comma or a wrong shape gives nullopt without any parsing.
 */
#include "Views/Core/Components/ViewTexts.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include <unicode/utf8.h>

#include "Models/UnicodeNumeric.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro::viewtext {

namespace {

constexpr char32_t kUnicodeMinus = 0x2212;

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Keeps numeric characters, the separators ('.' for the decimal, ',' for the group), '-' and '+'
// (the Unicode minus as '-'); a point or comma of another format becomes 'x', which no number holds.
std::string keptCharacters(std::string_view text, const NumberSeparators& separators) {
    std::string kept;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    while (at < length) {
        const std::int32_t start = at;
        UChar32 c;
        // U8_NEXT moves `at` past one code point and makes c negative for ill-formed bytes, hence
        // the c >= 0 tests below.
        U8_NEXT(s, at, length, c);
        const std::string_view piece = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
        // The format's separators are tested before the plain point and comma. With ',' as decimal
        // and '.' as group, "1.234,5" therefore comes out as "1,234.5".
        if (c == static_cast<UChar32>(kUnicodeMinus)) {
            kept.push_back('-');
        } else if (c >= 0 && piece == separators.decimal) {
            kept.push_back('.');
        } else if (c >= 0 && piece == separators.group) {
            kept.push_back(',');
        } else if (c == '.' || c == ',') {
            kept.push_back('x');
        } else if (c == '-' || c == '+' || isUnicodeNumeric(c)) {
            // Numeric characters outside ASCII stay in, so that isPlainDecimal rejects the text;
            // dropping them would leave a different number.
            kept.append(piece);
        }
    }
    return kept;
}

// Drops thousands separators; nothing when a comma is anything else.
std::optional<std::string> withoutThousandsSeparators(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ',') {
            out.push_back(text[i]);
            continue;
        }
        // "1,234,567" passes, as the character after the first three digits is a comma; "12,34"
        // and "1,2345" fail. The digits before a comma are not counted, so "1234,567" reads as
        // 1234567.
        const bool digitBefore = i > 0 && isAsciiDigit(text[i - 1]);
        const bool threeAfter = i + 3 < text.size() && isAsciiDigit(text[i + 1]) && isAsciiDigit(text[i + 2]) &&
                                isAsciiDigit(text[i + 3]) && (i + 4 == text.size() || !isAsciiDigit(text[i + 4]));
        if (!digitBefore || !threeAfter) return std::nullopt;
    }
    return out;
}

bool isPlainDecimal(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool digit = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (isAsciiDigit(text[i])) {
            digit = true;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // "5." and ".5" pass; a lone sign or point does not.
    return digit;
}

}  // namespace

std::string level(float db) {
    if (db <= -60.0f) return "-\u221E";
    return numtext::fixed(static_cast<double>(db), 1);
}

std::string wholeNumber(double value) {
    if (!std::isfinite(value)) return "\u2014";
    const double whole = std::trunc(value);
    // Also catches the negative zero that -0.5 truncates to, which to_chars would print as "-0".
    if (whole == 0.0) return "0";
    // The largest finite double has 309 digits before the point, so it fits with its sign.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, whole, std::chars_format::fixed, 0);
    if (res.ec != std::errc()) return "\u2014";
    return std::string(buf, res.ptr);
}

std::optional<float> readTypedNumber(std::string_view text) {
    const auto plain = withoutThousandsSeparators(keptCharacters(text, NumberSeparators{}));
    if (!plain || !isPlainDecimal(*plain)) return std::nullopt;
    return numtext::parseFloat(*plain);
}

std::optional<double> readTypedNumber(std::string_view text, const NumberSeparators& separators) {
    const auto plain = withoutThousandsSeparators(keptCharacters(text, separators));
    if (!plain || !isPlainDecimal(*plain)) return std::nullopt;
    return numtext::parseDouble(*plain);
}

}  // namespace veltro::viewtext
