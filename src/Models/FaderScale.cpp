/*
 * Converts between a level and a position on a fader, linearly in dB and without keeping state.
 */
#include "Models/FaderScale.hpp"

#include <algorithm>
#include <cmath>

namespace veltro::FaderScale {

float fraction(float db, Range range) {
    if (!std::isfinite(db) || !(range.lower < range.upper)) return 0.0f;
    return std::clamp((db - range.lower) / (range.upper - range.lower), 0.0f, 1.0f);
}

std::optional<float> decibels(double y, double height, Range range) {
    if (!std::isfinite(y) || !std::isfinite(height) || height <= 0.0) return std::nullopt;
    // y counts from the top: in a range of −80 to 12, y = 25 of 100 gives −80 + 92 · 0.75 = −11.
    const auto t = static_cast<float>(y / height);
    return range.lower + (range.upper - range.lower) * std::clamp(1.0f - t, 0.0f, 1.0f);
}

}  // namespace veltro::FaderScale
