#pragma once

#include <string>
#include <string_view>

// Writer side of PEQ band text: a JSON array of band objects
// {"type":…,"freq":…,"q":…,"gain":…}, compact, keys in that order, numbers as the
// shortest text that reads back as the same 32-bit float with at least one
// digit after the point (1000.0, 0.707, -3.0).
namespace veltro::peqtext {

// `text` as a JSON string literal with its quotes; only the quote, the
// backslash and control characters are escaped, everything else is kept.
std::string quoted(std::string_view text);

// One band object.
std::string bandObject(std::string_view type, float frequency, float q, float gain);
void appendBandObject(std::string& out, std::string_view type, float frequency, float q, float gain);

}  // namespace veltro::peqtext
