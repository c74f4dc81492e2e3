/*
 * Turns a measured response into a correction, either as FIR taps or as a short list of equaliser
 * bands. Both FIR functions share one regularised spectral inversion and differ in its power gain
 * and in the window laid over the taps. The band path smooths the levels, ranks the peaks by how
 * far they stand above the band's mean, and cuts the strongest ones. All functions work on their
 * arguments alone and keep no state between calls.
 */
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

namespace {

// The inverse DFT of conj X / (power_gain |X|^2 + regularization) over
// N = nextpow2(2 * max(length, n)) points, read out as `length` taps with time
// zero at tap length / 2: tap i = g[(i - length div 2) mod N].
std::vector<float> regularisedInverse(const std::vector<float>& impulse_response, std::size_t length,
                                      float regularization, float power_gain) {
    // Twice the longer of the two lengths leaves room for taps on both sides of time zero: a
    // response of 1000 samples and 512 taps give 2000, rounded up to 2048. The minimum of 2 covers
    // the smallest inputs.
    const std::size_t size = std::max<std::size_t>(nextPowerOfTwo(2 * std::max(impulse_response.size(), length)), 2);
    RealFft fft(size);
    AlignedArray<float> time(size);
    AlignedArray<std::complex<float>> spectrum(fft.bins());
    std::copy(impulse_response.begin(), impulse_response.end(), time.data());
    fft.forward(time.data(), spectrum.data());

    for (std::size_t k = 0; k < fft.bins(); ++k) {
        const float re = spectrum[k].real();
        const float im = spectrum[k].imag();
        // The regularization term limits the boost where the response is weak. With 0.01 and a
        // power gain of 1, a bin of magnitude 0.01 gets a gain of 0.01 / 0.0101, about 0.99, where
        // a plain inverse would give 100.
        const float denominator = regularization + power_gain * (re * re + im * im);
        // Conjugating the bin reverses its phase, so the filter also undoes the phase of the
        // response.
        spectrum[k] = {re / denominator, -im / denominator};
    }
    fft.inverse(spectrum.data(), time.data());

    // The forward and inverse transforms together multiply by the size, which this takes out
    // again.
    const float scale = 1.0f / static_cast<float>(size);
    const std::size_t centre = length / 2;
    std::vector<float> out(length);
    // Adding size before subtracting keeps the unsigned index from wrapping below zero. With size
    // 8 and centre 2, tap 0 reads time[6] and tap 2 reads time[0], so the part before time zero
    // comes from the end of the buffer.
    for (std::size_t n = 0; n < length; ++n) out[n] = time[(n + size - centre) % size] * scale;
    return out;
}

}  // namespace

std::vector<float> compute_correction_fir(const std::vector<float>& impulse_response, std::size_t target_length,
                                          float regularization) {
    if (impulse_response.empty()) throw std::invalid_argument("IR must not be empty");
    if (target_length == 0) throw std::invalid_argument("target_length must be > 0");
    // A single tap would make the window's span zero and divide by it below.
    if (target_length == 1) throw std::invalid_argument("target_length must be at least 2");
    // Written as a negation so that NaN is refused too.
    if (!(regularization >= 0.0f)) throw std::invalid_argument("regularization must be >= 0");

    std::vector<float> out = regularisedInverse(impulse_response, target_length, regularization, 1.0f);
    // Symmetric Hann window: dividing by length - 1 brings both end taps to zero. With 5 taps the
    // weights are 0, 0.5, 1, 0.5, 0, and the peak falls on the centre tap.
    const float span = static_cast<float>(target_length - 1);
    for (std::size_t n = 0; n < target_length; ++n)
        out[n] *= 0.5f * (1.0f - std::cos(static_cast<float>(n) * kTwoPi / span));
    return out;
}

