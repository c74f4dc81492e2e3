#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "Platform/Audio/AudioHardware.hpp"

namespace veltro {

// One block a simulated output device played, as its clock hands it on. Frame i
// of channel c leaves the device at
// outputHostTime + i × secondsPerFrame + channelLatencyFrames[c] / nominalRate.
struct SimulatedOutputBlock {
    AudioObjectID device = 0;
    std::string_view uid;
    const float* samples = nullptr;  // `channels` interleaved
    std::uint32_t frames = 0;
    std::uint32_t channels = 0;
    double sampleTime = 0;
    std::uint64_t outputHostTime = 0;  // ns, the block's output time stamp
    double secondsPerFrame = 0;
    double nominalRate = 0;
    const std::uint32_t* channelLatencyFrames = nullptr;  // device + stream latency, per channel
};

// Sees every block the devices of one SimulatedAudioHardware play. Called on a
// device's clock (real-time rules: no allocation, lock or wait).
class SimulatedOutputObserver {
public:
    virtual void outputBlock(const SimulatedOutputBlock& block) noexcept = 0;

protected:
    ~SimulatedOutputObserver() = default;
};

inline constexpr std::size_t kSimulatedMaxOutputObservers = 8;
using SimulatedOutputObservers = std::array<std::atomic<SimulatedOutputObserver*>, kSimulatedMaxOutputObservers>;

}  // namespace veltro
