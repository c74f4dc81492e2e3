#pragma once

// Deterministic capture/output simulation around one LatencyLock: a capture
// clock and an output clock with their own drift and timestamp jitter, both
// passed through the timeline models as the capture and the output bus do,
// driven in host-time order on the test thread.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "Audio/Timing/AudioHostClock.hpp"
#include "Audio/Timing/CaptureTimelineModel.hpp"
#include "Audio/Timing/LatencyLock.hpp"

namespace veltro::locktest {

struct LockScenario {
    double sourceRate = 48000.0;
    double outputRate = 48000.0;
    int channels = 2;
    double capturePpm = 0.0;  // device clock error against the host clock
    double outputPpm = 0.0;
    int captureChunk = 512;
    int outputBlock = 512;
    double writeLag = 0.001;    // capture of a chunk's last frame to its write
    double outputLead = 0.005;  // render call to presentation of the block's first frame
    double jitter = 0.0;        // peak host-time jitter of the raw timestamps, seconds
    double target = 0.04;
    bool ready = true;
    double signalHz = 100.0;
    double amplitude = 0.5;
};

class LockHarness {
    LockScenario s_;

public:
    explicit LockHarness(const LockScenario& s, double startTime = 10.0)
        : s_(s),
          lock(s.sourceRate, s.outputRate, s.channels, nullptr, nullptr, s.ready, s.target),
          captureStart_(startTime),
          outputStart_(startTime + 0.003),
          capturePeriod_(1.0 / (s.sourceRate * (1.0 + s.capturePpm * 1e-6))),
          outputPeriod_(1.0 / (s.outputRate * (1.0 + s.outputPpm * 1e-6))),
          chunk_(static_cast<std::size_t>(s.captureChunk * s.channels)),
          out_(static_cast<std::size_t>(s.outputBlock * s.channels)) {}

    // Signal value of channel c at capture time t.
    double signal(double t, int c) const {
        return s_.amplitude * (1.0 - 0.25 * c) * std::sin(2.0 * std::numbers::pi * s_.signalHz * (t - captureStart_));
    }

    // Runs capture writes and output renders in host-time order up to `until`.
    void runUntil(double until) {
        while (true) {
            const double captureDue = captureBlockTime(captureBlocks_ + 1) + s_.writeLag;
            const double renderDue = outputBlockTime(outputBlocks_) - s_.outputLead;
            if (std::min(captureDue, renderDue) > until) break;
            if (captureDue <= renderDue) {
                captureOne();
            } else {
                renderOne();
            }
        }
    }

    // Capture keeps running on its device, but nothing is delivered.
    bool captureDelivering = true;
    // Called after every render (and dry run) with the block.
    std::function<void(const float* out, int frames, double presentation, double period, std::int64_t rendered)>
        onRender;

    // Served-frame accuracy against the signal at exactly the target latency,
    // skipping frames inside a crossfade.
    double maxError = 0.0;
    std::int64_t checkedFrames = 0;
    std::int64_t refusedWrites = 0;
    std::int64_t writes = 0;
    std::int64_t renders = 0;
    double lastPeriod = 0.0;
    LatencyLock lock;

    double captureBlockTime(std::int64_t block) const {
        return captureStart_ + static_cast<double>(block * s_.captureChunk) * capturePeriod_;
    }
    double outputBlockTime(std::int64_t block) const {
        return outputStart_ + static_cast<double>(block * s_.outputBlock) * outputPeriod_;
    }

private:
    double jitter() {
        if (s_.jitter == 0.0) return 0.0;
        rng_ = rng_ * 6364136223846793005ULL + 1442695040888963407ULL;
        const double u = static_cast<double>(rng_ >> 11) / 9007199254740992.0;  // [0, 1)
        return (2.0 * u - 1.0) * s_.jitter;
    }

