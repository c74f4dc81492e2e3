#pragma once

#include <optional>
#include <string>
#include <string_view>

// Locale-independent number text. Nothing here reads the process locale.
namespace veltro::numtext {

// Shortest text that reads back as the same float, always with a fractional
// part: 80 -> "80.0", 0.707f -> "0.707", -3 -> "-3.0", 1e-05f -> "1e-05" style
// exponents are written as plain decimals ("0.00001"). Non-finite: "nan", "inf", "-inf".
std::string floatShortest(float value);
// Same for doubles.
std::string doubleShortest(double value);
// Fixed number of decimals, rounded half away from zero as printf does ("%.1f").
std::string fixed(double value, int decimals);
// Integer text.
std::string integer(long long value);

// Parses a whole decimal text (optional sign, digits, point, exponent); no
// surrounding spaces, no locale. Accepts a leading '+'.
std::optional<double> parseDouble(std::string_view text);
std::optional<float> parseFloat(std::string_view text);

}  // namespace veltro::numtext
