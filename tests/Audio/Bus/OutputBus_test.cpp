/*
 * Drives an output bus against simulated hardware and checks what a start accepts or refuses, what
 * latency it reports, how settings reach the bus, and what it renders when it has nothing to play.
 * A rig supplies the device and the hardware, and a bus is built on them and started with a target
 * latency and a buffer size. Refusals arrive as exceptions, which a helper turns into text so that
 * a table of cases can compare them. Two kinds are kept apart: those the configuration causes and
 * those the hardware causes. Simulated callbacks run only as the rig's executor advances time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Audio/Bus/OutputBus.hpp"
#include "support/RouterTestRig.hpp"
#include "Models/DSPError.hpp"

using namespace veltro;
using veltro::testing::DeviceOptions;
using veltro::testing::RouterRig;

namespace {

// Turns the outcome of a start into text: empty when it succeeds, otherwise the message of the
// `DSPError`. Any other exception type passes through to the test.
std::string startError(OutputBus& bus, AudioObjectID device, double target = 40.0, std::int64_t frames = 256) {
    try {
        bus.start(device, target, frames);
    } catch (const DSPError& e) {
        return e.what();
    }
    return "";
}

bool allZero(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float s) { return s == 0.0f; });
}

}  // namespace

TEST(OutputBus, ChannelOffsetsAgainstDeviceLayouts) {
    struct Case {
        std::vector<std::uint32_t> streams;
        std::int64_t offset;
        const char* error;  // empty: starts
    };
    // The pair needs channels offset and offset + 1, counted from 0 across the streams together.
    // Offset 2 on {2, 2} takes the whole second stream, while offset 3 would need channel 4 of a
    // device whose last is 3. Offset 0 is the exception that accepts a one-channel device.
    const Case cases[] = {
        {{2}, 0, ""},
        {{1}, 0, ""},  // offset 0 plays what fits
        {{3}, 1, ""},
        {{2, 2}, 2, ""},
        {{2}, 1, "Audio format error: Output channel offset 1 cannot route 2 channels on a 2-channel device."},
        {{2, 2}, 3, "Audio format error: Output channel offset 3 cannot route 2 channels on a 4-channel device."},
        {{2}, -1, "Audio format error: Output channel offset -1 cannot route 2 channels on a 2-channel device."},
        // Beyond the last channel: the pair is checked before the streams are asked.
        {{2}, 2, "Audio format error: Output channel offset 2 cannot route 2 channels on a 2-channel device."},
        // No output channels at all: the output latency cannot be measured, which comes first.
        {{}, 0, "*"},
    };
    for (const auto& c : cases) {
        RouterRig rig;
        DeviceOptions options;
        options.streams = c.streams;
        const auto device = rig.addDevice("dev", options);
        auto config = RouterRig::bus("Bus", device);
        config.deviceChannelOffset = c.offset;
        OutputBus bus(rig.hardware, config, 48000.0, 2);
        const std::string expected = c.error;
        const std::string error = startError(bus, device);
        // The star accepts any message, and the case ends here, so whether the configuration is
        // blamed is not checked for it.
        if (expected == "*") {
            EXPECT_FALSE(error.empty());
            EXPECT_FALSE(bus.isRunning());
            continue;
        }
        EXPECT_EQ(error, expected) << "offset " << c.offset;
        EXPECT_EQ(bus.isRunning(), expected.empty());
        // A layout that cannot carry the pair counts as the configuration's refusal, unlike the
        // hardware faults in the next test.
        EXPECT_EQ(bus.startRefusedByConfiguration(), !expected.empty());
        // A refused start must leave no callback registered on the device; each case has its own
        // rig, so the count starts from 0.
        EXPECT_EQ(rig.hardware.liveIOProcCount(), bus.isRunning() ? 1u : 0u);
    }
}

TEST(OutputBus, StartFailuresReportTheirCause) {
    RouterRig rig;
    DeviceOptions options;
    // Differs from the 48000 capture rate given to the buses below, so the reported device rate
    // shows which of the two was used.
    options.rate = 44100.0;
    const auto device = rig.addDevice("dev", options);

    // A refused EQ fails before any device call: the device rate is never read.
    auto refused = RouterRig::bus("Refused", device);
    refused.userBands = PEQBandText(R"([{"type":"shelf","freq":100}])");
    OutputBus eqBus(rig.hardware, refused, 48000.0, 2);
    EXPECT_EQ(startError(eqBus, device),
              "Audio format error: Invalid EQ: use supported filter bands with finite frequency, Q, and gain.");
    EXPECT_TRUE(eqBus.startRefusedByConfiguration());
    EXPECT_EQ(eqBus.deviceSampleRate(), 48000.0);

    // One bus goes through all the remaining failures, which also shows that a failed start leaves
    // it able to start again.
    OutputBus bus(rig.hardware, RouterRig::bus("Bus", device), 48000.0, 2);
    rig.hardware.injectFault(SimulatedFault::CreateIOProc, audiostatus::kIO);
    EXPECT_EQ(startError(bus, device), "Failed to create audio stream (status: -5)");
    EXPECT_FALSE(bus.startRefusedByConfiguration());
    rig.hardware.clearFaults();
    rig.hardware.injectFault(SimulatedFault::StartDevice, audiostatus::kBusy);
    EXPECT_EQ(startError(bus, device), "Failed to start audio device (status: -16)");
    // The refusal comes when the device is started, and the callback must be gone again
    // afterwards.
    EXPECT_EQ(rig.hardware.liveIOProcCount(), 0u);
    EXPECT_FALSE(bus.isRunning());
    rig.hardware.clearFaults();

    // A device whose rate cannot be read runs at the capture rate.
    rig.hardware.injectFault(SimulatedFault::NominalSampleRate, audiostatus::kIO);
    EXPECT_EQ(startError(bus, device), "");
    EXPECT_EQ(bus.deviceSampleRate(), 48000.0);
    EXPECT_EQ(startError(bus, device), "");  // a running bus returns at once
    bus.stop();
    // Stopping a bus that is already stopped is allowed and changes nothing.
    bus.stop();
    EXPECT_FALSE(bus.isRunning());
}

TEST(OutputBus, RequestedBufferSizesSnapToTheLadder) {
    // The nearest size wins and a tie goes down: 96 is midway between 64 and 128 and gives 64,
    // while 100 is nearer to 128. Requests outside the range take the end sizes, 64 and 1024.
    const std::pair<std::int64_t, std::int64_t> cases[] = {{96, 64}, {192, 128}, {100, 128}, {0, 64}, {4096, 1024}};
    for (const auto& [asked, requested] : cases) {
        RouterRig rig;
        const auto device = rig.addDevice("dev");
        OutputBus bus(rig.hardware, RouterRig::bus("Bus", device), 48000.0, 2);
        ASSERT_EQ(startError(bus, device, 40.0, asked), "");
        EXPECT_EQ(bus.requestedBufferFrames(), requested) << asked;
        EXPECT_EQ(bus.grantedBufferFrames(), requested) << asked;
    }
}

TEST(OutputBus, MinimumLatencyAndPresentationOffsetFollowTheDevice) {
    RouterRig rig;
    DeviceOptions options;
    options.latencyFrames = 24;
    options.safetyOffsetFrames = 16;
    const auto device = rig.addDevice("dev", options);
    OutputBus bus(rig.hardware, RouterRig::bus("Bus", device), 48000.0, 2);
    ASSERT_EQ(startError(bus, device, 40.0, 256), "");
    EXPECT_DOUBLE_EQ(bus.fixedOutputLatencySeconds(), 24.0 / 48000.0);
    // In milliseconds: 0.5 device latency, 11 for two buffers plus the safety offset (528 frames),
    // 2 for 96 frames and 3.5 fixed, together 17.
    EXPECT_NEAR(bus.minimumLatency(), 24.0 / 48000.0 + (2.0 * 256 + 16) / 48000.0 + 96.0 / 48000.0 + 0.0035, 1e-12);
    // The 72 frames are the limiter's look-ahead, 1.5 ms at 48000, so the offset is 2 ms here and
    // falls to 0.5 ms once the limiter is off.
    EXPECT_DOUBLE_EQ(bus.presentationOffsetSeconds(), 24.0 / 48000.0 + 72.0 / 48000.0);
    bus.setLimiter(false, -0.1f);
    EXPECT_DOUBLE_EQ(bus.presentationOffsetSeconds(), 24.0 / 48000.0);
}

TEST(OutputBus, SettingsReachTheirWords) {
    RouterRig rig;
    const auto device = rig.addDevice("dev");
    auto config = RouterRig::bus("Bus", device);
    config.isMuted = true;
    OutputBus bus(rig.hardware, config, 48000.0, 2);
    EXPECT_EQ(bus.outputMuteFlag(), OutputBus::kUserMuteBit);

    // The two mute reasons are separate bits of one word, so lifting one must not unmute a bus
    // that the other still holds silent.
    bus.setMeasurementMuted(true);
    bus.setVolume(-3.0f, false);  // clears the user bit only
    EXPECT_EQ(bus.outputMuteFlag(), OutputBus::kMeasurementMuteBit);
    bus.setVolume(-3.0f, true);
    EXPECT_EQ(bus.outputMuteFlag(), OutputBus::kUserMuteBit | OutputBus::kMeasurementMuteBit);
    bus.setMeasurementMuted(false);
    EXPECT_EQ(bus.outputMuteFlag(), OutputBus::kUserMuteBit);

    bus.setOutputCap(std::nullopt);
    EXPECT_EQ(bus.outputCapLinear(), static_cast<double>(1e30f));
    bus.setOutputCap(-6.0f);
    EXPECT_NEAR(bus.outputCapLinear(), 0.501, 1e-3);
    EXPECT_EQ(bus.config().outputCapDb, -6.0f);

    // An accepted EQ reaches the kept configuration too; nothing else of it changes.
    auto accepted = config;
    accepted.userBands = PEQBandText(R"([{"type":"peaking","freq":1000,"q":1,"gain":-3}])");
    accepted.crossover = CrossoverConfig{CrossoverConfig::FilterType::lowPass, 2000.0f, 4};
    accepted.channelRouting = ChannelRouting::monoSum;
    // Takes over the bands and the crossover but not the routing, which stays stereo. The cap set
    // through its own setter survives as well.
    bus.applyConfig(accepted);
    EXPECT_EQ(bus.config().userBands, accepted.userBands);
    EXPECT_TRUE(bus.config().crossover.has_value());
    EXPECT_EQ(bus.config().channelRouting, ChannelRouting::stereo);
    EXPECT_EQ(bus.config().outputCapDb, -6.0f);

    // A refused A/B state leaves the bypass as it was; a refused EQ leaves the
    // kept configuration's band text as it was.
    auto voicing = config;
    // 30000 Hz lies above half the 48000 rate, 24000, so these bands are refused.
    voicing.userBands = PEQBandText(R"([{"type":"peaking","freq":30000,"q":1,"gain":-3}])");
    bus.applyConfig(voicing);
    // The refused bands are still remembered as the wanted voicing, while the active configuration
    // keeps the accepted ones.
    EXPECT_EQ(bus.voicingConfig().userBands, voicing.userBands);
    EXPECT_EQ(bus.config().userBands, accepted.userBands);
    // Turning the bypass off would need the refused bands, so it is denied; turning it on does not
    // need them and is allowed.
    EXPECT_FALSE(bus.canSetUserVoicingBypassed(false));
    EXPECT_TRUE(bus.canSetUserVoicingBypassed(true));
    EXPECT_FALSE(bus.setUserVoicingBypassed(false));
    EXPECT_FALSE(bus.bypassUserPEQ());
    EXPECT_TRUE(bus.setUserVoicingBypassed(true));
    EXPECT_TRUE(bus.bypassUserPEQ());
}

TEST(OutputBus, SilentButRenderingUntilTheTargetIsAcquired) {
    // Both mute states must behave alike: the bus gets no audio in this test, so it is silent
    // either way, but its callbacks must keep running.
    for (bool muted : {false, true}) {
        RouterRig rig;
        const auto device = rig.addDevice("dev");
        rig.hardware.setRecording(device, 48000, false);
        auto config = RouterRig::bus("Bus", device);
        config.isMuted = muted;
        OutputBus bus(rig.hardware, config, 48000.0, 2);
        ASSERT_EQ(startError(bus, device), "");
        rig.executor.advance(std::chrono::milliseconds(200));

        const auto io = bus.ioDiagnostics();
        EXPECT_GT(io.calls, 0);
        EXPECT_EQ(io.underrunSamples, 0);
        // Each callback accounts for a full buffer, silent or not.
        EXPECT_EQ(io.frames, io.calls * bus.grantedBufferFrames());
        EXPECT_TRUE(bus.rendering());
        EXPECT_TRUE(allZero(rig.hardware.recording(device).samples));
        // Filled with 1.0 beforehand, so the zeros found later must have come from the ring and
        // not from the vector's own initial values.
        std::vector<float> ring(static_cast<std::size_t>(bus.diagnosticRing().availableForReading()), 1.0f);
        ASSERT_FALSE(ring.empty());
        bus.diagnosticRing().read(ring.data(), static_cast<std::int64_t>(ring.size()));
        EXPECT_TRUE(allZero(ring));

        bus.stop();
        EXPECT_FALSE(bus.rendering());
        // Stopping also discards the measured lead, so old figures do not outlive the run.
        EXPECT_EQ(bus.outputLead(), RTMetricWindow::Summary::empty());
    }
}

TEST(OutputBus, DelayIsSafeForAnyValue) {
    RouterRig rig;
    const auto device = rig.addDevice("dev");
    auto config = RouterRig::bus("Bus", device);
    OutputBus bus(rig.hardware, config, 48000.0, 2);
    // Where a unit impulse comes out of the bus's engine.
    auto impulseAt = [&bus] {
        // One frame longer than the largest delay, 48000, so an impulse delayed that far still
        // lands on the last frame.
        std::vector<float> block(48001 * 2, 0.0f);
        block[0] = block[1] = 1.0f;
        // Clears what earlier calls left in the delay, or an old impulse could be found first.
        bus.dsp().reset();
        bus.dsp().process(block.data(), 48001, 2);
        for (std::size_t i = 0; i < block.size(); i += 2)
            if (block[i] > 0.5f) return static_cast<long>(i / 2);
        // No sample above one half was found, which no expected value matches.
        return -1L;
    };
    bus.setDelay(1.0);
    EXPECT_EQ(impulseAt(), 48);
    auto noDelay = config;
    noDelay.delayMs = -5.0;  // absent, 0 or negative leaves the delay alone
    bus.applyConfig(noDelay);
    EXPECT_EQ(impulseAt(), 48);
    // Set directly, zero, negative and NaN values do remove the delay, unlike a negative value in
    // an applied configuration. 2.5 ms is 120 frames, and a huge value stops at one second, 48000.
    const std::pair<double, long> cases[] = {
        {0.0, 0}, {std::nan(""), 0}, {-3.0, 0}, {1e12, 48000}, {2.5, 120},
    };
    for (const auto& [ms, frames] : cases) {
        bus.setDelay(ms);
        EXPECT_EQ(impulseAt(), frames) << ms;
    }
}
