// veltro_dsp/utf8.hpp - the UTF-8 rules the library's PEQ band-text reader applies,
// for callers that check band text the same way before handing it over.
//
// C++ interface of the static library (veltro_dsp_static).
#pragma once

#include <cstddef>
#include <string_view>

namespace veltro::dsp {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text) noexcept;

// True for the code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t cp) noexcept;

// Drops Unicode white space from the front, the back or both ends.
// Malformed bytes count as non-white-space.
std::string_view trim_white_space_front(std::string_view text) noexcept;
std::string_view trim_white_space_back(std::string_view text) noexcept;
std::string_view trim_white_space(std::string_view text) noexcept;

}  // namespace veltro::dsp
