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
class CaptureTimelineModel {
public:
    CaptureChunkTiming update(const AudioTimeStamp& timestamp, const AudioHostClock& clock, double rate,
                              std::int64_t frames);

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
