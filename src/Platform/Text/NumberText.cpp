/*
 * Converts numbers to text and back through std::to_chars and std::from_chars, which ignore the
 * process locale. The shortest forms go through one template that removes exponents and makes sure
 * a decimal point is present. The parsers return a value only when the whole text was consumed.
 */
#include "Platform/Text/NumberText.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace veltro::numtext {

namespace {

// Turns "1e-05" / "1.5e+20" from to_chars into plain decimal digits.
std::string expandExponent(const std::string& s) {
    const auto e = s.find_first_of("eE");
    if (e == std::string::npos) return s;
    std::string mant = s.substr(0, e);
    // stoi takes the exponent's sign and leading zeros as they come: "+20" gives 20, "-05" gives
    // -5.
    int exp = std::stoi(s.substr(e + 1));
    bool neg = false;
    if (!mant.empty() && mant[0] == '-') {
        neg = true;
        mant.erase(0, 1);
    }
    std::string digits;
    int pointPos;
    const auto dot = mant.find('.');
    if (dot == std::string::npos) {
        digits = mant;
        pointPos = static_cast<int>(mant.size());
    } else {
        digits = mant.substr(0, dot) + mant.substr(dot + 1);
        pointPos = static_cast<int>(dot);
    }
    // pointPos is where the decimal point falls within digits. "1.5e+20" has digits "15" and moves
    // from 1 to 21, so 19 zeros follow; "1e-05" moves from 1 to -4, giving "0." with four zeros
    // and then "1".
    pointPos += exp;
    std::string out;
    if (pointPos <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-pointPos), '0') + digits;
    } else if (pointPos >= static_cast<int>(digits.size())) {
        out = digits + std::string(static_cast<std::size_t>(pointPos) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<std::size_t>(pointPos)) + "." + digits.substr(static_cast<std::size_t>(pointPos));
    }
    return neg ? "-" + out : out;
}

template <typename T>
std::string shortest(T value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    std::string s = expandExponent(std::string(buf, res.ptr));
    // Whole numbers come out of to_chars without a point, so 80 is "80" here and becomes "80.0".
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

}  // namespace

std::string floatShortest(float value) { return shortest(value); }
std::string doubleShortest(double value) { return shortest(value); }

std::string fixed(double value, int decimals) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The largest double has 309 digits before the point, so 512 characters leave room for about
    // 200 decimals; a result that does not fit is returned as "nan".
    char buf[512];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) return "nan";
    return std::string(buf, res.ptr);
}

std::string integer(long long value) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

std::optional<double> parseDouble(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.front() == '+') {
        // from_chars refuses a leading '+', so it is taken off here. A second sign has to be
        // refused by hand, or "+-5" would read as -5.
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    }
    double v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    // Text left over, as in "1.5x", and a value out of range, as in "1e999", both give nothing.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<float> parseFloat(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    }
    // Read directly as float: going through double would round twice and could miss the nearest
    // float.
    float v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

}  // namespace veltro::numtext
