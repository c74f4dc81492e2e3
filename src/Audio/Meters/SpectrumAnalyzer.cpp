/*
 * Turns each fed block into band levels in one pass: mix to mono, window, transform, take bin
 * magnitudes, reduce them to bands, smooth, publish. The constructor fixes the window and the bin
 * range of each band, so both feeding methods only fill monoBuffer_ and hand over to analyse().
 * Work buffers and previousBands_ belong to the feeding thread and are used without the lock; once
 * built, enabled_, bands_ and magnitudeSpectrum_ are touched under lock_. levelsVersion_ is raised
 * while the lock is held, so a reader that sees a new version and then copies the bands gets those
 * levels or newer ones.
 */
#include "Audio/Meters/SpectrumAnalyzer.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace veltro {

namespace {

// Level of an unscaled DFT bin of magnitude |X|: 20 log10(|X| scale + 1e-10), clipped to -80 ... 0.
float levelDb(float magnitude, float scale) {
    // The 1e-10 keeps the logarithm finite for a silent bin: it gives -200 dB, which the clamp
    // raises to the floor.
    return std::clamp(20.0f * std::log10(magnitude * scale + 1e-10f), SpectrumAnalyzer::kFloorDb, 0.0f);
}

}  // namespace

SpectrumAnalyzer::SpectrumAnalyzer(std::int64_t fftSize, std::int64_t bandCount, double sampleRate)
    : fftSize_(fftSize), bandCount_(bandCount), sampleRate_(sampleRate) {
    // The negated comparison refuses NaN as well as zero and negative rates; infinity passes it
    // and needs the second test.
    if (fftSize < 2 || !std::has_single_bit(static_cast<std::uint64_t>(fftSize)) || bandCount < 0 ||
        !(sampleRate > 0.0) || !std::isfinite(sampleRate)) {
        throw std::invalid_argument(
            "SpectrumAnalyzer needs a power-of-two FFT size of at least 2, a band count of 0 or more and a positive rate");
    }
    const auto n = static_cast<std::size_t>(fftSize);
    const auto half = n / 2;
    const auto nb = static_cast<std::size_t>(bandCount);

    bands_.assign(nb, kFloorDb);
    magnitudeSpectrum_.assign(half, 0.0f);
    previousBands_.assign(nb, kFloorDb);
    newBandsBuffer_.assign(nb, kFloorDb);
    magnitudeBuffer_.assign(half, 0.0f);
    monoBuffer_ = dsp::AlignedArray<float>(n);
    windowedBuffer_ = dsp::AlignedArray<float>(n);
    spectrum_ = dsp::AlignedArray<std::complex<float>>(half + 1);

    window_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Dividing by n rather than n - 1 gives the periodic Hann window: 0, 0.5, 1, 0.5 for n =
        // 4. Its sum is n / 2 and a sine splits its amplitude between two mirrored bins, hence the
        // 4 / n scale used for levels: a sine of amplitude 1 centred on a bin reads 0 dB.
        window_[i] = static_cast<float>(
            0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n))));
    }

    const double binWidth = sampleRate / static_cast<double>(fftSize);
    const double fMax = std::min(sampleRate * 0.5, 20000.0);
    const double logLow = std::log10(20.0);
    const double span = std::log10(fMax) - logLow;
    const auto lastBin = static_cast<std::int64_t>(half) - 1;
    bandBinRanges_.reserve(nb);
    // At 48 kHz, 2048 points and 64 bands a bin is 23.4375 Hz wide. Band 0 spans 20 to about 22.28
    // Hz: floor gives bin 0, raised to 1 to leave out DC, and ceil gives 1, so its range is 1 to
    // 1. Band 63 starts near 17954 Hz and gets bins 766 to 854. Rounding outward lets neighbours
    // share bins.
    for (std::int64_t i = 0; i < bandCount; ++i) {
        const double fLow = std::pow(10.0, logLow + span * static_cast<double>(i) / static_cast<double>(bandCount));
        const double fHigh = std::pow(10.0, logLow + span * static_cast<double>(i + 1) / static_cast<double>(bandCount));
        const auto first = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(fLow / binWidth)), 1);
        // The outer max keeps last >= first. With fftSize 2, lastBin is 0 and the range becomes 1
        // to 1, beyond the single magnitude bin; analyse() then uses the floor for that band.
        const auto last =
            std::max(std::min(static_cast<std::int64_t>(std::ceil(fHigh / binWidth)), lastBin), first);
        bandBinRanges_.emplace_back(first, last);
    }
}

const std::array<double, 64>& SpectrumAnalyzer::defaultBandCenters() {
    static const std::array<double, 64> centers = [] {
        std::array<double, 64> c{};
        for (std::size_t k = 0; k < c.size(); ++k) c[k] = 20.0 * std::pow(1000.0, (static_cast<double>(k) + 0.5) / 64.0);
        return c;
    }();
    return centers;
}

bool SpectrumAnalyzer::isEnabled() const {
    std::lock_guard guard(lock_);
    return enabled_;
}

void SpectrumAnalyzer::setEnabled(bool enabled) {
    std::lock_guard guard(lock_);
    enabled_ = enabled;
}

std::vector<float> SpectrumAnalyzer::bands() const {
    std::lock_guard guard(lock_);
    return bands_;
}

void SpectrumAnalyzer::copyBands(std::vector<float>& out) const {
    std::lock_guard guard(lock_);
    out.assign(bands_.begin(), bands_.end());
}

