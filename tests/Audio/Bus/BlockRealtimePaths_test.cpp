/*
 * Runs the limiter, the device render step, the heartbeat and the output ramp inside a realtime
 * scope, and checks that the count of realtime allocations does not move.
 */
#include "Platform/Realtime/RealtimeThread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "Audio/Bus/LookaheadPeakLimiter.hpp"
#include "Audio/Bus/OutputDeviceLayout.hpp"
#include "Audio/Bus/OutputHeartbeat.hpp"
#include "Audio/Bus/OutputRamp.hpp"

using namespace veltro;

TEST(BlockRealtimePaths, DeviceCallbackStepsNeverTouchTheHeap) {
    // Without the trap the count could never rise, and the comparison at the end would pass
    // without proving anything.
    ASSERT_TRUE(realtime::allocationTrapInstalled());
    LookaheadPeakLimiter limiter(48000, 2, 1.5, 80, -6.0f);
    OutputRamp ramp(48000);
    OutputHeartbeat heartbeat;
    std::atomic<std::int64_t> counters[OutputDeviceLayout::Counter::slotCount]{};
    std::vector<float> scratch(8192, 0.9f), first(256 * 2), second(256 * 2);
    // Each buffer holds 256 frames of 2 float channels: 256 * 2 * 4 = 2048 bytes.
    const DeviceBuffer abl[] = {{2, 2048, first.data()}, {2, 2048, second.data()}};
    const std::int64_t layout[] = {2, 2};
    const auto map = OutputDeviceLayout::makeChannelMap(layout, 2, 1);

    const auto before = realtime::realtimeAllocationCount();
    {
        realtime::RealtimeScope scope;
        for (int block = 0; block < 8; ++block) {
            // Blocks 2 and 5 run with the limiter off, so switching both ways happens inside the
            // scope.
            limiter.processInterleaved(scratch.data(), 256, block % 3 != 2);
            OutputDeviceLayout::render(abl, 2, map.buffer.data(), map.channel.data(), scratch.data(),
                                       static_cast<std::int64_t>(scratch.size()), counters, false, &ramp, 512);
            heartbeat.mark(static_cast<std::uint64_t>(block + 1) * 1000);
            // The fade begins after block 4, so blocks 5 to 7 render with it.
            if (block == 4) ramp.fadeOut();
        }
    }
    EXPECT_EQ(realtime::realtimeAllocationCount(), before);
    EXPECT_EQ(counters[OutputDeviceLayout::Counter::calls].load(), 8);
}
