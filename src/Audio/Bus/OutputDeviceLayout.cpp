/*
 * Places a bus's interleaved float block into the buffers a device hands to its I/O callback. Off
 * the I/O thread, the device's buffer layout is read and turned into a map with one entry per bus
 * channel; render() then uses the two arrays of that map on each block. Buffers are zeroed before
 * anything else is decided, so every later early return and every unmapped channel leaves silence.
 * No state is kept here: scratch, counters and ramp belong to the caller.
 */
#include "Audio/Bus/OutputDeviceLayout.hpp"

#include <algorithm>
#include <cstring>

#include "Audio/Bus/OutputRamp.hpp"
#include "Platform/Audio/AudioHardware.hpp"

namespace veltro::OutputDeviceLayout {

std::optional<std::vector<std::int64_t>> queryOutputBufferChannels(AudioHardware& hardware, std::uint32_t deviceID) {
    const auto layout = hardware.bufferLayout(deviceID, AudioScope::Output);
    if (!layout.ok()) return std::nullopt;
    // A device that reports no buffers gives an empty vector, which callers can tell apart from a
    // failed read.
    return std::vector<std::int64_t>(layout.value.begin(), layout.value.end());
}

// Walks the device's channels as one flat row across the buffers. With buffers {2, 2}, offset 2
// and two bus channels, device channels 2 and 3 become buffer 1, channels 0 and 1; with offset 3
// the second bus channel falls past the end and keeps -1.
ChannelMap makeChannelMap(std::span<const std::int64_t> bufferChannels, std::int64_t busChannels,
                          std::int64_t deviceChannelOffset) {
    ChannelMap map;
    if (busChannels <= 0) return map;
    const auto count = static_cast<std::size_t>(busChannels);
    map.buffer.assign(count, -1);
    map.channel.assign(count, -1);
    for (std::int64_t c = 0; c < busChannels; ++c) {
        const std::int64_t d = deviceChannelOffset + c;
        if (d < 0) continue;
        std::int64_t start = 0;
        for (std::size_t b = 0; b < bufferChannels.size(); ++b) {
            const std::int64_t n = bufferChannels[b];
            // An empty buffer takes no place in the row, but its index still counts, so b stays
            // valid for the real buffer list.
            if (n < 1) continue;
            if (d < start + n) {
                map.buffer[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(b);
                map.channel[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(d - start);
                break;
            }
            start += n;
        }
    }
    return map;
}

std::int64_t frames(std::span<const DeviceBuffer> buffers) {
    // -1 means no buffer with channels was seen yet, which keeps a genuine count of 0 from being
    // replaced by a later, larger one.
    std::int64_t smallest = -1;
    for (const DeviceBuffer& b : buffers) {
        if (b.numberChannels == 0) continue;
        // Samples are 4-byte floats: 4096 bytes in 2 channels make 512 frames. A partial frame is
        // dropped.
        const std::int64_t f = static_cast<std::int64_t>(b.dataByteSize) / (4 * static_cast<std::int64_t>(b.numberChannels));
        smallest = smallest < 0 ? f : std::min(smallest, f);
    }
    return smallest < 0 ? 0 : smallest;
}

std::int64_t render(std::span<const DeviceBuffer> abl, std::int64_t busChannels, const std::int32_t* mapBuffer,
                    const std::int32_t* mapChannel, float* scratch, std::int64_t scratchCapacity,
                    std::atomic<std::int64_t>* counters, bool muted, OutputRamp* ramp,
                    std::int64_t preparedSamples) {
    const auto bufferCount = static_cast<std::int64_t>(abl.size());
    if (counters) {
        counters[Counter::calls].fetch_add(1);
        counters[Counter::lastBufferCount].store(bufferCount);
    }
    if (bufferCount == 0 || busChannels < 1) return 0;

    for (const DeviceBuffer& b : abl) {
        if (b.data) std::memset(b.data, 0, b.dataByteSize);
    }

    const std::int64_t blockFrames = frames(abl);
    if (blockFrames <= 0) return 0;
    if (counters) counters[Counter::lastFrames].store(blockFrames);

    const std::int64_t samples = blockFrames * busChannels;
    // An oversized block is refused whole, since scratch holds no more than scratchCapacity
    // samples. lastFrames already shows its size, but the running frame total does not include it.
    if (samples > scratchCapacity) {
        if (counters) counters[Counter::oversizeBails].fetch_add(1);
        return 0;
    }
    if (counters) {
        counters[Counter::underrunSamples].fetch_add(samples - preparedSamples);
        counters[Counter::frames].fetch_add(blockFrames);
    }
    // Muted blocks count as handled, yet the ramp does not advance during them.
    if (muted) return blockFrames;

    // The gain moves only when there was prepared audio, so a fade-in is not used up on blocks
    // before the source delivers.
    if (preparedSamples >= 1 && ramp) ramp->process(scratch, blockFrames, busChannels);

    // When the single buffer has the bus's exact channel order, the interleaving matches and one
    // copy replaces the scatter loop.
    if (bufferCount == 1 && static_cast<std::int64_t>(abl[0].numberChannels) == busChannels) {
        bool identity = true;
        for (std::int64_t c = 0; c < busChannels && identity; ++c) {
            identity = mapBuffer[c] == 0 && mapChannel[c] == c;
        }
        if (identity) {
            if (abl[0].data) std::memcpy(abl[0].data, scratch, static_cast<std::size_t>(samples) * sizeof(float));
            return blockFrames;
        }
    }

    for (std::int64_t c = 0; c < busChannels; ++c) {
        const std::int64_t b = mapBuffer[c];
        const std::int64_t k = mapChannel[c];
        // The map was built from an earlier layout query, so each entry is checked against the
        // buffers actually delivered.
        if (b < 0 || b >= bufferCount || k < 0) continue;
        const DeviceBuffer& buffer = abl[static_cast<std::size_t>(b)];
        const std::int64_t n = buffer.numberChannels;
        if (n <= k || !buffer.data) continue;
        const std::int64_t own = static_cast<std::int64_t>(buffer.dataByteSize) / (4 * n);
        if (own == 0) continue;
        const std::int64_t count = std::min(own, blockFrames);
        // For bus channel 1 of 2 mapped to channel 3 of a 4-channel buffer, frame 10 goes from
        // scratch[21] to data[43].
        for (std::int64_t i = 0; i < count; ++i) buffer.data[i * n + k] = scratch[i * busChannels + c];
    }
    return blockFrames;
}

}  // namespace veltro::OutputDeviceLayout
