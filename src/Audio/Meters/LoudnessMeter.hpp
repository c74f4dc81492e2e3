#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace veltro {

// Momentary, short-term and integrated loudness (LUFS) and loudness range
// (LU) of up to two channels, on K-weighting, 100 ms blocks and block gating.
// Fed and configured on one thread; readings() may be called from any thread.
class LoudnessMeter {
public:
    struct Readings {
        float momentary;      // LUFS over the last 4 blocks
        float shortTerm;      // LUFS over the last 30 blocks
        float integrated;     // LUFS, gated mean over all stored blocks
        float loudnessRange;  // LU
    };

    // One K-weighting stage: b0, b1, b2 and a0, a1, a2 (a0 = 1).
    struct Biquad {
        std::array<double, 3> b;
        std::array<double, 3> a;
    };
    struct KWeighting {
        Biquad shelf;
        Biquad highPass;
    };

    static constexpr double kBlockDuration = 0.1;
    static constexpr int kMomentaryBlockCount = 4;
    static constexpr int kShortTermBlockCount = 30;
    static constexpr std::size_t kMaxGatedBlocks = 72'000;
    static constexpr double kAbsoluteGatePower = 1.1724653045822981e-7;  // -70 LUFS

    explicit LoudnessMeter(double sampleRate);  // finite, >= 10 Hz; std::invalid_argument otherwise
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // Measures channels 0 and 1 of interleaved samples; further channels are skipped.
    void processInterleaved(const float* samples, std::int64_t frameCount, std::int64_t channelCount);
    // One array per channel (at most the first two measured). Without channel
    // data nothing is measured, but the frames still count toward the block.
    void process(const float* const* channelData, std::int64_t channelCount, std::int64_t frameCount);
    Readings readings() const;
    void reset();

    double sampleRate() const { return sampleRate_; }
    std::int64_t blockLength() const { return blockLength_; }
    const KWeighting& kWeighting() const { return weighting_; }

    // The tabulated 48 kHz coefficients, and those derived for any rate by the
    // bilinear transform of the analog shelf and high-pass behind that table.
    static KWeighting tabulatedKWeighting48k();
    static KWeighting kWeightingFor(double sampleRate);

    // Analog prototype recovered from the 48 kHz table.
    struct Prototype {
        double shelfFrequency, shelfQ, shelfHighGain, shelfMidGain;  // gains linear
        double highPassFrequency, highPassQ;
    };
    static Prototype kWeightingPrototype();

private:
    // Feeds frameCount frames; measure(offset, count) weighs that piece of each channel.
    template <class Measure>
    void feed(std::int64_t frameCount, int channels, Measure&& measure);
    void weighChannel(const float* samples, std::int64_t count, std::int64_t stride, int channel);
    void commitBlock(int channels);
    float windowLoudness(int blockCount) const;
    void offerToIntegrated(double power);
    float integratedLoudness() const;
    float loudnessRange();

    double sampleRate_;
    std::int64_t blockLength_;
    KWeighting weighting_;
    std::array<std::array<double, 2>, 2> stage1State_{};
    std::array<std::array<double, 2>, 2> stage2State_{};
    std::array<double, 2> channelWeights_{1.0, 1.0};
    std::array<double, 2> blockAccumulator_{};
    std::int64_t blockSampleCount_ = 0;
    std::array<double, kShortTermBlockCount> powerBlocks_{};
    int powerBlockIndex_ = 0;
    // Ring of gated block powers, oldest at gatedHead_ once full.
    std::vector<double> gatedBlockPowers_;
    std::size_t gatedHead_ = 0;
    std::vector<float> rangeScratch_;

    mutable std::mutex lock_;
    Readings readings_;
};

}  // namespace veltro
