#include "veltro_dsp/measurement/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <stdexcept>

#include "veltro_dsp/fft.hpp"

namespace veltro::dsp::measurement {

namespace {

// Forward transform of `signal` zero-padded to fft.size().
void transform(RealFft& fft, const std::vector<float>& signal, AlignedArray<float>& time,
               AlignedArray<std::complex<float>>& spectrum) {
    time.zero();
    std::copy(signal.begin(), signal.end(), time.data());
    fft.forward(time.data(), spectrum.data());
}

}  // namespace

std::vector<float> deconvolve(const std::vector<float>& recording, const std::vector<float>& inverse_filter) {
    if (recording.empty()) throw std::invalid_argument("recording must not be empty");
    if (inverse_filter.empty()) throw std::invalid_argument("inverse_filter must not be empty");

    const std::size_t length = recording.size() + inverse_filter.size() - 1;
    // A one-point transform is padded to two; the result is the same.
    const std::size_t size = std::max<std::size_t>(nextPowerOfTwo(length), 2);
    RealFft fft(size);
    AlignedArray<float> time(size);
    AlignedArray<std::complex<float>> a(fft.bins()), b(fft.bins());
    transform(fft, recording, time, a);
    transform(fft, inverse_filter, time, b);
    for (std::size_t k = 0; k < fft.bins(); ++k) {
        const float re = a[k].real() * b[k].real() - a[k].imag() * b[k].imag();
        const float im = a[k].real() * b[k].imag() + a[k].imag() * b[k].real();
        a[k] = {re, im};
    }
    fft.inverse(a.data(), time.data());

    const float scale = 1.0f / static_cast<float>(size);
    std::vector<float> out(length);
    for (std::size_t n = 0; n < length; ++n) out[n] = time[n] * scale;
    return out;
}

FrequencyResponse compute_frequency_response(const std::vector<float>& impulse_response, float sample_rate) {
    if (impulse_response.empty()) throw std::invalid_argument("IR must not be empty");

    const std::size_t size = std::max<std::size_t>(nextPowerOfTwo(impulse_response.size()), 1024);
    RealFft fft(size);
    AlignedArray<float> time(size);
    AlignedArray<std::complex<float>> spectrum(fft.bins());
    transform(fft, impulse_response, time, spectrum);

    FrequencyResponse out;
    out.frequencies.resize(fft.bins());
    out.levels_db.resize(fft.bins());
    const float binWidth = sample_rate / static_cast<float>(size);
    for (std::size_t k = 0; k < fft.bins(); ++k) {
        out.frequencies[k] = binWidth * static_cast<float>(k);
        const float magnitude = std::hypot(spectrum[k].real(), spectrum[k].imag());
        out.levels_db[k] = magnitude > 1e-20f ? 20.0f * std::log10(magnitude) : -400.0f;
    }
    return out;
}

std::vector<float> smooth_octave(const std::vector<float>& frequencies, const std::vector<float>& levels_db,
                                 float fraction) {
    if (frequencies.size() != levels_db.size())
        throw std::invalid_argument("frequencies and levels must have the same length");
    if (!(fraction > 0.0f)) throw std::invalid_argument("fraction must be positive");

    const std::size_t count = frequencies.size();
    const float factor = std::pow(2.0f, 1.0f / (2.0f * fraction));
    std::vector<double> power(count);
    for (std::size_t j = 0; j < count; ++j) power[j] = std::pow(10.0, static_cast<double>(levels_db[j]) / 10.0);

    // With rising frequencies every window is one contiguous range, found by
    // binary search and summed in index order: the same sums as a full scan.
    bool rising = true;
    for (std::size_t j = 1; j < count && rising; ++j) rising = frequencies[j - 1] <= frequencies[j];

    std::vector<float> out(levels_db);
    for (std::size_t i = 0; i < count; ++i) {
        const float f = frequencies[i];
        if (!(f > 0.0f)) continue;
        const float low = f / factor;
        const float high = f * factor;
        double sum = 0.0;
        std::size_t members = 0;
        if (rising) {
            const auto first = std::lower_bound(frequencies.begin(), frequencies.end(), low);
            const auto last = std::upper_bound(first, frequencies.end(), high);
            const auto begin = static_cast<std::size_t>(first - frequencies.begin());
            const auto end = static_cast<std::size_t>(last - frequencies.begin());
            for (std::size_t j = begin; j < end; ++j) sum += power[j];
            members = end - begin;
        } else {
            for (std::size_t j = 0; j < count; ++j) {
                if (frequencies[j] >= low && frequencies[j] <= high) {
                    sum += power[j];
                    ++members;
                }
            }
        }
        if (members > 0) out[i] = static_cast<float>(10.0 * std::log10(sum / static_cast<double>(members)));
    }
    return out;
}

}  // namespace veltro::dsp::measurement
