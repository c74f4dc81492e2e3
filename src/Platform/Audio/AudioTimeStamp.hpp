#pragma once

#include <cstdint>

namespace veltro {

// Timestamp of one audio I/O block, as every audio backend delivers it.
// Host times are the Clock's monotonic nanoseconds (1 tick = 1 ns).
struct AudioTimeStamp {
    static constexpr std::uint32_t kSampleTimeValid = 1;
    static constexpr std::uint32_t kHostTimeValid = 2;
    static constexpr std::uint32_t kRateScalarValid = 4;

    double mSampleTime = 0.0;       // frames
    std::uint64_t mHostTime = 0;    // host ticks of the block's first frame
    double mRateScalar = 1.0;       // device rate / nominal rate
    std::uint32_t mFlags = 0;

    bool sampleTimeValid() const { return (mFlags & kSampleTimeValid) != 0; }
    bool hostTimeValid() const { return (mFlags & kHostTimeValid) != 0; }
    bool rateScalarValid() const { return (mFlags & kRateScalarValid) != 0; }
};

}  // namespace veltro
