#pragma once

// Small measures the measurement tests take of impulse and frequency responses.
#include <cmath>
#include <cstddef>
#include <vector>

#include "Measurement/Analysis/FrequencyResponse.hpp"
#include "Measurement/Analysis/MeasurementEngine.hpp"

namespace veltro::testing {

// Index of the first largest-magnitude sample.
inline std::size_t peakIndex(const std::vector<float>& v) {
    std::size_t at = 0;
    for (std::size_t i = 1; i < v.size(); ++i)
        if (std::fabs(v[i]) > std::fabs(v[at])) at = i;
    return at;
}

// Direct linear convolution (for short or sparse signals).
inline std::vector<float> convolve(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> out(a.size() + b.size() - 1, 0.0f);
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != 0.0f)
            for (std::size_t j = 0; j < b.size(); ++j) out[i + j] += a[i] * b[j];
    return out;
}

// The level of the bin nearest to `hz`.
inline float levelAt(const FrequencyResponse& r, float hz) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < r.binCount(); ++i)
        if (std::fabs(r.frequencies[i] - hz) < std::fabs(r.frequencies[best] - hz)) best = i;
    return r.magnitudesDb.at(best);
}

// Largest deviation of the values from their mean.
inline float worstDeviationFromMean(const std::vector<float>& values) {
    float mean = 0;
    for (float v : values) mean += v;
    mean /= static_cast<float>(values.size());
    float worst = 0;
    for (float v : values) worst = std::max(worst, std::fabs(v - mean));
    return worst;
}

// Largest deviation of an impulse response's third-octave band levels from
// their mean, 100 Hz to 10 kHz.
inline float thirdOctaveSpread(const MeasurementEngine& e, const std::vector<float>& ir, double rate = 48000.0) {
    return worstDeviationFromMean(
        e.fractionalOctaveBandLevels(e.computeFrequencyResponse(ir, rate), 100.0f, 10000.0f, 3.0f));
}

// A filter's level in dB at any frequency `hz` (a plain DFT of its taps at `rate`).
inline double tapsLevelDbAt(const std::vector<float>& taps, double hz, double rate) {
    double re = 0.0, im = 0.0;
    for (std::size_t n = 0; n < taps.size(); ++n) {
        const double phase = 2.0 * 3.141592653589793 * hz * static_cast<double>(n) / rate;
        re += static_cast<double>(taps[n]) * std::cos(phase);
        im -= static_cast<double>(taps[n]) * std::sin(phase);
    }
    return 10.0 * std::log10(re * re + im * im);
}

}  // namespace veltro::testing
