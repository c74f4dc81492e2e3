// veltro_dsp/measurement/analysis.hpp - from a recorded sweep to a response:
// deconvolution, magnitude spectrum and fractional-octave smoothing.
//
// Pure functions, safe on any thread; errors are reported as C++ exceptions.
#pragma once

#include <vector>

namespace veltro::dsp::measurement {

// Linear convolution of a recording with a sweep's inverse filter, computed by
// FFT: length(recording) + length(inverse_filter) - 1 samples. Throws
// std::invalid_argument when either input is empty.
std::vector<float> deconvolve(const std::vector<float>& recording, const std::vector<float>& inverse_filter);

struct FrequencyResponse {
    std::vector<float> frequencies;  // Hz, bin centres from 0 to half the rate
    std::vector<float> levels_db;    // -400 dB where a bin's magnitude is 1e-20 or less
};

// Magnitude spectrum of an impulse response, zero-padded to a power of two of
// at least 1024 points. Throws std::invalid_argument for an empty response.
FrequencyResponse compute_frequency_response(const std::vector<float>& impulse_response, float sample_rate);

// Smoothed levels over windows of 1/fraction octave centred on each frequency
// (power average in 64-bit floats). Levels at 0 Hz or below are left as they
// are; the frequencies need not be sorted. Throws std::invalid_argument for
// lists of different lengths or a fraction that is not positive.
std::vector<float> smooth_octave(const std::vector<float>& frequencies, const std::vector<float>& levels_db,
                                 float fraction);

}  // namespace veltro::dsp::measurement
