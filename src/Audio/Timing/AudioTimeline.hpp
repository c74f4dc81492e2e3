#pragma once

#include <optional>

#include "Audio/Timing/AudioHostClock.hpp"

namespace veltro {

// Estimates seconds per frame of a stream from consecutive timestamps. A valid
// rate scalar always wins; without one, the period measured between two
// timestamps less than a second of frames apart is used only within 0.1 % of
// the nominal period. Touched by one I/O thread only; allocation-free.
class AudioTimeline {
public:
    double period(const AudioTimeStamp& timestamp, const AudioHostClock& clock, double rate);

    std::optional<double> previousSample() const { return previousSample_; }
    std::optional<double> previousHost() const { return previousHost_; }

private:
    std::optional<double> previousSample_;
    std::optional<double> previousHost_;
};

}  // namespace veltro
