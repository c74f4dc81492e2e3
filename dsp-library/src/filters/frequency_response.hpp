#pragma once

#include <cstddef>
#include <span>

#include "filters/biquad.hpp"

namespace veltro::dsp {

// Writes the summed magnitude response in dB of a biquad cascade built from `bands` at
// `sample_rate` for each frequency (Hz); the outputs start at 0. A band with Q <= 0 or
// non-finite coefficients adds nothing, nor does a band at a frequency where its
// denominator vanishes. The caller checks that sample_rate > 0.
void eq_frequency_response(std::span<const EqBand> bands, float sample_rate, const float* frequencies,
                           float* magnitudes_db, std::size_t count) noexcept;

}  // namespace veltro::dsp
