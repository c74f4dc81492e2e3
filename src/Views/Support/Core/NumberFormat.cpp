/*
 * Formats one number by parsing a printf-like format once and then applying it to each value. The
 * constructor splits the format into literal prefix, conversion settings and literal suffix; the
 * call operator chooses the number of decimals, has shownFixed produce the digits, and puts sign
 * and literals around them. shownFixed rounds on decimal digit strings, not by binary arithmetic,
 * so a tie is decided by the number as written. The two deriving methods return new formats and
 * leave the original as it was.
 */
#include "Views/Support/Core/NumberFormat.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

// Plain range test: unlike std::isdigit it accepts a negative char and ignores the locale.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The shortest digits of `value` and the power of ten of the first: 178.5 gives "1785" and 2.
template <typename T>
std::pair<std::string, int> shortestDigits(T value) {
    // Scientific to_chars without a precision writes the shortest round-trip form, such as
    // "1.785e+02", which fits well within 64 characters.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, e))
        if (isDigit(c)) digits.push_back(c);
    int exponent = 0;
    const std::string_view power = text.substr(e + 1);
    // std::from_chars rejects a leading plus, so it is stepped over; a minus is parsed as part of
    // the number.
    std::from_chars(power.data() + (power.front() == '+' ? 1 : 0), power.data() + power.size(), exponent);
    return {digits, exponent};
}

[[noreturn]] void refuse(std::string_view format, const char* why) {
    throw std::invalid_argument("number format \"" + std::string(format) + "\": " + why);
}

}  // namespace

std::string shownFixed(double value, int decimals) {
    // Non-finite values have no digits to cut, and a negative count would wrap in the unsigned
    // arithmetic below.
    if (!std::isfinite(value) || decimals < 0) return numtext::fixed(value, std::max(decimals, 0));
    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    const auto narrow = static_cast<float>(magnitude);
    // A float 1.255 widened to double is slightly below 1.255; taking its digits as a float gives
    // "1255", so two decimals keep "125", see the 5 and round to "1.26".
    auto [digits, exponent] = static_cast<double>(narrow) == magnitude ? shortestDigits(narrow) : shortestDigits(magnitude);
    // The whole number of units of the last shown decimal: the digits before the cut, plus one
    // when the first digit after it is 5 or more.
    const long long kept = static_cast<long long>(exponent) + 1 + decimals;
    std::string units;
    bool up = false;
    // A negative count means the first digit lies beyond the rounding place, so the result is
    // zero. At exactly 0 that digit still decides: 0.05 to one decimal keeps nothing, sees the 5
    // and becomes "0.1".
    if (kept >= 0) {
        const auto k = static_cast<std::size_t>(kept);
        units = digits.substr(0, std::min(k, digits.size()));
        if (units.size() < k) units.append(k - units.size(), '0');
        up = k < digits.size() && digits[k] >= '5';
    }
    if (units.empty()) units = "0";
    if (up) {
        // Carries through trailing nines: 9.96 to one decimal has units "99", which become "00"
        // and then "100", read as "10.0".
        std::size_t i = units.size();
        while (i > 0 && units[i - 1] == '9') units[--i] = '0';
        if (i == 0) units.insert(units.begin(), '1');
        else ++units[i - 1];
    }
    const auto width = static_cast<std::size_t>(decimals) + 1;
    // Zeros in front guarantee a digit before the point: units "1" with two decimals become "001",
    // then "0.01".
    if (units.size() < width) units.insert(0, width - units.size(), '0');
    const std::size_t whole = units.size() - static_cast<std::size_t>(decimals);
    std::string text = units.substr(0, whole);
    if (decimals > 0) text += "." + units.substr(whole);
    // printf's sign: a negative value that rounds to zero keeps it ("-0.0").
    return negative ? "-" + text : text;
}

NumberFormat::NumberFormat(std::string_view format) : format_(format) {
    bool seen = false;
    // Literal text goes to the prefix until the conversion has been read, then to the suffix.
    std::string* literal = &prefix_;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            literal->push_back(c);
            continue;
        }
        if (++i >= format.size()) refuse(format, "ends inside a conversion");
        if (format[i] == '%') {
            literal->push_back('%');
            continue;
        }
        if (seen) refuse(format, "has more than one conversion");
        seen = true;
        if (format[i] == '+') {
            plusSign_ = true;
            ++i;
        }
        if (i < format.size() && format[i] == '.') {
            ++i;
            int decimals = 0;
            while (i < format.size() && isDigit(format[i])) {
                decimals = decimals * 10 + (format[i] - '0');
                // Checked after each digit, so a long run of digits is refused before the int can
                // overflow.
                if (decimals > 40) refuse(format, "asks for too many decimals");
                ++i;
            }
            decimals_ = decimals;
        }
        if (i >= format.size() || format[i] != 'f') refuse(format, "has a conversion other than %[+][.N]f");
        literal = &suffix_;
    }
    if (!seen) refuse(format, "has no conversion");
}

std::string NumberFormat::operator()(double value) const {
    // For small values the decimals grow: 0.0012 has a floored log10 of -3, so 1 + 3 gives four.
    // Zero is excluded because its logarithm is infinite, and 40 is the same ceiling the
    // constructor sets.
    int decimals = decimals_;
    // Two significant digits where the decimals would show none: up to the first digit's place, and one more.
    if (const double size = std::fabs(value); keepsSmall_ && size > 0.0 && size < std::pow(10.0, -decimals_))
        decimals = std::min(40, 1 - static_cast<int>(std::floor(std::log10(size))));
    std::string digits = shownFixed(value, decimals);
    // Only the significant digits beyond the format's own decimals: 0.001 reads "0.001".
    while (decimals > decimals_ && digits.back() == '0') {
        digits.pop_back();
        --decimals;
    }
    // The minus test also covers "-0.0", which must not become "+-0.0".
    if (plusSign_ && !digits.empty() && digits.front() != '-') digits.insert(digits.begin(), '+');
    return prefix_ + digits + suffix_;
}

NumberFormat NumberFormat::withoutUnits() const {
    static constexpr std::array<std::string_view, 5> kUnits = {" Hz", " dB", " ms", " kHz", " cm"};
    std::string text = format_;
    for (const auto unit : kUnits) {
        for (auto at = text.find(unit); at != std::string::npos; at = text.find(unit, at)) text.erase(at, unit.size());
    }
    // Parsing again rebuilds prefix and suffix. The units start with a space, which a conversion
    // can't contain, so it survives the removal. The small-value setting is not part of the text
    // and has to be copied.
    NumberFormat plain(text);
    plain.keepsSmall_ = keepsSmall_;
    return plain;
}

NumberFormat NumberFormat::keepingSmallValues() const {
    NumberFormat kept = *this;
    kept.keepsSmall_ = true;
    return kept;
}

}  // namespace veltro
