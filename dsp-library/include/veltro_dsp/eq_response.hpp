// veltro_dsp/eq_response.hpp - the magnitude response of parametric EQ bands, from the bands themselves.
#pragma once

#include <cstddef>
#include <span>

#include "veltro_dsp/eq_band.hpp"

namespace veltro::dsp {

// Writes the summed magnitude response in dB of the biquad cascade the bands design at
// `sample_rate` for each frequency (Hz); the outputs start at 0. A band of a type code no
// type has, with Q <= 0 or with non-finite coefficients adds nothing, nor does a band at a
// frequency where its denominator vanishes. Needs no engine, allocates nothing and may run
// on any thread. The caller checks that sample_rate > 0.
void eq_frequency_response(std::span<const EqBand> bands, float sample_rate, const float* frequencies,
                           float* magnitudes_db, std::size_t count) noexcept;

}  // namespace veltro::dsp
