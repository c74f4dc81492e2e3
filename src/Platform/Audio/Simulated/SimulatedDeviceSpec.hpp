#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/AudioHardware.hpp"

namespace veltro {

// I/O callbacks one simulated device can hold.
inline constexpr std::size_t kSimulatedMaxProcsPerDevice = 8;

struct SimulatedStreamSpec {
    std::uint32_t channels = 2;
    std::uint32_t latencyFrames = 0;
};

struct SimulatedControl {
    bool settable = true;
    float value = 1.0f;  // volume 0…1; mute 0 or 1
};

// One simulated output device. Its clock runs at nominalRate × (1 + driftPpm·1e-6).
struct SimulatedDeviceSpec {
    enum class RateChange {
        Apply,          // the new rate takes effect (after rateChangeDelayNanos)
        Refuse,         // the request fails
        AcceptIgnore,   // the request succeeds but the rate stays
    };

    std::string uid;
    std::string name;
    std::vector<SimulatedStreamSpec> outputStreams{SimulatedStreamSpec{}};
    double nominalRate = 48000.0;
    std::vector<AudioValueRange> availableRates{{44100, 44100}, {48000, 48000}, {88200, 88200}, {96000, 96000}};
    AudioValueRange bufferFrameRange{14, 4096};
    std::uint32_t bufferFrames = 512;
    // The device accepts any size in range but then runs at (and reports) this one.
    std::optional<std::uint32_t> grantedBufferFrames;
    std::uint32_t latencyFrames = 0;
    std::uint32_t safetyOffsetFrames = 0;
    double driftPpm = 0.0;
    double jitterSeconds = 0.0;  // time stamps wander uniformly by up to ± this
    std::uint64_t jitterSeed = 1;
    bool rateScalarValid = true;
    bool hostTimeValid = true;  // callback time stamps (other than "now") carry host times
    // Elements 0 (main), 1, 2; absent = no such control.
    std::array<std::optional<SimulatedControl>, 3> volume{SimulatedControl{true, 1.0f}, std::nullopt, std::nullopt};
    std::array<std::optional<SimulatedControl>, 3> mute{SimulatedControl{true, 0.0f}, std::nullopt, std::nullopt};
    RateChange rateChange = RateChange::Apply;
    std::int64_t rateChangeDelayNanos = 0;
    bool resumeOnRateChange = true;  // a stalled device wakes when its rate changes
};

}  // namespace veltro
