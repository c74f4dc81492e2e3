/*
 * Checks how an interleaved bus block is spread over the buffers of an output device. A channel
 * map, built from the channels per buffer and an offset, gives each bus channel a buffer and a
 * channel within it, and render uses that map to copy from a work block into the device buffers.
 * The fixture owns the work block and the counters, so each test can compare the samples placed,
 * the returned frame count and the statistics. Mute, missing input and blocks that do not fit are
 * covered as well.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "Audio/Bus/OutputDeviceLayout.hpp"
#include "Audio/Bus/OutputRamp.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"

using namespace veltro;
namespace Layout = veltro::OutputDeviceLayout;
using Counter = Layout::Counter;

TEST(OutputDeviceLayout, ChannelMaps) {
    struct Case {
        std::vector<std::int64_t> buffers;
        std::int64_t busChannels, offset;
        std::vector<std::int32_t> buffer, channel;
    };
    // Device channels are numbered straight through the buffers, and bus channel i takes number
    // offset + i. With buffers {2, 2} and offset 1, channel 0 takes number 1 (buffer 0, channel 1)
    // and channel 1 takes number 2 (buffer 1, channel 0). A number below 0 or past the end gives
    // -1 in both lists, while the other channels stay mapped.
    const Case cases[] = {
        {{2, 2}, 2, 0, {0, 0}, {0, 1}},
        {{2, 2}, 2, 1, {0, 1}, {1, 0}},
        {{2, 2}, 2, 2, {1, 1}, {0, 1}},
        {{2, 2}, 2, 3, {1, -1}, {1, -1}},
        {{0, 2}, 2, 0, {1, 1}, {0, 1}},
        {{2}, 2, -1, {-1, 0}, {-1, 0}},
        {{8}, 2, 6, {0, 0}, {6, 7}},
        {{2}, 0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        const auto map = Layout::makeChannelMap(c.buffers, c.busChannels, c.offset);
        EXPECT_EQ(map.buffer, c.buffer) << "offset " << c.offset;
        EXPECT_EQ(map.channel, c.channel) << "offset " << c.offset;
    }
}

TEST(OutputDeviceLayout, QueriesTheDeviceBufferLayout) {
    VirtualClock clock;
    ManualExecutor executor(clock);
    SimulatedAudioHardware hardware(executor);
    SimulatedDeviceSpec spec;
    spec.uid = "multi";
    spec.name = "Multi";
    spec.outputStreams = {{2, 0}, {0, 0}, {6, 0}};
    const auto device = hardware.addDevice(spec);
    // A stream without channels keeps its place as 0, so the list positions still match the buffer
    // indexes that the channel map uses.
    EXPECT_EQ(Layout::queryOutputBufferChannels(hardware, device), (std::vector<std::int64_t>{2, 0, 6}));
    EXPECT_FALSE(Layout::queryOutputBufferChannels(hardware, device + 100).has_value());
    hardware.injectFault(SimulatedFault::BufferLayout, -5, device);
    EXPECT_FALSE(Layout::queryOutputBufferChannels(hardware, device).has_value());
}

TEST(OutputDeviceLayout, FramesAreTheSmallestOverBuffersWithChannels) {
    std::vector<float> a(1024), b(512);
    // Sizes are in bytes of 4-byte floats: 4096 / (2 * 4) = 512 frames and 2048 / (1 * 4) = 512
    // frames.
    const DeviceBuffer mixed[] = {{2, 4096, a.data()}, {1, 2048, b.data()}};
    EXPECT_EQ(Layout::frames(mixed), 512);
    const DeviceBuffer none[] = {{0, 4096, a.data()}, {0, 2048, b.data()}};
    EXPECT_EQ(Layout::frames(none), 0);
}

namespace {

struct Fixture {
    std::atomic<std::int64_t> counters[Counter::slotCount]{};
    std::vector<float> scratch;

    explicit Fixture(std::int64_t capacity) : scratch(static_cast<std::size_t>(capacity)) {
        // Sample i holds i + 1, so frame i of the stereo bus reads 2i + 1 and 2i + 2. Each value
        // is unique and nonzero, which exposes a misplaced sample.
        for (std::size_t i = 0; i < scratch.size(); ++i) scratch[i] = static_cast<float>(i + 1);
    }
    std::int64_t operator[](int slot) const { return counters[slot].load(); }

    // Both prepared and the work block size count samples, not frames; the bus is fixed at two
    // channels.
    std::int64_t render(std::span<const DeviceBuffer> abl, const Layout::ChannelMap& map, std::int64_t prepared,
                        bool muted = false, OutputRamp* ramp = nullptr) {
        return Layout::render(abl, 2, map.buffer.data(), map.channel.data(), scratch.data(),
                              static_cast<std::int64_t>(scratch.size()), counters, muted, ramp, prepared);
    }
};

}  // namespace

TEST(OutputDeviceLayout, DirectCopyAndScatterPlaceTheSamePerChannelSamples) {
    // Identity on one stereo buffer: direct copy; swapped map: per-channel path.
    for (bool swapped : {false, true}) {
        Fixture f(8192);
        // The -7 fill shows up wherever render fails to write, which a zero fill would hide.
        std::vector<float> device(512, -7.0f);
        const DeviceBuffer abl[] = {{2, 2048, device.data()}};
        Layout::ChannelMap map{{0, 0}, {0, 1}};
        if (swapped) map.channel = {1, 0};
        ASSERT_EQ(f.render(abl, map, 512), 256);
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(device[i * 2 + (swapped ? 1 : 0)], static_cast<float>(i * 2 + 1));
            EXPECT_EQ(device[i * 2 + (swapped ? 0 : 1)], static_cast<float>(i * 2 + 2));
        }
        EXPECT_EQ(f[Counter::calls], 1);
        EXPECT_EQ(f[Counter::frames], 256);
        EXPECT_EQ(f[Counter::underrunSamples], 0);
        EXPECT_EQ(f[Counter::lastFrames], 256);
        EXPECT_EQ(f[Counter::lastBufferCount], 1);
    }
}

TEST(OutputDeviceLayout, ScatterToOffsetChannelsLeavesOthersSilent) {
    Fixture f(8192);
    std::vector<float> first(128 * 2, -7.0f), second(128 * 2, -7.0f);
    const DeviceBuffer abl[] = {{2, 1024, first.data()}, {2, 1024, second.data()}};
    const std::int64_t layout[] = {2, 2};
    const auto map = Layout::makeChannelMap(layout, 2, 3);  // bus ch 0 -> buffer 1 ch 1; bus ch 1 unmapped
    ASSERT_EQ(f.render(abl, map, 100), 128);
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(first[i * 2], 0.0f);
        EXPECT_EQ(first[i * 2 + 1], 0.0f);
        EXPECT_EQ(second[i * 2], 0.0f);
        EXPECT_EQ(second[i * 2 + 1], static_cast<float>(i * 2 + 1));
    }
    // 128 stereo frames need 256 samples and 100 were prepared, so 156 count as missing. The count
    // does not shorten the copy: the loop above finds work block samples in all 128 frames.
    EXPECT_EQ(f[Counter::underrunSamples], 256 - 100);
    EXPECT_EQ(f[Counter::lastBufferCount], 2);
}

TEST(OutputDeviceLayout, BailsMutesAndSilentBlocksCountButPlayZeros) {
    const Layout::ChannelMap map{{0, 0}, {0, 1}};
    {  // 5000 frames of a stereo bus exceed a work block of 8192 samples.
        Fixture f(8192);
        std::vector<float> device(5000 * 2, -7.0f);
        const DeviceBuffer abl[] = {{2, 5000 * 8, device.data()}};
        // The 10000 samples needed do not fit into 8192, so the whole block is zeroed instead of
        // partly filled. The frame total stays at 0, but lastFrames still records the requested
        // 5000.
        EXPECT_EQ(f.render(abl, map, 8192), 0);
        EXPECT_EQ(f[Counter::oversizeBails], 1);
        EXPECT_EQ(f[Counter::frames], 0);
        EXPECT_EQ(f[Counter::lastFrames], 5000);
        for (float s : device) ASSERT_EQ(s, 0.0f);
    }
    {  // Buffers without channels: zeroed, 0 frames.
        Fixture f(8192);
        std::vector<float> device(64, -7.0f);
        const DeviceBuffer abl[] = {{0, 256, device.data()}};
        EXPECT_EQ(f.render(abl, map, 64), 0);
        for (float s : device) ASSERT_EQ(s, 0.0f);
        EXPECT_EQ(f[Counter::calls], 1);
        EXPECT_EQ(f[Counter::frames], 0);
    }
    {  // Muted: counted, zeros out, the ramp does not move.
        Fixture f(8192);
        OutputRamp ramp(48000);
        std::vector<float> device(64 * 2, -7.0f);
        const DeviceBuffer abl[] = {{2, 512, device.data()}};
        EXPECT_EQ(f.render(abl, map, 128, true, &ramp), 64);
        EXPECT_EQ(f[Counter::frames], 64);
        EXPECT_EQ(f[Counter::underrunSamples], 0);
        EXPECT_EQ(ramp.gain(), 0.0f);
        for (float s : device) ASSERT_EQ(s, 0.0f);
        // Nothing prepared: the ramp neither applies nor advances.
        EXPECT_EQ(f.render(abl, map, 0, false, &ramp), 64);
        EXPECT_EQ(ramp.gain(), 0.0f);
        // All 64 * 2 samples were missing in this call; the muted call before it had its 128
        // prepared and added none.
        EXPECT_EQ(f[Counter::underrunSamples], 128);
        // Prepared: ramped.
        EXPECT_EQ(f.render(abl, map, 128, false, &ramp), 64);
        // The first work block sample is 1.0, so the output is the gain after a single step. The
        // ramp begins here because the two earlier calls left it at 0.
        EXPECT_EQ(device[0], 1.0f / 240.0f);
        EXPECT_FLOAT_EQ(ramp.gain(), 64.0f / 240.0f);
    }
    {  // Empty list or no bus channels: counted call, nothing else.
        Fixture f(8192);
        EXPECT_EQ(f.render({}, map, 0), 0);
        EXPECT_EQ(f[Counter::calls], 1);
        EXPECT_EQ(f[Counter::lastBufferCount], 0);
    }
}
