#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "filters/biquad.hpp"

namespace veltro::dsp {

// Reads PEQ band text: a bracketed list of flat objects with "type", "freq", "q" and
// "gain". Returns the bands in text order, or nothing when the text is rejected as a
// whole. A band without a known type or a readable "freq" is left out; a missing or
// unreadable "q" is 1.0 and "gain" 0.0. This is a narrow reader, not a JSON parser.
std::optional<std::vector<EqBand>> parse_peq_json(std::string_view text);

// The number stored under `key` in one band object's text (between its braces):
// the longest run of [0-9+-.eE] after the key's colon, which must form one complete
// decimal number. Nothing when the key is missing or the number unreadable.
std::optional<float> extract_number_field(std::string_view object, std::string_view key) noexcept;

}  // namespace veltro::dsp
