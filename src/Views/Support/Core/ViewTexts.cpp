#include "Views/Support/Core/ViewTexts.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include <unicode/utf8.h>

#include "Models/UnicodeNumeric.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Views/Support/Core/QuantityText.hpp"

namespace veltro::support {

namespace {

constexpr char32_t kUnicodeMinus = 0x2212;

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool isMark(char c) { return c == '.' || c == ',' || c == 'd'; }

// Keeps numeric characters, points, commas, '-' and '+' (the Unicode minus as '-'); the format's
// decimal separator when it is neither point nor comma becomes 'd', its group separator is dropped.
std::string keptCharacters(std::string_view text, const NumberSeparators& format) {
    const bool ownDecimal = format.decimal != "." && format.decimal != ",";
    const bool ownGroup = format.group != "." && format.group != ",";
    std::string kept;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    while (at < length) {
        const std::int32_t start = at;
        UChar32 c;
        U8_NEXT(s, at, length, c);
        const std::string_view piece = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
        if (c < 0) continue;
        if (c == static_cast<UChar32>(kUnicodeMinus)) {
            kept.push_back('-');
        } else if (c == '.' || c == ',' || c == '-' || c == '+') {
            kept.append(piece);
        } else if (ownDecimal && piece == format.decimal) {
            kept.push_back('d');
        } else if (ownGroup && piece == format.group) {
            continue;
        } else if (isUnicodeNumeric(c)) {
            kept.append(piece);
        }
    }
    return kept;
}

// Between a digit and exactly three digits.
bool atGroupPlace(const std::string& text, std::size_t i) {
    return i > 0 && isAsciiDigit(text[i - 1]) && i + 3 < text.size() && isAsciiDigit(text[i + 1]) &&
           isAsciiDigit(text[i + 2]) && isAsciiDigit(text[i + 3]) && (i + 4 == text.size() || !isAsciiDigit(text[i + 4]));
}

// The text with its group separators dropped and its decimal mark as '.'; nothing when the marks
// read no single way. A point is always a decimal mark; a comma groups thousands only where the
// format's decimal mark is not a comma, in a group's place, before any decimal mark and after a
// leading digit other than 0.
std::optional<std::string> withPlainMarks(const std::string& text, const NumberSeparators& format) {
    const bool commaIsDecimal = format.decimal == ",";
    bool decimal = false;
    bool grouped = false;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!isMark(c)) {
            out.push_back(c);
            continue;
        }
        const bool leadingZero = !grouped && !out.empty() && out.back() == '0' &&
                                 (out.size() == 1 || !isAsciiDigit(out[out.size() - 2]));
        if (c == ',' && !commaIsDecimal && atGroupPlace(text, i) && !leadingZero) {
            if (decimal) return std::nullopt;
            grouped = true;
            continue;
        }
        // A comma after groups of thousands can only be one more group.
        if (decimal || (grouped && c == ',')) return std::nullopt;
        decimal = true;
        out.push_back('.');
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
    return digit;
}

}  // namespace

std::string level(float db) {
    if (db <= -60.0f) return "-\u221E";
    return levelNumber(static_cast<double>(db));
}

std::string wholeNumber(double value) {
    if (!std::isfinite(value)) return "\u2014";
    const double whole = std::trunc(value);
    if (whole == 0.0) return "0";
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, whole, std::chars_format::fixed, 0);
    if (res.ec != std::errc()) return "\u2014";
    return std::string(buf, res.ptr);
}

std::optional<float> readTypedNumber(std::string_view text, const NumberSeparators& format) {
    const auto plain = withPlainMarks(keptCharacters(text, format), format);
    if (!plain || !isPlainDecimal(*plain)) return std::nullopt;
    return numtext::parseFloat(*plain);
}

std::optional<double> readTypedDouble(std::string_view text, const NumberSeparators& format) {
    const auto plain = withPlainMarks(keptCharacters(text, format), format);
    if (!plain || !isPlainDecimal(*plain)) return std::nullopt;
    return numtext::parseDouble(*plain);
}

std::string fieldNumber(double value) {
    std::string text = numtext::doubleShortest(value);
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
    return text;
}

}  // namespace veltro::support
