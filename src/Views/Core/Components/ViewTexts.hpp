#pragma once

#include <optional>
#include <string>
#include <string_view>

// Number texts every view shares. None of them follows the process locale.
namespace veltro::viewtext {

// A level readout beside a fader or slider: "-∞" at −60 dB and below, otherwise "%.1f".
std::string level(float db);

// The whole part of a value, truncated toward zero and printed exactly at any magnitude
// (120.7 -> "120", -0.5 -> "0"); "—" for NaN and infinities, which have no whole number.
std::string wholeNumber(double value);
inline std::string wholeNumber(float value) { return wholeNumber(static_cast<double>(value)); }

// Reads a number the user typed: the Unicode minus becomes "-", then every character other than
// Unicode numeric characters, ".", "-", "+" and "," is dropped. A comma between a digit and exactly
// three digits is a thousands separator and dropped; any other comma makes the text unreadable. What
// is left must be an optional sign, ASCII digits and at most one point, with at least one digit.
std::optional<float> readTypedNumber(std::string_view text);

// The separators of a number format, each one character as UTF-8.
struct NumberSeparators {
    std::string_view decimal = ".";
    std::string_view group = ",";
};

// The same rules in a number format of its own: its group separator takes the comma's part and its
// decimal separator the point's; a point or comma that is neither makes the text unreadable.
std::optional<double> readTypedNumber(std::string_view text, const NumberSeparators& separators);

}  // namespace veltro::viewtext