    static AudioTimeStamp stamp(double sampleTime, double host) {
        AudioTimeStamp t;
        t.mSampleTime = sampleTime;
        t.mHostTime = static_cast<std::uint64_t>(std::llround(host * 1e9));
        t.mFlags = AudioTimeStamp::kSampleTimeValid | AudioTimeStamp::kHostTimeValid;
        return t;
    }

    void captureOne() {
        const std::int64_t block = captureBlocks_++;
        const double first = captureBlockTime(block);
        if (!captureDelivering) return;  // no callback: the next one shows the gap
        const auto ts = stamp(static_cast<double>(block * s_.captureChunk), first + jitter());
        const CaptureChunkTiming timing = captureModel_.update(ts, hostClock_, s_.sourceRate, s_.captureChunk);
        for (int i = 0; i < s_.captureChunk; ++i) {
            const double t = first + i * capturePeriod_;
            for (int c = 0; c < s_.channels; ++c)
                chunk_[static_cast<std::size_t>(i * s_.channels + c)] = static_cast<float>(signal(t, c));
        }
        // As the output bus does: a gap marks a discontinuity first, a refusal after.
        if (timing.discontinuity) lock.markDiscontinuity();
        ++writes;
        if (lock.write(chunk_.data(), s_.captureChunk, timing.firstHostTime, timing.period) != s_.captureChunk) {
            ++refusedWrites;
            lock.markDiscontinuity();
        }
    }

    void renderOne() {
        const std::int64_t block = outputBlocks_++;
        const double first = outputBlockTime(block);
        const auto ts = stamp(static_cast<double>(block * s_.outputBlock), first + jitter());
        const CaptureChunkTiming timing = outputModel_.update(ts, hostClock_, s_.outputRate, s_.outputBlock);
        if (timing.discontinuity) lock.markOutputDiscontinuity();
        const double presentation = timing.firstHostTime;
        lastPeriod = timing.period;
        std::int64_t rendered = 0;
        ++renders;
        if (lock.acquisitionReady()) {
            rendered = lock.render(out_.data(), s_.outputBlock, presentation, timing.period, 0.0);
            check(presentation, timing.period);
        } else {
            lock.recordAcquisitionAvailability(presentation, timing.period, s_.outputBlock);
            std::fill(out_.begin(), out_.end(), 0.0f);
        }
        if (onRender) onRender(out_.data(), s_.outputBlock, presentation, timing.period, rendered);
    }

    void check(double presentation, double period) {
        // Skip blocks with an event (and the fade after them) and blocks before the first lock.
        const std::int64_t events = lock.eventLog().appendedCount();
        const bool eventful = events != seenEvents_;
        seenEvents_ = events;
        if (lock.lastRenderStarvedFrames() > 0 || eventful || lock.relocks().value() < 1) {
            fadeGuard_ = lock.fadeFrames() + s_.outputBlock;
            return;
        }
        const double target = lock.target().value();
        for (int i = 0; i < s_.outputBlock; ++i) {
            if (fadeGuard_ > 0) {
                --fadeGuard_;
                continue;
            }
            if ((i & 3) != 0) continue;
            const double t = presentation + i * period - target;
            for (int c = 0; c < s_.channels; ++c) {
                const double e = std::fabs(static_cast<double>(out_[static_cast<std::size_t>(i * s_.channels + c)]) - signal(t, c));
                if (e > maxError) maxError = e;
            }
            ++checkedFrames;
        }
    }

    double captureStart_;
    double outputStart_;
    double capturePeriod_;
    double outputPeriod_;
    std::int64_t captureBlocks_ = 0;
    std::int64_t outputBlocks_ = 0;
    AudioHostClock hostClock_;
    CaptureTimelineModel captureModel_;
    CaptureTimelineModel outputModel_;
    std::vector<float> chunk_;
    std::vector<float> out_;
    std::uint64_t rng_ = 0x9E3779B97F4A7C15ULL;
    std::int64_t fadeGuard_ = 0;
    std::int64_t seenEvents_ = 0;
};

}  // namespace veltro::locktest
