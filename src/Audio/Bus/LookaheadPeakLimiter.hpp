#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace veltro {

// Look-ahead peak limiter for one output bus. The signal is delayed by the
// look-ahead; the gain applied to each delayed frame already covers every peak
// up to the newest input frame. Instant attack, exponential release.
//
// Real-time contract: processInterleaved() runs on one device I/O thread and
// never allocates, locks or waits; all buffers are made at construction.
// setThresholdDb(), setEnabled(), isEnabled() and gainReductionDb() touch only
// atomic words and may be called from any thread.
class LookaheadPeakLimiter {
public:
    LookaheadPeakLimiter(double sampleRate, std::int64_t channels, double lookaheadMs, double releaseMs,
                         float thresholdDb = -0.1f);
    LookaheadPeakLimiter(const LookaheadPeakLimiter&) = delete;
    LookaheadPeakLimiter& operator=(const LookaheadPeakLimiter&) = delete;

    // Threshold in dB, clamped to -24 ... 0.
    void setThresholdDb(float db);
    void setEnabled(bool enabled);
    bool isEnabled() const;

    // In place over frames x channelCount() interleaved samples. Without an
    // explicit enable state the stored flag decides.
    void processInterleaved(float* buffer, std::int64_t frames, std::optional<bool> enabled = std::nullopt);

    // Gain reduction after the last block, positive dB (0 when not limiting).
    float gainReductionDb() const;

    std::int64_t delaySamples() const { return delaySamples_; }
    std::int64_t channelCount() const { return channelCount_; }
    float releaseCoeff() const { return releaseCoeff_; }
    float thresholdLinear() const;

private:
    void restart();

    std::int64_t delaySamples_;
    std::int64_t channelCount_;
    std::vector<float> delay_;
    // Maximum of the frame peaks over the window of the newest frame and the
    // delaySamples frames before it, kept as a monotonic queue (a ring of
    // delaySamples + 1 entries): peaks that can never again be the maximum are
    // dropped, so each frame costs O(1) amortised instead of a scan of the window.
    struct PeakEntry {
        std::int64_t frame;
        float peak;
    };
    std::vector<PeakEntry> peakQueue_;
    std::int64_t queueHead_ = 0;  // ring index of the oldest entry
    std::int64_t queueSize_ = 0;
    std::int64_t frameCounter_ = 0;
    std::int64_t writePos_ = 0;
    float gain_ = 1.0f;
    alignas(64) std::atomic<std::int32_t> reportedGain_{0};
    alignas(64) std::atomic<std::uint32_t> thresholdWord_{0};
    alignas(64) std::atomic<std::int32_t> enabledFlag_{1};
    alignas(64) bool wasEnabled_ = true;
    float releaseCoeff_;
};

}  // namespace veltro