bool SpectrumAnalyzer::bandsEqual(const std::vector<float>& levels) const {
    std::lock_guard guard(lock_);
    return bands_ == levels;
}

std::vector<float> SpectrumAnalyzer::magnitudeSpectrum() const {
    // Magnitudes are stored unconverted, so the logarithm per bin is paid here by the reader and
    // not for each block.
    const float scale = 4.0f / static_cast<float>(fftSize_);
    std::lock_guard guard(lock_);
    std::vector<float> levels(magnitudeSpectrum_.size());
    for (std::size_t k = 0; k < levels.size(); ++k) levels[k] = levelDb(magnitudeSpectrum_[k], scale);
    return levels;
}

void SpectrumAnalyzer::setSmoothingAlpha(float alpha) {
    const float upper = alpha < 0.99f ? alpha : 0.99f;  // NaN lands on 0.99
    smoothingAlpha_ = upper < 0.0f ? 0.0f : upper;
}

void SpectrumAnalyzer::reset() {
    // Smoothing history is cleared too, or the next block would blend with levels from before the
    // reset. It needs no lock because only the feeding thread uses it.
    std::fill(previousBands_.begin(), previousBands_.end(), kFloorDb);
    std::lock_guard guard(lock_);
    std::fill(magnitudeSpectrum_.begin(), magnitudeSpectrum_.end(), 0.0f);
    std::fill(bands_.begin(), bands_.end(), kFloorDb);
    levelsVersion_.fetch_add(1, std::memory_order_release);
}

void SpectrumAnalyzer::processInterleaved(const float* samples, std::int64_t frameCount, std::int64_t channelCount) {
    if (!isEnabled() || frameCount < 1) return;
    const std::int64_t n = std::min(fftSize_, frameCount);
    float* mono = monoBuffer_.data();
    if (channelCount < 2) {
        std::copy(samples, samples + n, mono);
    } else {
        for (std::int64_t i = 0; i < n; ++i) {
            mono[i] = (samples[i * channelCount] + samples[i * channelCount + 1]) * 0.5f;
        }
    }
    // The buffer is reused, so a short block must overwrite the old tail: 512 frames in a
    // 2048-point analysis leave 1536 zeros.
    std::fill(mono + n, mono + fftSize_, 0.0f);
    analyse();
}

void SpectrumAnalyzer::process(const float* const* channelData, std::int64_t channelCount, std::int64_t frameCount) {
    if (!isEnabled() || frameCount < 1 || channelData == nullptr || channelCount < 1 || channelData[0] == nullptr) {
        return;
    }
    const std::int64_t n = std::min(fftSize_, frameCount);
    float* mono = monoBuffer_.data();
    if (channelCount >= 2 && channelData[1] != nullptr) {
        for (std::int64_t i = 0; i < n; ++i) mono[i] = (channelData[0][i] + channelData[1][i]) * 0.5f;
    } else {
        std::copy(channelData[0], channelData[0] + n, mono);
    }
    std::fill(mono + n, mono + fftSize_, 0.0f);
    analyse();
}

void SpectrumAnalyzer::analyse() {
    const auto n = static_cast<std::size_t>(fftSize_);
    const std::size_t half = n / 2;
    const float* mono = monoBuffer_.data();
    float* windowed = windowedBuffer_.data();
    for (std::size_t i = 0; i < n; ++i) windowed[i] = mono[i] * window_[i];
    if (!fft_) fft_ = std::make_unique<dsp::RealFft>(n);
    fft_->forward(windowed, spectrum_.data());

    // As with a packed real transform, bin 0 carries DC and Nyquist together.
    const std::complex<float>* x = spectrum_.data();
    const float scale = 4.0f / static_cast<float>(n);
    // No band range starts below bin 1, so this combined value reaches magnitudeSpectrum() but no
    // band level.
    magnitudeBuffer_[0] = std::hypot(x[0].real(), x[half].real());
    // Audio spectra are far from float's range: the plain root of the squares, which vectorises.
    for (std::size_t k = 1; k < half; ++k)
        magnitudeBuffer_[k] = std::sqrt(x[k].real() * x[k].real() + x[k].imag() * x[k].imag());

    // A band's level is its loudest bin's: the level rises with the magnitude, so the largest
    // magnitude gives it with one logarithm (a NaN first bin stays NaN, later ones are passed over).
    const float alpha = smoothingAlpha_;
    const auto halfBins = static_cast<std::int64_t>(half);
    for (std::size_t b = 0; b < newBandsBuffer_.size(); ++b) {
        const auto [first, last] = bandBinRanges_[b];
        float level = kFloorDb;
        if (last >= first && first < halfBins) {
            level = levelDb(*std::max_element(magnitudeBuffer_.begin() + first, magnitudeBuffer_.begin() + last + 1), scale);
        }
        // Smoothing works on decibels and once per block, so its speed follows the block rate.
        // With alpha 0.6, a band at -80 fed 0 dB goes to -48, then -28.8.
        level = alpha * previousBands_[b] + (1.0f - alpha) * level;
        previousBands_[b] = level;
        newBandsBuffer_[b] = level;
    }

    // The lock covers only the copies; the transform and band search run before it, so readers are
    // not held up by them.
    std::lock_guard guard(lock_);
    std::copy(magnitudeBuffer_.begin(), magnitudeBuffer_.end(), magnitudeSpectrum_.begin());
    std::copy(newBandsBuffer_.begin(), newBandsBuffer_.end(), bands_.begin());
    levelsVersion_.fetch_add(1, std::memory_order_release);
}

}  // namespace veltro
