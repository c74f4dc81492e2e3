// The router on the PipeWire hardware against a private headless session:
// what any application plays into the default sink comes out of every bus's
// sink with that bus's processing, at the published latency target, with
// nothing allocated on the audio threads.
#include "Platform/Realtime/RealtimeThread.hpp"
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "Audio/Router/AudioRouter.hpp"
#include "PipeWireProbe.hpp"
#include "PipeWireRouterTest.hpp"
#include "PipeWireTestSession.hpp"
#include "Platform/Audio/PipeWire/PipeWireAudioHardware.hpp"
#include "Platform/Files/Settings.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

using PipeWireRouter = PipeWireRouterTest;

}  // namespace

TEST_F(PipeWireRouter, PlayedSoundReachesEveryBusSinkWithItsProcessingAtTheTarget) {
    const auto defaultBefore = hw->currentDefaultSinkName();
    auto left = bus("Left", kLeftSpeaker);
    left.volumeDb = -6.0f;
    auto right = bus("Right", kRightSpeaker);
    right.polarityInverted = true;
    router->start({left, right}, false, 40.0, 256);
    ASSERT_EQ(router->outputBuses().size(), 2u);
    ASSERT_TRUE(runUntil([&] { return router->acquisitionComplete(); }));
    double target = router->latencyTargetMs() / 1000.0;
    const auto allocations = realtime::realtimeAllocationCount() + realtime::realtimeDeallocationCount();

    const auto burst = smoothNoiseBurst(4800, 0.5f);
    std::vector<float> stereo(burst.size() * 2);
    for (std::size_t i = 0; i < burst.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = burst[i];
    // A cycle lost by an overloaded machine spoils one try; a fault spoils all three.
    struct Result {
        double latency = NAN;
        double gain = NAN;
        double correlation = NAN;
    };
    Result best[2];
    for (int attempt = 0; attempt < 3; ++attempt) {
        PipeWireProbe probe(256);
        auto& heardLeft = probe.record(kLeftSpeaker, 3.0);
        auto& heardRight = probe.record(kRightSpeaker, 3.0);
        auto& play = probe.player("", stereo);  // into the default sink, as any application plays
        ASSERT_TRUE(runUntil([&] { return play.streaming() && heardLeft.frames() > 4800 && heardRight.frames() > 4800; }));
        PipeWireProbe::start(play);
        ASSERT_TRUE(runUntil([&] {
            return play.frames() >= burst.size() && heardLeft.frames() > 48000 + 2400 && heardRight.frames() > 48000 + 2400;
        }));
        const double played = *play.hostSecondsOfFrame(0);
        target = router->latencyTargetMs() / 1000.0;  // a missed cycle may have raised it once
        PipeWireProbe::Stream* heard[2] = {&heardLeft, &heardRight};
        bool good = true;
        for (int b = 0; b < 2; ++b) {
            const auto m = findPattern(heard[b]->samples(), 2, static_cast<std::uint32_t>(b), burst);
            best[b] = {*heard[b]->hostSecondsOfFrame(m.frame) - played, m.gain, m.correlation};
            std::printf("try %d, bus %d: latency %.3f ms (target %.3f ms), gain %.4f, correlation %.4f\n", attempt, b,
                        best[b].latency * 1e3, target * 1e3, m.gain, m.correlation);
            good = good && std::fabs(best[b].latency - target) < 0.002 && std::fabs(m.correlation) > 0.99;
        }
        if (good) break;
    }
    ASSERT_TRUE(realtime::allocationTrapInstalled());
    EXPECT_EQ(realtime::realtimeAllocationCount() + realtime::realtimeDeallocationCount(), allocations);
    EXPECT_GT(std::fabs(best[0].correlation), 0.99);
    EXPECT_GT(std::fabs(best[1].correlation), 0.99);
    EXPECT_NEAR(best[0].latency, target, 0.002);
    EXPECT_NEAR(best[1].latency, target, 0.002);
    EXPECT_NEAR(best[0].gain, std::pow(10.0, -6.0 / 20.0), 0.01);  // the left bus's gain
    EXPECT_NEAR(best[1].gain, -1.0, 0.01);                          // the right bus's polarity
    for (const auto& b : router->outputBuses())  // an overloaded machine may miss a cycle: reported, not judged
        std::printf("bus %s: underrun samples %lld\n", b->config().name.c_str(),
                    static_cast<long long>(b->ioDiagnostics().underrunSamples));

    router->stop();
    EXPECT_EQ(hw->currentDefaultSinkName(), defaultBefore);
    const auto devices = hw->devices();
    ASSERT_TRUE(devices.ok());
    for (AudioObjectID id : devices.value)
        EXPECT_EQ(hw->deviceUID(id).value.find(PipeWireAudioHardware::kOwnSinkPrefix), std::string::npos);
}

TEST_F(PipeWireRouter, RemovedSinkIsLeftOutAtReconnectionWhileTheOtherBusesPlayOn) {
    const std::string extra = "veltro-test-speaker-extra";
    runTool("pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=" + extra +
            " media.class=Audio/Sink audio.position=[FL FR] object.linger=true }'");
    ASSERT_TRUE(waitFor([&] { return hw->deviceWithUID(extra).has_value(); }));
    std::vector<OutputBusConfig> buses{bus("Left", kLeftSpeaker), bus("Right", kRightSpeaker), bus("Extra", extra)};
    int changes = 0;
    router->deviceManager().onDevicesChanged = [&] { ++changes; };
    router->start(buses, false, 40.0, 256);
    ASSERT_EQ(router->outputBuses().size(), 3u);
    ASSERT_TRUE(runUntil([&] { return router->acquisitionComplete(); }));
    const auto gone = router->outputBuses()[2];

    changes = 0;
    runTool("pw-cli destroy " + extra);
    ASSERT_TRUE(runUntil([&] {
        return changes > 0 && hw->readUInt(buses[2].deviceID, AudioUIntProperty::IsAlive, AudioScope::Global).value == 0;
    }));
    const auto calls = gone->ioDiagnostics().calls;
    for (auto& config : buses) config.deviceID = hw->deviceWithUID(config.deviceUID).value_or(0);
    ASSERT_TRUE(router->reconnectOutputs(buses));
    ASSERT_EQ(router->outputBuses().size(), 2u);
    EXPECT_EQ(gone->ioDiagnostics().calls, calls);  // its stream ended with the sink
    ASSERT_TRUE(runUntil([&] { return router->acquisitionComplete(); }));
    for (const auto& b : router->outputBuses()) {
        const auto before = b->ioDiagnostics().calls;
        EXPECT_TRUE(runUntil([&] { return b->ioDiagnostics().calls > before + 10; })) << b->config().name;
        EXPECT_TRUE(b->rendering()) << b->config().name;
    }
}

// Every bus's stream is listed in the session's graph under the program's and the bus's name, with
// the program's name, icon and role, so that mixers and patchbays tell the buses apart; a rename
// of a running bus follows at once. The graph is read as the desktop's tools read it (pw-dump).
TEST_F(PipeWireRouter, EachBusStreamIsListedInTheGraphByItsBusName) {
    router->start({bus("Left Speaker", kLeftSpeaker), bus("Right Speaker", kRightSpeaker)}, false, 40.0, 256);
    ASSERT_EQ(router->outputBuses().size(), 2u);
    const auto listed = [](const std::string& text) {
        return [text] { return runTool("pw-dump").find("\"node.description\": \"" + text + "\"") != std::string::npos; };
    };
    EXPECT_TRUE(runUntil(listed("Veltro DSP \u2014 Left Speaker")));
    EXPECT_TRUE(runUntil(listed("Veltro DSP \u2014 Right Speaker")));
    const std::string graph = runTool("pw-dump");
    for (const char* property : {"\"application.name\": \"Veltro DSP\"", "\"application.icon-name\": \"veltro-dsp\"",
                                 "\"media.role\": \"DSP\"", "\"media.name\": \"Veltro DSP \u2014 Left Speaker\""})
        EXPECT_NE(graph.find(property), std::string::npos) << property;

    router->outputBuses()[0]->setStreamName("Front Left");
    EXPECT_TRUE(runUntil(listed("Veltro DSP \u2014 Front Left")));
    EXPECT_TRUE(runUntil([&] { return !listed("Veltro DSP \u2014 Left Speaker")(); }));
}
