#pragma once

#include <cstdint>
#include <optional>

#include "Platform/Audio/AudioTimeStamp.hpp"
#include "Platform/Async/Clock.hpp"

namespace veltro {

// Host ticks to host seconds. Ticks are the Clock's monotonic nanoseconds, so
// a tick is 1e-9 s. "Now" comes from the clock given at construction.
class AudioHostClock {
public:
    explicit AudioHostClock(const Clock& clock = Clock::shared()) : clock_(&clock) {}

    double secondsPerTick() const { return secondsPerTick_; }

    // Host seconds of a timestamp; absent without a valid, non-zero host time.
    std::optional<double> seconds(const AudioTimeStamp& timestamp) const;
    double seconds(std::uint64_t ticks) const { return static_cast<double>(ticks) * secondsPerTick_; }

    std::uint64_t nowTicks() const { return static_cast<std::uint64_t>(clock_->monotonicNanos()); }
    double nowSeconds() const { return seconds(nowTicks()); }

    // Nominal seconds per frame: 1 / (scalar × rate), the scalar being the
    // timestamp's rate scalar when it is flagged valid, finite and strictly
    // inside (0.9, 1.1), else 1.
    static double period(const AudioTimeStamp& timestamp, double rate);

private:
    const Clock* clock_;
    double secondsPerTick_ = 1e-9;
};

}  // namespace veltro
