#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Platform/Audio/DeviceBuffer.hpp"

namespace veltro {

class AudioHardware;
class OutputRamp;

// Device output buffer layout, the bus-to-device channel map and the block
// move of a bus's processed audio into the device's buffers. Stateless.
namespace OutputDeviceLayout {

// Slots of the caller's block of six I/O counters (atomic signed 64-bit).
struct Counter {
    static constexpr int calls = 0;            // device blocks handled
    static constexpr int frames = 1;           // frames delivered, total
    static constexpr int underrunSamples = 2;  // samples the source had no audio for
    static constexpr int oversizeBails = 3;    // blocks refused for exceeding the work block
    static constexpr int lastFrames = 4;       // frames of the last block
    static constexpr int lastBufferCount = 5;  // buffers in the last buffer list
    static constexpr int slotCount = 6;
};

// Per bus channel, the device buffer and the channel within it; -1 in both
// where the bus channel has no device channel.
struct ChannelMap {
    std::vector<std::int32_t> buffer;
    std::vector<std::int32_t> channel;
};

// Channels of each output buffer of the device, in buffer order; absent when
// the layout cannot be read. Main thread.
std::optional<std::vector<std::int64_t>> queryOutputBufferChannels(AudioHardware& hardware, std::uint32_t deviceID);

// Main thread.
ChannelMap makeChannelMap(std::span<const std::int64_t> bufferChannels, std::int64_t busChannels,
                          std::int64_t deviceChannelOffset);

// Smallest whole frame count over the buffers that carry channels; 0 when none does.
std::int64_t frames(std::span<const DeviceBuffer> buffers);

// Device I/O thread; allocates nothing and never waits. Clears the device
// buffers, counts, applies mute and the ramp, and scatters the first
// frames x busChannels samples of `scratch` to the mapped device channels.
// counters (slotCount entries) and ramp may be null. Returns the frames
// handled, 0 when it bailed out.
std::int64_t render(std::span<const DeviceBuffer> abl, std::int64_t busChannels, const std::int32_t* mapBuffer,
                    const std::int32_t* mapChannel, float* scratch, std::int64_t scratchCapacity,
                    std::atomic<std::int64_t>* counters, bool muted, OutputRamp* ramp,
                    std::int64_t preparedSamples);

}  // namespace OutputDeviceLayout

}  // namespace veltro
