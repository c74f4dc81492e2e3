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

// Reads a number the user typed, by the one rule of every number field; `format` holds the
// separators of the user's language. The Unicode minus becomes "-"; every character other than
// Unicode numeric characters, ".", ",", "-", "+" and the format's separators is dropped (units,
// spaces, the format's group separator when it is neither point nor comma). Then:
// - a point is always a decimal mark, and so is the format's decimal mark ("7,5" and "7.5" under
//   German are 7.5; "1.000" is 1 in every language);
// - a comma is a decimal mark too, except where the format's decimal mark is not a comma: there it
//   groups thousands between a digit (not a lone 0) and exactly three digits, before any decimal
//   mark ("1,000" and "1,000.5" under English; "1,5" is still 1.5);
// - at most one decimal mark. What is left must be an optional sign, ASCII digits and that mark,
//   with at least one digit; anything else ("1.000,5", "1.2.3") is unreadable.
std::optional<float> readTypedNumber(std::string_view text, const NumberSeparators& format = {});
// The same reading in double precision: what the user typed, not its nearest float.
std::optional<double> readTypedDouble(std::string_view text, const NumberSeparators& format = {});
// A number field's text for `value`, in every language: the shortest that reads back, with a point
// and without a trailing ".0" ("40", "12.5").
std::string fieldNumber(double value);

}  // namespace veltro::support
