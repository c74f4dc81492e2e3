#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace veltro::jsontext {

// Arrays and objects nested deeper than this are refused wherever JSON is read,
// so no later step (copying, comparing, writing back) recurses further.
inline constexpr std::size_t kMaxNesting = 64;

// The deepest nesting of arrays and objects in `text`, counting no further than
// limit + 1. Brackets inside strings do not count. One pass, no recursion; for
// malformed text it never reports less than a parser would reach before failing.
std::size_t nestingDepth(std::string_view text, std::size_t limit = kMaxNesting);
inline bool nestedWithin(std::string_view text, std::size_t limit = kMaxNesting) {
    return nestingDepth(text, limit) <= limit;
}

// The parsed value, or a discarded one (is_discarded()) when the text is no JSON
// or nests deeper than kMaxNesting. Never throws.
nlohmann::json parse(std::string_view text);

}  // namespace veltro::jsontext
