// The status line and the glitch counters in virtual time: a clean run says
// "clean"; a capture or output device that stops calling for 50 ms shows up
// as a glitch on the bus it reaches.
#include <gtest/gtest.h>

#include "Audio/Router/RouterStatusLine.hpp"
#include "support/RouterTestRig.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

struct Pause {
    const char* name;
    bool capture;  // else the bus's output device
};

class RouterStatusLinePause : public ::testing::TestWithParam<Pause> {};

}  // namespace

TEST_P(RouterStatusLinePause, APausedStreamIsReportedAsAGlitch) {
    RouterRig rig;
    rig.setSine(0.5, 1000.0, 1000.0);
    const AudioObjectID speaker = rig.addDevice("speaker", {.bufferFrames = 256});
    AudioRouter router(rig.hardware);
    router.start({RouterRig::bus("Main", speaker)});
    ASSERT_TRUE(rig.runUntilPublished(router));
    rig.run(router, 1.0);
    const OutputBus& bus = *router.outputBuses()[0];
    EXPECT_TRUE(router.glitchCounters(bus).clean()) << router.glitchCounters(bus).text();
    EXPECT_NE(routerStatusLine(router, 1.0).find("glitches: clean"), std::string::npos)
        << routerStatusLine(router, 1.0);

    const AudioObjectID paused = GetParam().capture ? router.capture().aggregateDeviceID() : speaker;
    rig.hardware.stall(paused);
    rig.executor.advance(std::chrono::milliseconds(50));
    rig.hardware.resume(paused);
    rig.run(router, 0.5);

    const auto counted = router.glitchCounters(bus);
    EXPECT_FALSE(counted.clean());
    const std::string line = routerStatusLine(router, 2.0);
    EXPECT_EQ(line.find("glitches: clean"), std::string::npos) << line;
    EXPECT_NE(line.find("glitches: " + counted.text()), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Faults, RouterStatusLinePause,
                         ::testing::Values(Pause{"capture", true}, Pause{"output", false}),
                         [](const auto& param) { return std::string(param.param.name); });
