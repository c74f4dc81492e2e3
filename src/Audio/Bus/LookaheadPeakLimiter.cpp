/*
 * Keeps the peaks of interleaved audio under a threshold by delaying the signal and lowering the
 * gain before a peak leaves the delay line. For each frame, processInterleaved() updates the
 * highest peak of the look-ahead window, derives the gain from it, applies that gain to the oldest
 * delayed frame and puts the new frame in its place. Settings arrive from other threads as atomic
 * words, while the delay line, the peak queue and the gain belong to the processing thread.
 */
#include "Audio/Bus/LookaheadPeakLimiter.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace veltro {

// At 48000 Hz with 1.5 ms look-ahead and 80 ms release the delay is 72 frames, the queue has 73
// entries and the release factor is exp(-1/3840), about 0.99974 per frame. The lower bounds of one
// keep the delay line from being empty and the release exponent finite.
LookaheadPeakLimiter::LookaheadPeakLimiter(double sampleRate, std::int64_t channels, double lookaheadMs,
                                           double releaseMs, float thresholdDb)
    : delaySamples_(std::max<std::int64_t>(1, std::llround(sampleRate * lookaheadMs / 1000.0))),
      channelCount_(std::max<std::int64_t>(1, channels)),
      delay_(static_cast<std::size_t>(delaySamples_ * channelCount_), 0.0f),
      peakQueue_(static_cast<std::size_t>(delaySamples_ + 1)),
      releaseCoeff_(std::exp(-1.0f / static_cast<float>(std::max(releaseMs / 1000.0 * sampleRate, 1.0)))) {
    setThresholdDb(thresholdDb);
}

void LookaheadPeakLimiter::setThresholdDb(float db) {
    // NaN fails the comparison and lands on the floor like any value below it.
    const float t = db >= -24.0f ? std::min(db, 0.0f) : -24.0f;
    const float linear = std::pow(10.0f, t / 20.0f);
    // The float travels as its bit pattern in an integer word; -0.1 dB is stored as the bits of
    // about 0.9886.
    thresholdWord_.store(std::bit_cast<std::uint32_t>(linear));
}

float LookaheadPeakLimiter::thresholdLinear() const { return std::bit_cast<float>(thresholdWord_.load()); }

void LookaheadPeakLimiter::setEnabled(bool enabled) { enabledFlag_.store(enabled ? 1 : 0); }

bool LookaheadPeakLimiter::isEnabled() const { return enabledFlag_.load() != 0; }

float LookaheadPeakLimiter::gainReductionDb() const { return static_cast<float>(reportedGain_.load()) / 1000.0f; }

void LookaheadPeakLimiter::restart() {
    std::fill(delay_.begin(), delay_.end(), 0.0f);
    // An empty queue stands for a silent history: peaks are never negative.
    queueHead_ = 0;
    queueSize_ = 0;
    frameCounter_ = 0;
    gain_ = 1.0f;
    writePos_ = 0;
}

void LookaheadPeakLimiter::processInterleaved(float* buffer, std::int64_t frames, std::optional<bool> enabled) {
    const bool on = enabled.has_value() ? *enabled : enabledFlag_.load() != 0;
    // A switch in either direction clears the history, so audio held from before the switch is not
    // played later.
    if (on != wasEnabled_) {
        restart();
        wasEnabled_ = on;
    }
    if (!on || frames < 1) {
        reportedGain_.store(0);
        return;
    }

    const float threshold = std::bit_cast<float>(thresholdWord_.load());
    const std::int64_t channels = channelCount_;
    const std::int64_t length = delaySamples_;
    const float release = releaseCoeff_;
    float* const line = delay_.data();
    PeakEntry* const queue = peakQueue_.data();
    const std::int64_t queueCapacity = length + 1;
    std::int64_t head = queueHead_;
    std::int64_t size = queueSize_;
    std::int64_t frameNumber = frameCounter_;
    std::int64_t pos = writePos_;
    float gain = gain_;

    for (std::int64_t i = 0; i < frames; ++i) {
        float* frame = buffer + i * channels;
        float peak = 0.0f;
        for (std::int64_t c = 0; c < channels; ++c) {
            const float a = std::fabs(frame[c]);
            if (a > peak) peak = a;  // NaN never counts
        }
        // Window: this frame and the `length` frames before it (the one leaving
        // the delay line included).
        if (size > 0 && queue[head].frame < frameNumber - length) {
            // One check per frame is enough: a frame adds one entry and frame numbers rise along
            // the queue, so at most one entry expires at a time.
            if (++head == queueCapacity) head = 0;
            --size;
        }
        // A newer peak that is at least as high outlasts the older ones, so they go. Peaks 0.5,
        // 0.3 and then 0.4 leave 0.5 and 0.4; the head is the window's maximum.
        while (size > 0) {
            std::int64_t back = head + size - 1;
            if (back >= queueCapacity) back -= queueCapacity;
            if (queue[back].peak > peak) break;
            --size;
        }
        std::int64_t tail = head + size;
        if (tail >= queueCapacity) tail -= queueCapacity;
        queue[tail] = {frameNumber, peak};
        ++size;
        const float windowPeak = queue[head].peak;
        ++frameNumber;

        const float target = windowPeak > threshold ? threshold / windowPeak : 1.0f;
        // With threshold 0.5 and window peak 1.0 the gain drops to 0.5 at once. With the target
        // back at 1 and a release factor of 0.9 it then rises to 0.55. It never exceeds the
        // target.
        gain = target < gain ? target : target + release * (gain - target);

        float* slot = line + pos * channels;
        // The slot holds the frame from `length` frames ago, which is still in the window, so its
        // own peak has shaped this gain.
        for (std::int64_t c = 0; c < channels; ++c) {
            const float input = frame[c];
            frame[c] = slot[c] * gain;
            slot[c] = input;
        }
        if (++pos == length) pos = 0;
    }

    queueHead_ = head;
    queueSize_ = size;
    frameCounter_ = frameNumber;
    writePos_ = pos;
    gain_ = gain;
    const float reductionDb = -20.0f * std::log10(std::max(gain, 1e-12f));
    // Stored in thousandths of a dB: a gain of 0.5 gives 6020, read back as 6.02.
    reportedGain_.store(static_cast<std::int32_t>(std::max(0.0f, reductionDb) * 1000.0f));
}

}  // namespace veltro
