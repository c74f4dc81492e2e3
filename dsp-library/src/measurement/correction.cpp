#include "veltro_dsp/measurement/correction.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>

#include "veltro_dsp/measurement/analysis.hpp"
#include "veltro_dsp/fft.hpp"

namespace veltro::dsp::measurement {

namespace {

constexpr float kTwoPi = 6.2831855f;

}  // namespace

std::vector<float> compute_correction_fir(const std::vector<float>& impulse_response, std::size_t target_length,
                                          float regularization) {
    if (impulse_response.empty()) throw std::invalid_argument("IR must not be empty");
    if (target_length == 0) throw std::invalid_argument("target_length must be > 0");
    if (target_length == 1) throw std::invalid_argument("target_length must be at least 2");
    if (!(regularization >= 0.0f)) throw std::invalid_argument("regularization must be >= 0");

    const std::size_t length = target_length;
    const std::size_t size = nextPowerOfTwo(2 * std::max(impulse_response.size(), length));
    RealFft fft(size);
    AlignedArray<float> time(size);
    AlignedArray<std::complex<float>> spectrum(fft.bins());
    std::copy(impulse_response.begin(), impulse_response.end(), time.data());
    fft.forward(time.data(), spectrum.data());

    for (std::size_t k = 0; k < fft.bins(); ++k) {
        const float re = spectrum[k].real();
        const float im = spectrum[k].imag();
        const float denominator = regularization + (re * re + im * im);
        spectrum[k] = {re / denominator, -im / denominator};
    }
    fft.inverse(spectrum.data(), time.data());

    const float scale = 1.0f / static_cast<float>(size);
    const std::size_t centre = length / 2;
    const float span = static_cast<float>(length - 1);
    std::vector<float> out(length);
    for (std::size_t n = 0; n < length; ++n) {
        const std::size_t source = (n + size - centre) % size;  // (n - L div 2) mod N
        const float window = 0.5f * (1.0f - std::cos(static_cast<float>(n) * kTwoPi / span));
        out[n] = time[source] * scale * window;
    }
    return out;
}

std::vector<EqBand> compute_correction_peq(const std::vector<float>& frequencies, const std::vector<float>& levels_db,
                                           float sample_rate, std::size_t max_bands) {
    if (frequencies.size() != levels_db.size())
        throw std::invalid_argument("frequencies and levels must have the same length");
    if (frequencies.empty() || max_bands == 0) return {};

    const std::vector<float> smoothed = smooth_octave(frequencies, levels_db, 3.0f);
    const float nyquist = sample_rate / 2.0f;
    const auto inBand = [&](std::size_t i) { return frequencies[i] >= 20.0f && frequencies[i] <= nyquist; };

    float sum = 0.0f;
    std::size_t members = 0;
    for (std::size_t i = 0; i < smoothed.size(); ++i) {
        if (!inBand(i)) continue;
        sum += smoothed[i];
        ++members;
    }
    if (members == 0) return {};
    const float mean = sum / static_cast<float>(members);

    struct Candidate {
        std::size_t index;
        float excess;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 1; i + 1 < smoothed.size(); ++i) {
        const float excess = smoothed[i] - mean;
        if (inBand(i) && excess >= 2.0f && smoothed[i] >= smoothed[i - 1] && smoothed[i] >= smoothed[i + 1])
            candidates.push_back({i, excess});
    }
    // Equal excesses keep their order, which is rising frequency for a sorted response.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.excess > b.excess; });

    std::vector<EqBand> bands;
    for (std::size_t i = 0; i < std::min(max_bands, candidates.size()); ++i) {
        EqBand band;
        band.frequency = frequencies[candidates[i].index];
        band.q = 4.0f;
        band.gain = -candidates[i].excess;
        band.type = static_cast<std::uint8_t>(BandType::Peaking);
        bands.push_back(band);
    }
    return bands;
}

}  // namespace veltro::dsp::measurement
