#pragma once

#include <vector>

#include "Measurement/Analysis/FrequencyResponse.hpp"

namespace veltro {

// A response's levels read at other frequencies: linear in dB between the two bins around each
// frequency, the first or last bin's level outside them. `response` needs at least one bin with a
// level and ascending frequencies; `grid` may be any list of frequencies.
std::vector<float> levelsOnGrid(const FrequencyResponse& response, const std::vector<float>& grid);

}  // namespace veltro
