#pragma once

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "veltro_dsp/fft.hpp"

namespace veltro {

// Smoothed levels in dB of `bandCount` logarithmic bands from 20 Hz to
// min(rate / 2, 20 kHz), from a Hann-windowed FFT of the first fftSize frames
// of each block fed in (mixed to mono). Created disabled.
//
// Fed, configured and read on one thread; the enable flag and the published
// band and bin levels are guarded, so they may also be read from another.
// Every buffer is made here; the FFT (its plan, and the transform library's
// code with it) at the first block analysed, so that a program that never
// processes does not carry it. Feeding allocates nothing after that.
class SpectrumAnalyzer {
public:
    static constexpr float kFloorDb = -80.0f;
    static constexpr float kDefaultSmoothing = 0.6f;

    // fftSize: a positive power of two (>= 2); bandCount >= 0.
    explicit SpectrumAnalyzer(std::int64_t fftSize = 2048, std::int64_t bandCount = 64, double sampleRate = 48000.0);
    SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

    bool isEnabled() const;
    void setEnabled(bool enabled);

    // Interleaved block: channels 0 and 1 averaged (channel 0 alone below 2 channels).
    void processInterleaved(const float* samples, std::int64_t frameCount, std::int64_t channelCount);
    // One array per channel; null arrays mean no audio.
    void process(const float* const* channelData, std::int64_t channelCount, std::int64_t frameCount);

    std::vector<float> bands() const;
    // The band levels into `out`, reusing its storage.
    void copyBands(std::vector<float>& out) const;
    bool bandsEqual(const std::vector<float>& levels) const;
    // Changes whenever the band levels may have: equal versions, equal levels.
    std::uint64_t levelsVersion() const { return levelsVersion_.load(std::memory_order_acquire); }
    std::vector<float> magnitudeSpectrum() const;

    // Weight of the previous level, clamped to 0 ... 0.99 (NaN gives 0.99).
    void setSmoothingAlpha(float alpha);
    float smoothingAlpha() const { return smoothingAlpha_; }
    void reset();

    std::int64_t fftSize() const { return fftSize_; }
    std::int64_t bandCount() const { return bandCount_; }
    double sampleRate() const { return sampleRate_; }
    // First and last FFT bin of each band, inclusive.
    const std::vector<std::pair<std::int64_t, std::int64_t>>& bandBinRanges() const { return bandBinRanges_; }

    // Geometric centres of 64 equal logarithmic bands from 20 Hz to 20 kHz.
    static const std::array<double, 64>& defaultBandCenters();

private:
    void analyse();

    std::int64_t fftSize_;
    std::int64_t bandCount_;
    double sampleRate_;

    mutable std::mutex lock_;
    bool enabled_ = false;
    std::vector<float> bands_;
    std::atomic<std::uint64_t> levelsVersion_{0};
    std::vector<float> magnitudeSpectrum_;  // |X| of each bin, read as levels

    float smoothingAlpha_ = kDefaultSmoothing;
    std::vector<float> previousBands_;
    std::vector<float> window_;
    dsp::AlignedArray<float> monoBuffer_;
    dsp::AlignedArray<float> windowedBuffer_;
    dsp::AlignedArray<std::complex<float>> spectrum_;
    std::vector<float> magnitudeBuffer_;
    std::vector<float> newBandsBuffer_;
    std::vector<std::pair<std::int64_t, std::int64_t>> bandBinRanges_;
    std::unique_ptr<dsp::RealFft> fft_;
};

}  // namespace veltro
