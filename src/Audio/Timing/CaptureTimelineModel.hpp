#pragma once

#include <cstdint>

#include "Audio/Timing/AudioHostClock.hpp"
#include "Audio/Timing/CaptureChunkTiming.hpp"

namespace veltro {

// Smoothed model of when each block of a stream starts. Continuing blocks are
// reported on a line that advances by the smoothed period (absorbing callback
// jitter); a gap or overlap in host or sample times restarts the line from the
// block's own host time and is reported as a discontinuity. Touched by one I/O
// thread only; allocation-free.
//
// `lostBefore` says the stream reported cycles it lost just before this block.
// When its sample time skipped by up to kMaxBridgedGapSeconds and its host time
// agrees, the line goes on across the lost frames (`gapFrames`): a server that
// ran a cycle without the stream lost those frames, not the timeline.
class CaptureTimelineModel {
public:
    static constexpr double kMaxBridgedGapSeconds = 0.1;

    CaptureChunkTiming update(const AudioTimeStamp& timestamp, const AudioHostClock& clock, double rate,
                              std::int64_t frames, bool lostBefore = false);

    bool seeded() const { return seeded_; }
    double nextHostTime() const { return nextHostTime_; }
    double period() const { return period_; }

private:
    bool seeded_ = false;
    double nextHostTime_ = 0.0;
    double period_ = 0.0;
    double previousRawHost_ = 0.0;
    double previousSample_ = 0.0;
    std::int64_t previousFrames_ = 0;
    bool haveSample_ = false;
};

}  // namespace veltro
