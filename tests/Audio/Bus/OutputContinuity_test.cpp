/*
 * Checks three parts that keep a bus output going: a heartbeat that says whether rendering
 * happened recently, a gain ramp, and a check that rebuilds when the enabled buses map to other
 * devices. The heartbeat is fed times by hand or through the shared clock, and the ramp is run
 * over constant samples so its gain can be read from the output. The recovery check is a table of
 * earlier map, current configs and expected rebuild.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "Audio/Router/BusDeviceRecovery.hpp"
#include "Audio/Bus/OutputHeartbeat.hpp"
#include "Audio/Bus/OutputRamp.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Platform/Async/Clock.hpp"

using namespace veltro;

TEST(OutputHeartbeat, RenderingWindow) {
    OutputHeartbeat heartbeat;
    EXPECT_FALSE(heartbeat.isRendering(1000));
    heartbeat.mark(1000);
    // The window is half open: it includes the mark itself and ends exactly 500 ms later, and a
    // query time before the mark does not count as rendering.
    EXPECT_TRUE(heartbeat.isRendering(1000 + 499'999'999));
    EXPECT_FALSE(heartbeat.isRendering(1000 + 500'000'000));
    EXPECT_FALSE(heartbeat.isRendering(999));
    heartbeat.reset();
    EXPECT_FALSE(heartbeat.isRendering(1000));
}

TEST(OutputHeartbeat, DefaultsToTheSharedClock) {
    VirtualClock clock(5'000'000'000);
    Clock::setShared(&clock);
    OutputHeartbeat heartbeat;
    heartbeat.mark();
    clock.advance(std::chrono::milliseconds(499));
    EXPECT_TRUE(heartbeat.isRendering());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(heartbeat.isRendering());
    // The clock is a local, so the shared pointer must be cleared before it goes out of scope.
    Clock::setShared(nullptr);
}

namespace {
// 1-based frame on which the gain first reaches `level`, or 0.
int landingFrame(OutputRamp& ramp, float level, int frames = 256) {
    // With an input of 1.0, each output sample is the gain applied to its frame.
    std::vector<float> block(static_cast<std::size_t>(frames) * 2, 1.0f);
    ramp.process(block.data(), frames, 2);
    int landed = 0;
    for (int i = 0; i < frames; ++i) {
        EXPECT_EQ(block[i * 2], block[i * 2 + 1]);
        if (landed == 0 && block[i * 2] == level) landed = i + 1;
        if (landed != 0) {
            EXPECT_EQ(block[i * 2], level) << "left the level at frame " << i + 1;
        }
    }
    return landed;
}
}  // namespace

TEST(OutputRamp, LandsExactlyOnTheFrameForEachRate) {
    struct Case {
        double rate;
        int frame;
    };
    // The counts fit a 5 ms ramp: 44100 Hz needs 220.5 steps and lands on frame 221. At 48000 Hz,
    // 240 float additions of 1/240 stay just short of 1, so the landing is frame 241.
    for (const Case& c : {Case{48000, 241}, Case{44100, 221}, Case{96000, 480}, Case{100, 1}}) {
        OutputRamp ramp(c.rate);
        EXPECT_EQ(landingFrame(ramp, 1.0f, 512), c.frame) << c.rate;
    }
    OutputRamp ramp(48000);
    EXPECT_EQ(ramp.step(), 1.0f / 240.0f);
    EXPECT_EQ(landingFrame(ramp, 1.0f), 241);
    ramp.fadeOut();
    ramp.fadeOut();  // second call changes nothing
    EXPECT_EQ(landingFrame(ramp, 0.0f), 241);
    EXPECT_EQ(landingFrame(ramp, 0.0f), 1);
    EXPECT_FALSE(ramp.fadingIn());
}

TEST(OutputRamp, FirstFrameCarriesOneStepAndEmptyBlockChangesNothing) {
    OutputRamp ramp(48000);
    ramp.process(nullptr, 0, 2);
    EXPECT_EQ(ramp.gain(), 0.0f);
    float frame[2] = {1.0f, -1.0f};
    ramp.process(frame, 1, 2);
    EXPECT_EQ(frame[0], 1.0f / 240.0f);
    EXPECT_EQ(frame[1], -1.0f / 240.0f);
}

TEST(BusDeviceRecovery, RebuildsOnlyWhenTheDeviceMapChanges) {
    const Uuid a = Uuid::random(), b = Uuid::random();
    const auto bus = [](Uuid id, std::uint32_t device, bool enabled) {
        OutputBusConfig config("bus", "uid");
        config.id = id;
        config.deviceID = device;
        config.isEnabled = enabled;
        config.volumeDb = -12.0f;  // level and the like never count
        return config;
    };
    struct Case {
        BusDeviceRecovery::DeviceMap previous;
        std::vector<OutputBusConfig> configs;
        bool rebuilds;
    };
    // Only enabled buses enter the map: with b disabled, {a, b} shrinks to {a}, which rebuilds
    // although a keeps device 41.
    const Case cases[] = {
        {{{a, 41}}, {bus(a, 41, true)}, false},
        {{{a, 41}}, {bus(a, 52, true)}, true},
        {{}, {bus(a, 41, false)}, false},
        {{{a, 41}, {b, 41}}, {bus(a, 41, true), bus(b, 41, false)}, true},
        {{{a, 41}}, {bus(a, 41, true), bus(b, 52, true)}, true},
        {{{b, 52}, {a, 41}}, {bus(b, 52, true), bus(a, 41, true)}, false},
    };
    for (const Case& c : cases) {
        int calls = 0;
        EXPECT_EQ(BusDeviceRecovery::reconcile(c.previous, c.configs, [&] { ++calls; }), c.rebuilds);
        EXPECT_EQ(calls, c.rebuilds ? 1 : 0);
    }
}