std::vector<float> compute_inverse_fir(const std::vector<float>& impulse_response, std::size_t target_length,
                                       float regularization) {
    if (target_length == 0) return {};
    std::vector<float> out = regularisedInverse(impulse_response, target_length, regularization, 4.0f);
    // The window's weight at tap 0 is zero, so a single tap is returned unwindowed rather than
    // wiped out.
    if (target_length < 2) return out;
    // Here the span is the full length, so an even filter has its largest weight exactly on the
    // centre tap: 4 taps get 0, 0.8165, 1.633 and 0.8165.
    const float span = static_cast<float>(target_length);
    for (std::size_t n = 0; n < target_length; ++n)
        out[n] *= 0.8165f * (1.0f - std::cos(static_cast<float>(n) * kTwoPi / span));
    return out;
}

// Finds local maxima in the band that stand at least threshold_db above the band's mean, strongest
// first. The mean is taken over the decibel values themselves, not over powers.
std::vector<ResponsePeak> find_response_peaks(const std::vector<float>& frequencies,
                                              const std::vector<float>& levels_db, float low_hz, float high_hz,
                                              float threshold_db) {
    if (frequencies.size() != levels_db.size())
        throw std::invalid_argument("frequencies and levels must have the same length");
    const auto inBand = [&](std::size_t i) { return frequencies[i] >= low_hz && frequencies[i] <= high_hz; };

    float sum = 0.0f;
    std::size_t members = 0;
    for (std::size_t i = 0; i < levels_db.size(); ++i) {
        if (!inBand(i)) continue;
        sum += levels_db[i];
        ++members;
    }
    // With no bin inside the band there is no mean to compare against.
    if (members == 0) return {};
    const float mean = sum / static_cast<float>(members);

    std::vector<ResponsePeak> peaks;
    // The first and last bins lack a neighbour and are never peaks. Writing the limit as i + 1
    // also keeps an empty input from wrapping the unsigned size.
    for (std::size_t i = 1; i + 1 < levels_db.size(); ++i) {
        const float deviation = levels_db[i] - mean;
        // Equal neighbours are allowed, so every bin of a flat two-bin top counts: levels 0, 5, 5,
        // 0 give two peaks of deviation 2.5 when the threshold is 2.
        if (inBand(i) && deviation >= threshold_db && levels_db[i] >= levels_db[i - 1] &&
            levels_db[i] >= levels_db[i + 1])
            peaks.push_back({i, deviation});
    }
    // Equal deviations keep their order, which is rising frequency for a sorted response.
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const ResponsePeak& a, const ResponsePeak& b) { return a.deviation > b.deviation; });
    return peaks;
}

std::vector<EqBand> compute_correction_peq(const std::vector<float>& frequencies, const std::vector<float>& levels_db,
                                           float sample_rate, std::size_t max_bands) {
    if (frequencies.size() != levels_db.size())
        throw std::invalid_argument("frequencies and levels must have the same length");
    if (frequencies.empty() || max_bands == 0) return {};

    // Third-octave smoothing keeps narrow ripple from using up the bands.
    const std::vector<float> smoothed = smooth_octave(frequencies, levels_db, 3.0f);
    const std::vector<ResponsePeak> peaks = find_response_peaks(frequencies, smoothed, 20.0f, sample_rate / 2.0f, 2.0f);

    std::vector<EqBand> bands;
    // The peaks arrive strongest first, so the limit drops the smallest ones. Fewer than max_bands
    // may come back.
    for (std::size_t i = 0; i < std::min(max_bands, peaks.size()); ++i) {
        EqBand band;
        band.frequency = frequencies[peaks[i].index];
        band.q = 4.0f;
        // Cuts by the whole deviation, so a peak 6 dB above the mean gets -6 dB. Dips are not
        // peaks and are therefore never boosted.
        band.gain = -peaks[i].deviation;
        band.type = static_cast<std::uint8_t>(BandType::Peaking);
        bands.push_back(band);
    }
    return bands;
}

}  // namespace veltro::dsp::measurement
