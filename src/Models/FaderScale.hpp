#pragma once

#include <optional>

// Fader travel <-> level. The top of the fader is the range's upper bound.
namespace veltro::FaderScale {

struct Range {
    float lower;
    float upper;
};

// (db − lower) / (upper − lower) clamped to 0…1; 0 for a non-finite level or
// an empty range.
float fraction(float db, Range range);
// The level at y of a fader `height` tall (clamped to the range), or nothing
// for a non-finite y or an invalid height.
std::optional<float> decibels(double y, double height, Range range);

}  // namespace veltro::FaderScale
