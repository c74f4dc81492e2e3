// veltro_dsp/measurement/analysis.hpp - from a recorded sweep to a response:
// deconvolution, magnitude spectrum and fractional-octave smoothing.
//
// Pure functions, safe on any thread; errors are reported as C++ exceptions.
#pragma once

#include <cstddef>
#include <vector>

namespace veltro::dsp::measurement {

// Linear convolution of a recording with a sweep's inverse filter, computed by
// FFT and multiplied by `gain`: length(recording) + length(inverse_filter) - 1
// samples. Throws std::invalid_argument when either input is empty.
// Its transform and work arrays are kept for the last two sizes, so a deconvolution
// of a size already made or prepared touches no fresh memory; the first one that fits
// the result prepare_deconvolution made (or a result handed back) gets that result.
std::vector<float> deconvolve(const std::vector<float>& recording, const std::vector<float>& inverse_filter,
                              float gain = 1.0f);

// Plans the transform of a deconvolution of `recording_size` and `inverse_size`
// samples and makes and touches its work arrays, and a result long enough for a
// recording of up to max(recording_size, longest_recording) samples, so that the next
// deconvolution starts warm. Throws std::bad_alloc or std::runtime_error as planning does.
void prepare_deconvolution(std::size_t recording_size, std::size_t inverse_size, std::size_t longest_recording = 0);

// Hands back a deconvolution's result its caller is done with (left empty): its storage,
// already touched, serves the next deconvolution it is long enough (and at most twice as
// long) for, so repeated deconvolutions take no fresh pages. One storage is kept, the longer.
void reuse_deconvolution_result(std::vector<float>&& result);

struct FrequencyResponse {
    std::vector<float> frequencies;  // Hz, bin centres from 0 to half the rate
    std::vector<float> levels_db;    // -400 dB where a bin's magnitude is 1e-20 or less
};

// How compute_frequency_response turns the DFT X[k] of N points into a level.
enum class SpectrumScale {
    dft,              // 20 log10 |X[k]|
    double_one_sided  // 20 log10 of 2|X[k]|/N at 0 Hz and half the rate, 4|X[k]|/N between
};

// Magnitude spectrum of an impulse response, zero-padded to a power of two of
// at least 1024 points: bins k * (sample_rate / N) for k = 0 .. N/2. Throws
// std::invalid_argument for an empty response.
FrequencyResponse compute_frequency_response(const std::vector<float>& impulse_response, float sample_rate,
                                             SpectrumScale scale = SpectrumScale::dft);

// Smoothed levels over windows of 1/fraction octave centred on each frequency
// (power average in 64-bit floats). Levels at 0 Hz or below are left as they
// are; the frequencies need not be sorted. Throws std::invalid_argument for
// lists of different lengths or a fraction that is not positive.
std::vector<float> smooth_octave(const std::vector<float>& frequencies, const std::vector<float>& levels_db,
                                 float fraction);

// The same windows in linear time: over ascending frequencies each window's power
// sum slides along without subtracting (a two-stack queue in 64-bit floats), so
// levels far below their neighbours keep their precision; input that does not
// ascend is summed window by window. A mean power at or below 1e-30 gives -400 dB;
// levels at 0 Hz or below, and empty windows, are left as they are. Throws as
// smooth_octave.
std::vector<float> smooth_octave_sliding(const std::vector<float>& frequencies, const std::vector<float>& levels_db,
                                         float fraction);

}  // namespace veltro::dsp::measurement
