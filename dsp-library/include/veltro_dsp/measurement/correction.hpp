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

// Regularised inverse of an impulse response as an FIR of target_length taps with
// the measurement design's scaling: the inverse DFT of conj X / (4|X|^2 + regularization)
// over N = the next power of two of 2 * max(target_length, response length) points, its
// time zero at tap target_length / 2, shaped by 0.8165 (1 - cos(2 pi i / target_length))
// when target_length >= 2 and unwindowed for one tap. Refuses nothing: an empty response
// is all zeros; no taps for a target length of 0.
std::vector<float> compute_inverse_fir(const std::vector<float>& impulse_response, std::size_t target_length,
                                       float regularization);

// A local maximum of a response standing out above its mean level.
struct ResponsePeak {
    std::size_t index;  // bin
    float deviation;    // dB above the mean
};

// The peaks of a (smoothed) response: the mean is the float sum, in order, of the levels
// of the bins with low_hz <= frequency <= high_hz divided by their count; bin i (not the
// first or last) is a peak when it lies in that band, stands at least threshold_db above
// the mean and is not below either neighbour. Largest deviation first; equal deviations
// keep their bin order. None when no bin lies in the band. Throws std::invalid_argument
// for lists of different lengths.
std::vector<ResponsePeak> find_response_peaks(const std::vector<float>& frequencies,
                                              const std::vector<float>& levels_db, float low_hz, float high_hz,
                                              float threshold_db);

// Cut-only peaking bands (Q 4) for the peaks of a third-octave smoothed
// response that stand at least 2 dB above its mean between 20 Hz and half the
// sample rate, largest first, at most max_bands of them. Throws
// std::invalid_argument for lists of different lengths.
std::vector<EqBand> compute_correction_peq(const std::vector<float>& frequencies, const std::vector<float>& levels_db,
                                           float sample_rate, std::size_t max_bands);

}  // namespace veltro::dsp::measurement
