#pragma once

#include <string_view>

namespace veltro::texttrim {

// UTF-8 aware trimming at both ends. Whitespace is the Unicode space
// separators plus tab; newlines adds LF, VT, FF, CR, NEL and the
// line and paragraph separators.
std::string_view whitespace(std::string_view text);
std::string_view whitespaceAndNewlines(std::string_view text);

}  // namespace veltro::texttrim
