// veltro_dsp/measurement/correction.hpp - correction design from a measured
// response: a regularised inverse FIR and cut-only PEQ bands.
//
// Pure functions, safe on any thread; errors are reported as C++ exceptions.
#pragma once

#include <cstddef>
#include <vector>

#include "veltro_dsp/eq_band.hpp"

namespace veltro::dsp::measurement {

// Regularised inverse of an impulse response as an FIR of target_length taps,
// its time zero at tap target_length / 2, shaped by a Hann window. Throws
// std::invalid_argument for an empty response, a target length below 2 (a
// one-tap Hann window is undefined) or a negative regularization.
std::vector<float> compute_correction_fir(const std::vector<float>& impulse_response, std::size_t target_length,
                                          float regularization);

// Cut-only peaking bands (Q 4) for the peaks of a third-octave smoothed
// response that stand at least 2 dB above its mean between 20 Hz and half the
// sample rate, largest first, at most max_bands of them. Throws
// std::invalid_argument for lists of different lengths.
std::vector<EqBand> compute_correction_peq(const std::vector<float>& frequencies, const std::vector<float>& levels_db,
                                           float sample_rate, std::size_t max_bands);

}  // namespace veltro::dsp::measurement
