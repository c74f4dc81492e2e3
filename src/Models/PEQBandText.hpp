#pragma once

#include <string>
#include <string_view>

// Writer side of PEQ band text: a JSON array of band objects
// {"type":…,"freq":…,"q":…,"gain":…}, compact, keys in that order, numbers as
// number() writes them.
namespace veltro::peqtext {

// A band value as the shortest text that reads back as the same 32-bit float, whatever the
// process locale: with at least one digit after the point on whole values (1000.0, 0.0, -3.5),
// and in exponent form with a signed exponent of at least two digits when the value those
// digits spell lies below 0.0001 or above 2^24 in magnitude (1e-05, 1.6777218e+07).
// Non-finite values are written as "nan", "inf", "-inf".
std::string number(float value);
void appendNumber(std::string& out, float value);

// `text` as a JSON string literal with its quotes; only the quote, the
// backslash and control characters are escaped, everything else is kept.
std::string quoted(std::string_view text);

// One band object.
std::string bandObject(std::string_view type, float frequency, float q, float gain);
void appendBandObject(std::string& out, std::string_view type, float frequency, float q, float gain);

}  // namespace veltro::peqtext
