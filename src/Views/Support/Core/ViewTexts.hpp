#pragma once

#include <optional>
#include <string>
#include <string_view>

// Number texts every view shares. None of them follows the process locale.
namespace veltro::support {

// A level readout beside a fader or slider: "-∞" at −60 dB and below, otherwise "%.1f".
std::string level(float db);

// The whole part of a value, truncated toward zero and printed exactly at any magnitude
// (120.7 -> "120", -0.5 -> "0"); "—" for NaN and infinities, which have no whole number.
std::string wholeNumber(double value);
inline std::string wholeNumber(float value) { return wholeNumber(static_cast<double>(value)); }

// The separators of a number format, each one character as UTF-8 (the group may be empty).
struct NumberSeparators {
    std::string decimal = ".";
    std::string group = ",";
};

// Reads a number the user typed, in `format` (the locale's separators) or with a point alike. The
// Unicode minus becomes "-"; every character other than Unicode numeric characters, ".", ",", "-",
// "+" and the format's separators is dropped (so is a group separator that is neither point nor
// comma, such as a narrow space). Of the marks left (point, comma, the format's decimal):
// - one mark is the decimal mark, except the format's group separator (point or comma) between a
//   digit and exactly three digits, which is a group separator ("1,000" is 1000 in English, 1 in German);
// - a mark that occurs more than once is a group separator, allowed only when it is a comma or the
//   format's group separator and each stands between a digit and exactly three digits;
// - two kinds of mark: the last is the decimal mark, the others group separators as above.
// What is left must be an optional sign, ASCII digits and at most one decimal mark, with at least one
// digit. Anything else makes the text unreadable.
std::optional<float> readTypedNumber(std::string_view text, const NumberSeparators& format = {});
// The same reading in double precision: what the user typed, not its nearest float.
std::optional<double> readTypedDouble(std::string_view text, const NumberSeparators& format = {});

}  // namespace veltro::support
