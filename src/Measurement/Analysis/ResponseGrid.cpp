/*
 * Reads a response's levels at other frequencies: a binary search places each one among the
 * ascending bins, and the two neighbours are blended in dB.
 */
#include "Measurement/Analysis/ResponseGrid.hpp"

#include <algorithm>
#include <cstddef>

namespace veltro {

std::vector<float> levelsOnGrid(const FrequencyResponse& response, const std::vector<float>& grid) {
    // The shorter list sets the count, so no index below meets a bin lacking its frequency or
    // level.
    const std::size_t bins = std::min(response.frequencies.size(), response.magnitudesDb.size());
    std::vector<float> levels;
    if (bins == 0) return levels;
    levels.reserve(grid.size());
    const auto first = response.frequencies.begin();
    const auto last = first + static_cast<std::ptrdiff_t>(bins);
    for (const float f : grid) {
        // The first bin above f; f at or below the first bin, or at or above the last, takes its level.
        const auto above = std::upper_bound(first, last, f);
        if (above == first) {
            levels.push_back(response.magnitudesDb.front());
            continue;
        }
        if (above == last) {
            levels.push_back(response.magnitudesDb[bins - 1]);
            continue;
        }
        const auto upper = static_cast<std::size_t>(above - first);
        const float f0 = response.frequencies[upper - 1];
        const float f1 = response.frequencies[upper];
        const float m0 = response.magnitudesDb[upper - 1];
        const float m1 = response.magnitudesDb[upper];
        // Bins of 100 Hz at -6 dB and 200 Hz at -3 dB, read at 150 Hz, give t = 0.5 and -4.5 dB.
        const float t = f1 > f0 ? (f - f0) / (f1 - f0) : 0.0f;
        levels.push_back(m0 + (m1 - m0) * t);
    }
    return levels;
}

}  // namespace veltro
