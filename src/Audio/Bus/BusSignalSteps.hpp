#pragma once

#include <cstddef>
#include <cstdint>

namespace veltro {

// The per-sample steps of an output bus, free of any state so that both
// real-time paths can call them. None allocates, locks or waits.
struct BusSignalSteps {
    BusSignalSteps() = delete;

    // Routing modes as they travel in the bus's routing scalar.
    static constexpr double kStereo = 0.0;
    static constexpr double kMonoSum = 1.0;
    static constexpr double kLeftOnly = 2.0;
    static constexpr double kRightOnly = 3.0;
    // -3 dB applied to the sum of left and right in mono-sum routing.
    static constexpr float kMonoSumGain = 0.7079f;

    // Rewrites every frame by the integer part of `mode` (stereo leaves the
    // buffer alone); only when there are at least two channels, and then all
    // channels of a frame take the routed value.
    static void route(float* buffer, std::uint32_t frames, std::uint32_t channels, double mode) noexcept;
    // Negates frames x channels samples.
    static void invert(float* buffer, std::uint32_t frames, std::uint32_t channels) noexcept;
    // Limits every sample to -cap ... +cap; a non-finite sample becomes 0 first.
    static void cap(float* buffer, std::size_t samples, float cap) noexcept;

    // Delay in frames for `ms` at `rate`: truncated, 0 for a negative or
    // non-finite value, at most one second of frames.
    static std::uint32_t delayFrames(double ms, double rate) noexcept;
    // 10^(dB/20) in 32-bit float, or 1e30 (no cap) when absent.
    static float linearCap(const float* db) noexcept;
};

}  // namespace veltro
