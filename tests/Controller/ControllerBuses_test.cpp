#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "ControllerTestFixture.hpp"
#include "Controller/Api/DspAppStateAPI.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "DSP/DspEngineWrapper.hpp"
#include "Network/Documents/ReadDocuments.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr const char* kEnableRefused = "Stop processing before enabling an output that is not running.";
constexpr const char* kPEQRefused = "Invalid EQ settings; the saved and active filters were retained.";

// Three buses A, B, C on their own stereo devices, and D on a fourth device,
// disabled (so it never has a running output). Every device records its last second.
struct BusesRig : ControllerFixture {
    AudioObjectID a = addDevice("sim:a");
    AudioObjectID b = addDevice("sim:b");
    AudioObjectID c = addDevice("sim:c");
    AudioObjectID d = addDevice("sim:d");
    AudioObjectID eight = addDevice("sim:eight", {.streams = {8}});

    DspAppState& controller() {
        for (AudioObjectID device : {a, b, c, d}) hardware.setRecording(device, 48000, true);
        DspAppState& s = makeController();
        auto disabled = bus("D", "sim:d");
        disabled.isEnabled = false;
        s.outputBusConfigs().set({bus("A", "sim:a"), bus("B", "sim:b"), bus("C", "sim:c"), disabled});
        return s;
    }
    // The controller with A, B and C playing a 1 kHz sine at 0.5.
    DspAppState& running() {
        play(0.5);
        DspAppState& s = controller();
        s.startProcessing();
        EXPECT_TRUE(s.isProcessing().get());
        EXPECT_EQ(s.router().outputBuses().size(), 3u);
        EXPECT_TRUE(runUntilPublished());
        run(0.3);
        return s;
    }

    Uuid id(std::size_t i) const { return state->outputBusConfigs().get()[i].id; }
    const OutputBusConfig& entry(std::size_t i) const { return state->outputBusConfigs().get()[i]; }
    std::shared_ptr<OutputBus> output(std::size_t i) const { return state->router().bus(id(i)); }

    // Peak of the device's last 0.1 s, one channel or all.
    float lastPeak(AudioObjectID device, std::optional<std::uint32_t> channel = std::nullopt) const {
        const auto r = hardware.recording(device);
        const std::size_t from = r.samples.size() - std::min<std::size_t>(r.samples.size(), 4800u * r.channels);
        float p = 0.0f;
        for (std::size_t i = from; i < r.samples.size(); ++i)
            if (!channel || i % r.channels == *channel) p = std::max(p, std::fabs(r.samples[i]));
        return p;
    }
};

// What the running output's engine does to a step on channel 0: the delay in
// samples before it comes out, and the linear gain it comes out with.
struct EngineProbe {
    long delay = -1;
    float gain = 0.0f;
};
EngineProbe probe(OutputBus& bus) {
    const std::uint32_t channels = bus.channels();
    std::vector<float> block(9600u * channels, 1.0f);
    bus.dsp().reset();
    bus.dsp().process(block.data(), 9600, channels);
    EngineProbe result;
    for (std::size_t i = 0; i < block.size(); i += channels)
        if (block[i] != 0.0f) {
            result.delay = static_cast<long>(i / channels);
            break;
        }
    result.gain = block[block.size() - channels];
    return result;
}

float linear(float db) { return std::pow(10.0f, db / 20.0f); }

int notificationsOf(DspAppState& s, const std::function<void()>& change) {
    int count = 0;
    const auto connection = s.outputBusConfigs().changed.connect([&](const auto&) { ++count; });
    change();
    s.outputBusConfigs().changed.disconnect(connection);
    return count;
}

}  // namespace

TEST(ControllerBuses, SoloIsExclusiveAndRemovingTheSoloedBusReleasesTheOthers) {
    BusesRig f;
    DspAppState& s = f.running();
    const Uuid a = f.id(0);
    const Uuid b = f.id(1);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(f.output(i)->outputMuteFlag(), 0) << i;

    s.updateBusSolo(b, true);
    EXPECT_EQ(notificationsOf(s, [&] { s.toggleBusSolo(a); }), 1);
    EXPECT_TRUE(f.entry(0).isSoloed);
    EXPECT_FALSE(f.entry(1).isSoloed);
    EXPECT_EQ(f.output(0)->outputMuteFlag(), 0);
    EXPECT_EQ(f.output(1)->outputMuteFlag(), OutputBus::kUserMuteBit);
    EXPECT_EQ(f.output(2)->outputMuteFlag(), OutputBus::kUserMuteBit);
    f.run(0.3);
    EXPECT_GT(f.lastPeak(f.a), 0.4f);
    EXPECT_EQ(f.lastPeak(f.b), 0.0f);
    EXPECT_EQ(f.lastPeak(f.c), 0.0f);

    // A's own mute still holds while it is soloed; an unknown id changes no solo.
    s.toggleBusMute(a);
    EXPECT_EQ(f.output(0)->outputMuteFlag(), OutputBus::kUserMuteBit);
    s.toggleBusMute(a);
    s.updateBusSolo(Uuid::random(), true);
    EXPECT_TRUE(f.entry(0).isSoloed);

    s.toggleBusSolo(a);  // unsoloing touches no other bus and brings them back
    EXPECT_FALSE(f.entry(0).isSoloed || f.entry(1).isSoloed || f.entry(2).isSoloed);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(f.output(i)->outputMuteFlag(), 0) << i;
    f.run(0.3);
    for (AudioObjectID device : {f.a, f.b, f.c}) EXPECT_GT(f.lastPeak(device), 0.4f) << device;

    // Removing the soloed bus: the others play again, its own output goes silent but keeps running.
    s.updateBusSolo(a, true);
    const auto removedOutput = f.output(0);
    s.removeBus(a);
    ASSERT_EQ(s.outputBusConfigs().get().size(), 3u);
    EXPECT_EQ(f.output(0)->outputMuteFlag(), 0);  // B
    EXPECT_EQ(f.output(1)->outputMuteFlag(), 0);  // C
    EXPECT_EQ(removedOutput->outputMuteFlag(), OutputBus::kUserMuteBit);
    EXPECT_TRUE(removedOutput->isRunning());
    EXPECT_EQ(s.router().outputBuses().size(), 3u);
    f.run(0.3);
    EXPECT_EQ(f.lastPeak(f.a), 0.0f);
    EXPECT_GT(f.lastPeak(f.b), 0.4f);
    EXPECT_GT(f.lastPeak(f.c), 0.4f);
}

TEST(ControllerBuses, EnablingIsRefusedForABusWithoutARunningOutput) {
    BusesRig f;
    DspAppState& s = f.running();
    const Uuid a = f.id(0);
    const Uuid d = f.id(3);

    s.updateBusEnabled(a, false);  // a running bus stays running, silent
    EXPECT_FALSE(f.entry(0).isEnabled);
    EXPECT_TRUE(f.output(0)->isRunning());
    EXPECT_EQ(f.output(0)->outputMuteFlag(), OutputBus::kUserMuteBit);
    f.run(0.3);
    EXPECT_EQ(f.lastPeak(f.a), 0.0f);
    s.updateBusEnabled(a, true);
    EXPECT_EQ(f.output(0)->outputMuteFlag(), 0);
    EXPECT_TRUE(s.canUpdateBusEnabled(a));

    EXPECT_FALSE(s.canUpdateBusEnabled(d));
    EXPECT_FALSE(s.canUpdateBusEnabled(Uuid::random()));
    for (bool value : {true, false}) {
        s.errorMessage().set(std::nullopt);
        EXPECT_EQ(notificationsOf(s, [&] { s.updateBusEnabled(d, value); }), 0);
        EXPECT_EQ(s.errorMessage().get(), std::optional<std::string>(kEnableRefused));
        EXPECT_FALSE(f.entry(3).isEnabled);
    }
    s.errorMessage().set(std::nullopt);
    s.updateBusEnabled(Uuid::random(), true);
    EXPECT_FALSE(s.errorMessage().get().has_value());

    s.stopProcessing();
    EXPECT_TRUE(s.canUpdateBusEnabled(d));
    EXPECT_TRUE(s.canUpdateBusEnabled(Uuid::random()));
    s.updateBusEnabled(d, true);
    EXPECT_TRUE(f.entry(3).isEnabled);
}

TEST(ControllerBuses, LevelCapLimiterDelayAndRoutingReachTheRunningOutput) {
    BusesRig f;
    DspAppState& s = f.running();
    const Uuid a = f.id(0);
    OutputBus& out = *f.output(0);

    // Volume: stored unclamped and sent to the engine in dB; non-finite values change nothing.
    EXPECT_EQ(notificationsOf(s, [&] { s.updateBusVolume(a, -12.0f); }), 1);
    EXPECT_EQ(f.entry(0).volumeDb, -12.0f);
    EXPECT_NEAR(probe(out).gain, linear(-12.0f), 1e-4f);
    for (float bad : {kNaN, kInf, -kInf}) {
        EXPECT_EQ(notificationsOf(s, [&] { s.updateBusVolume(a, bad); }), 0);
        EXPECT_EQ(f.entry(0).volumeDb, -12.0f);
        EXPECT_NEAR(probe(out).gain, linear(-12.0f), 1e-4f);
    }
    s.updateBusVolume(a, 30.0f);
    EXPECT_EQ(f.entry(0).volumeDb, 30.0f);
    s.updateBusVolume(a, 0.0f);

    // Cap: nothing caps at 1e30; a level is 10^(dB/20) in single precision.
    s.updateBusOutputCap(a, -6.0f);
    EXPECT_EQ(f.entry(0).outputCapDb, std::optional<float>(-6.0f));
    EXPECT_EQ(out.config().outputCapDb, std::optional<float>(-6.0f));
    EXPECT_EQ(out.outputCapLinear(), static_cast<double>(std::pow(10.0f, -6.0f / 20.0f)));
    for (float bad : {kNaN, kInf, -kInf}) {
        s.updateBusOutputCap(a, bad);
        EXPECT_EQ(f.entry(0).outputCapDb, std::optional<float>(-6.0f));
        EXPECT_EQ(out.outputCapLinear(), static_cast<double>(std::pow(10.0f, -6.0f / 20.0f)));
    }
    s.updateBusOutputCap(a, -12.0f);  // a ceiling under the programme's peak of 0.5
    f.run(0.3);
    EXPECT_NEAR(f.lastPeak(f.a), linear(-12.0f), 0.01f);
    s.updateBusOutputCap(a, std::nullopt);
    EXPECT_FALSE(f.entry(0).outputCapDb.has_value());
    EXPECT_FALSE(out.config().outputCapDb.has_value());
    EXPECT_EQ(out.outputCapLinear(), static_cast<double>(1.0e30f));

    // Limiter: a given threshold is limited to -24...0; none keeps the stored one, and both are pushed.
    struct LimiterCase {
        bool enabled;
        std::optional<float> threshold;
        float stored;
    };
    const LimiterCase limiterCases[] = {
        {true, -30.0f, -24.0f}, {true, 3.0f, 0.0f}, {true, -6.0f, -6.0f}, {false, std::nullopt, -6.0f},
        {true, kNaN, -6.0f},
    };
    for (const auto& lc : limiterCases) {
        out.setLimiter(!lc.enabled, -1.0f);  // so that a missing push shows
        s.updateBusLimiter(a, lc.enabled, lc.threshold);
        EXPECT_EQ(f.entry(0).limiterEnabled, lc.enabled);
        EXPECT_EQ(f.entry(0).limiterThresholdDb, lc.stored);
        EXPECT_EQ(out.config().limiterEnabled, lc.enabled);
        EXPECT_EQ(out.config().limiterThresholdDb, lc.stored);
        EXPECT_EQ(out.presentationOffsetSeconds() > out.fixedOutputLatencySeconds(), lc.enabled);
    }

    // Delay: limited to 0...100 ms and pushed in samples; non-finite values change nothing.
    struct DelayCase {
        double ms;
        double stored;
        long samples;
    };
    const DelayCase delayCases[] = {
        {2.5, 2.5, 120}, {-5.0, 0.0, 0}, {250.0, 100.0, 4800}, {std::nan(""), 100.0, 4800},
        {std::numeric_limits<double>::infinity(), 100.0, 4800}, {-std::numeric_limits<double>::infinity(), 100.0, 4800},
    };
    for (const auto& dc : delayCases) {
        s.updateBusDelay(a, dc.ms);
        EXPECT_EQ(f.entry(0).delayMs, std::optional<double>(dc.stored)) << dc.ms;
        EXPECT_EQ(probe(out).delay, dc.samples) << dc.ms;
    }

    s.updateBusPolarity(a, true);
    EXPECT_TRUE(f.entry(0).polarityInverted);
    EXPECT_TRUE(out.config().polarityInverted);
    s.updateBusChannelRouting(a, ChannelRouting::leftOnly);
    EXPECT_EQ(f.entry(0).channelRouting, ChannelRouting::leftOnly);
    EXPECT_EQ(out.config().channelRouting, ChannelRouting::leftOnly);
    s.updateBusName(a, "Left");
    EXPECT_EQ(f.entry(0).name, "Left");
    EXPECT_EQ(out.config().name, "A");  // a name is not pushed

    // An unknown id changes nothing.
    const auto before = s.outputBusConfigs().get();
    const Uuid unknown = Uuid::random();
    EXPECT_EQ(notificationsOf(s,
                              [&] {
                                  s.updateBusName(unknown, "x");
                                  s.updateBusVolume(unknown, -3.0f);
                                  s.toggleBusMute(unknown);
                                  s.toggleBusSolo(unknown);
                                  s.updateBusDelay(unknown, 5.0);
                                  s.updateBusCrossover(unknown, std::nullopt);
                                  s.updateBusPolarity(unknown, false);
                                  s.updateBusLimiter(unknown, false, -3.0f);
                                  s.updateBusOutputCap(unknown, -3.0f);
                                  s.updateBusChannelRouting(unknown, ChannelRouting::stereo);
                                  s.removeBus(unknown);
                                  EXPECT_FALSE(s.buses().updateBusPEQ(unknown, PEQText("[]")));
                              }),
              0);
    EXPECT_EQ(s.outputBusConfigs().get(), before);
}

TEST(ControllerBuses, PEQTextIsValidatedAtTheBusRate) {
    const char* high = R"([ {"gain": -3, "q": 1, "freq": 23000, "type": "peaking"} ])";  // stored as written
    {
        BusesRig f;
        DspAppState& s = f.controller();  // never started: 48000 Hz
        s.errorMessage().set(std::nullopt);
        EXPECT_TRUE(s.buses().updateBusPEQ(f.id(0), PEQText(high)));
        EXPECT_EQ(f.entry(0).peqJSON, std::optional<std::string>(high));
        EXPECT_FALSE(s.errorMessage().get().has_value());

        // Bands that pass alone but not after a crossover stage above half the rate.
        auto buses = s.outputBusConfigs().get();
        buses[1].crossover = CrossoverConfig{CrossoverConfig::FilterType::lowPass, 30000.0f, 2};
        s.outputBusConfigs().set(buses);
        EXPECT_FALSE(s.buses().updateBusPEQ(f.id(1), PEQText(R"([{"type":"peaking","freq":1000,"q":1,"gain":-3}])")));
        EXPECT_EQ(s.errorMessage().get(), std::optional<std::string>(kPEQRefused));
        EXPECT_FALSE(f.entry(1).peqJSON.has_value());
    }
    // Running with the capture at 44100 Hz: a bus without a running output validates at that rate.
    BusesRig f;
    f.hardware.setNominalSampleRate(f.systemOutput, 44100.0);
    DspAppState& s = f.running();
    ASSERT_TRUE(s.router().capture().tapStreamFormat().has_value());
    ASSERT_EQ(s.router().capture().tapStreamFormat()->sampleRate, 44100.0);
    EXPECT_FALSE(s.buses().updateBusPEQ(f.id(3), PEQText(high)));
    EXPECT_EQ(s.errorMessage().get(), std::optional<std::string>(kPEQRefused));
    EXPECT_FALSE(f.entry(3).peqJSON.has_value());
    EXPECT_TRUE(s.buses().updateBusPEQ(f.id(3), PEQText(R"([{"type":"peaking","freq":21000,"q":1,"gain":-3}])")));
}

TEST(ControllerBuses, ACrossoverTheEngineRefusesIsStoredAndTheOldFiltersKeepPlaying) {
    BusesRig f;
    DspAppState& s = f.running();
    const Uuid a = f.id(0);
    // A 12 dB cut at the programme's frequency.
    ASSERT_TRUE(s.buses().updateBusPEQ(a, PEQText(R"([{"type":"peaking","freq":1000,"q":1,"gain":-12}])")));
    f.run(0.3);
    const float cut = 0.5f * linear(-12.0f);
    EXPECT_NEAR(f.lastPeak(f.a), cut, 0.02f);

    s.errorMessage().set(std::nullopt);
    const CrossoverConfig tooHigh{CrossoverConfig::FilterType::highPass, 24000.0f, 4};
    s.updateBusCrossover(a, tooHigh);
    EXPECT_EQ(f.entry(0).crossover, std::optional<CrossoverConfig>(tooHigh));
    EXPECT_EQ(s.errorMessage().get(), std::optional<std::string>(DspEngineWrapper::kInvalidEQMessage));
    f.run(0.3);
    EXPECT_NEAR(f.lastPeak(f.a), cut, 0.02f);

    // Volume and mute were pushed with the refused load.
    s.toggleBusMute(a);
    auto buses = s.outputBusConfigs().get();
    buses[0].crossover.reset();
    s.outputBusConfigs().set(buses);  // not pushed
    f.output(0)->setVolume(0.0f, false);
    s.updateBusCrossover(a, tooHigh);
    EXPECT_EQ(f.output(0)->outputMuteFlag(), OutputBus::kUserMuteBit);

    // A valid crossover loads; removing it goes back to the bands alone.
    s.toggleBusMute(a);
    s.errorMessage().set(std::nullopt);
    s.updateBusCrossover(a, CrossoverConfig{CrossoverConfig::FilterType::lowPass, 200.0f, 8});
    EXPECT_FALSE(s.errorMessage().get().has_value());
    f.run(0.3);
    EXPECT_LT(f.lastPeak(f.a), 0.01f);
    s.updateBusCrossover(a, std::nullopt);
    f.run(0.3);
    EXPECT_NEAR(f.lastPeak(f.a), cut, 0.02f);
}

TEST(ControllerBuses, DeviceAndChannelOffsetEditsFollowTheListedDevices) {
    BusesRig f;
    DspAppState& s = f.controller();
    s.deviceManager().refresh();
    const Uuid a = f.id(0);

    struct OffsetCase {
        const char* device;
        std::int64_t offset;
        bool accepted;
    };
    const OffsetCase cases[] = {
        {"sim:a", 0, true},      {"sim:a", 1, false},     {"sim:a", 2, false},     {"sim:eight", 0, true},
        {"sim:eight", 1, true},  {"sim:eight", 5, true},  {"sim:eight", 6, true},  {"sim:eight", 7, false},
        {"sim:eight", 8, false}, {"sim:eight", -1, false},
    };
    for (const auto& oc : cases) {
        ASSERT_TRUE(s.updateBusDevice(a, oc.device));
        EXPECT_EQ(s.updateBusDeviceChannelOffset(a, oc.offset), oc.accepted) << oc.device << " " << oc.offset;
        EXPECT_EQ(f.entry(0).deviceChannelOffset, oc.accepted ? oc.offset : 0) << oc.device << " " << oc.offset;
    }
    EXPECT_FALSE(s.updateBusDeviceChannelOffset(Uuid::random(), 0));

    // A device change takes the UID and number in three writes, resets the offset and keeps the name.
    ASSERT_TRUE(s.updateBusDeviceChannelOffset(a, 4));
    EXPECT_EQ(notificationsOf(s, [&] { EXPECT_TRUE(s.updateBusDevice(a, "sim:b")); }), 3);
    EXPECT_EQ(f.entry(0).deviceUID, "sim:b");
    EXPECT_EQ(f.entry(0).deviceID, f.b);
    EXPECT_EQ(f.entry(0).deviceChannelOffset, 0);
    EXPECT_EQ(f.entry(0).name, "A");

    // Unknown UIDs, and devices added since the list was last refreshed, are refused.
    const auto before = s.outputBusConfigs().get();
    const AudioObjectID late = f.addDevice("sim:late");
    ASSERT_NE(late, 0u);
    EXPECT_FALSE(s.updateBusDevice(a, "sim:nowhere"));
    EXPECT_FALSE(s.updateBusDevice(a, "sim:late"));
    EXPECT_FALSE(s.updateBusDevice(Uuid::random(), "sim:a"));
    EXPECT_EQ(s.outputBusConfigs().get(), before);
    auto buses = s.outputBusConfigs().get();
    buses[0].deviceUID = "sim:late";
    s.outputBusConfigs().set(buses);
    EXPECT_FALSE(s.updateBusDeviceChannelOffset(a, 0));

    // Both are refused while processing runs.
    ASSERT_TRUE(s.updateBusDevice(a, "sim:a"));
    s.startProcessing();
    ASSERT_TRUE(s.isProcessing().get());
    EXPECT_FALSE(s.updateBusDevice(a, "sim:b"));
    EXPECT_FALSE(s.updateBusDeviceChannelOffset(a, 0));
    EXPECT_EQ(f.entry(0).deviceUID, "sim:a");
    EXPECT_EQ(s.deviceLabel(s.deviceManager().devices().front()), s.deviceManager().devices().front().name);
}

TEST(ControllerBuses, AddAndRemoveKeepTheSelectionRules) {
    BusesRig f;
    DspAppState& s = f.makeController();
    s.deviceManager().refresh();
    const auto& devices = s.deviceManager().devices();
    const auto eight = *std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d.uid == "sim:eight"; });

    s.addBus(eight);
    ASSERT_EQ(s.outputBusConfigs().get().size(), 1u);
    const OutputBusConfig& added = f.entry(0);
    EXPECT_EQ(added.name, "sim:eight");
    EXPECT_EQ(added.deviceUID, "sim:eight");
    EXPECT_EQ(added.deviceID, f.eight);
    EXPECT_EQ(added.deviceChannelOffset, 0);
    EXPECT_TRUE(added.isEnabled && added.limiterEnabled);
    EXPECT_FALSE(added.isMuted || added.isSoloed || added.polarityInverted);
    EXPECT_EQ(added.volumeDb, 0.0f);
    EXPECT_EQ(added.limiterThresholdDb, -0.1f);
    EXPECT_FALSE(added.outputCapDb || added.delayMs || added.crossover || added.peqJSON);
    EXPECT_EQ(added.channelRouting, ChannelRouting::stereo);
    EXPECT_EQ(s.selectedBusId().get(), std::optional<Uuid>(f.id(0)));

    s.addBus(eight);  // the same device again: a second bus, the selection kept
    s.addBus(eight);
    ASSERT_EQ(s.outputBusConfigs().get().size(), 3u);
    EXPECT_NE(f.id(0), f.id(1));
    EXPECT_EQ(s.selectedBusId().get(), std::optional<Uuid>(f.id(0)));
    const Uuid first = f.id(0);
    const Uuid second = f.id(1);
    const Uuid third = f.id(2);

    s.removeBus(third);  // unselected: selection kept
    EXPECT_EQ(s.selectedBusId().get(), std::optional<Uuid>(first));
    s.removeBus(first);  // selected: the first remaining
    EXPECT_EQ(s.selectedBusId().get(), std::optional<Uuid>(second));
    s.selectedBusId().set(std::nullopt);
    s.addBus(eight);
    EXPECT_EQ(s.selectedBusId().get(), std::optional<Uuid>(f.id(1)));
    s.selectedBusId().set(std::nullopt);
    s.removeBus(second);  // no selection stays none
    EXPECT_FALSE(s.selectedBusId().get().has_value());
    s.selectedBusId().set(f.id(0));
    s.removeBus(f.id(0));  // the only bus
    EXPECT_TRUE(s.outputBusConfigs().get().empty());
    EXPECT_FALSE(s.selectedBusId().get().has_value());

    // Every entry with the id goes.
    auto copy = f.bus("X", "sim:a");
    s.outputBusConfigs().set({copy, f.bus("Y", "sim:b"), copy});
    s.removeBus(copy.id);
    ASSERT_EQ(s.outputBusConfigs().get().size(), 1u);
    EXPECT_EQ(f.entry(0).name, "Y");
}

TEST(ControllerBuses, FIRLoadsOnlyIntoARunningOutputAndOnlyItsChannel) {
    BusesRig f;
    DspAppState& s = f.running();
    s.loadBusFIR(f.id(3), {0.25f}, 0);  // D has no running output
    s.loadBusFIR(Uuid::random(), {0.25f}, 0);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(f.output(i)->dsp().firFilterCount(), 0u) << i;

    s.loadBusFIR(f.id(1), {0.25f}, 1);
    EXPECT_EQ(f.output(1)->dsp().firFilterCount(), 1u);
    f.run(0.3);
    EXPECT_NEAR(f.lastPeak(f.b, 0), 0.5f, 0.02f);
    EXPECT_NEAR(f.lastPeak(f.b, 1), 0.125f, 0.01f);
    EXPECT_NEAR(f.lastPeak(f.a, 1), 0.5f, 0.02f);
}

TEST(ControllerBuses, ReplacingAFIRPairNeedsAListedRunningBusAndKeepsOtherSources) {
    BusesRig f;
    DspAppState& s = f.controller();
    const Uuid a = f.id(0);
    EXPECT_FALSE(s.runningSampleRate(a).has_value());
    EXPECT_FALSE(s.replaceBusFIR(a, FIRSource::impulseResponseImport, {0.5f}, {0.5f})) << "stopped";

    f.play(0.5);
    s.startProcessing();
    ASSERT_TRUE(f.runUntilPublished());
    EXPECT_EQ(s.runningSampleRate(a), std::optional<double>(48000.0));
    EXPECT_FALSE(s.runningSampleRate(f.id(3)).has_value()) << "disabled: no running output";
    EXPECT_FALSE(s.replaceBusFIR(Uuid::random(), FIRSource::impulseResponseImport, {0.5f}, {0.5f}));
    EXPECT_FALSE(s.replaceBusFIR(f.id(3), FIRSource::impulseResponseImport, {0.5f}, {0.5f}));

    ASSERT_TRUE(s.replaceBusFIR(a, FIRSource::roomCorrection, {0.5f}, {0.5f}));
    ASSERT_TRUE(s.replaceBusFIR(a, FIRSource::impulseResponseImport, {0.5f}, {0.5f}));
    ASSERT_TRUE(s.replaceBusFIR(a, FIRSource::impulseResponseImport, {0.5f}, {1.0f}));
    EXPECT_EQ(f.output(0)->dsp().firFilterCount(), 4u);
    EXPECT_FALSE(s.replaceBusFIR(a, FIRSource::impulseResponseImport, {}, {1.0f})) << "refused";
    EXPECT_EQ(f.output(0)->dsp().firFilterCount(), 4u);
    f.run(0.3);
    EXPECT_NEAR(f.lastPeak(f.a, 0), 0.125f, 0.01f);
    EXPECT_NEAR(f.lastPeak(f.a, 1), 0.25f, 0.01f);

    // A removed bus's output keeps running silenced: still refused, nothing changed.
    std::shared_ptr<OutputBus> removed = f.output(0);
    s.removeBus(a);
    EXPECT_FALSE(s.replaceBusFIR(a, FIRSource::impulseResponseImport, {0.5f}, {0.5f}));
    EXPECT_EQ(removed->dsp().firFilterCount(), 4u);

    s.stopProcessing(true);
    EXPECT_FALSE(s.runningSampleRate(f.id(0)).has_value());
}

TEST(ControllerBuses, AnAppliedCorrectionFilterIsKeptWithTheBusAndLoadsAgainAtEveryBuild) {
    BusesRig f;
    DspAppState& s = f.controller();
    const Uuid a = f.id(0);
    const std::vector<float> taps = {0.5f, 0.0f, 0.0f, 0.0f};
    const auto statusFIR = [&](std::size_t i) {
        const nlohmann::json status = ReadDocuments::build(s.api()).status;
        return status["buses"][i]["correctionFIR"];
    };
    const nlohmann::json shown = {{"source", "Room correction wizard"}, {"taps", 4}, {"sampleRate", 48000.0},
                                  {"playing", true}, {"missing", nullptr}};
    const auto filesKept = [&] {
        std::size_t n = 0;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(f.correctionFiltersDirectory(), ec))
            n += entry.is_regular_file() ? 1u : 0u;
        return n;
    };

    // Stopped: nothing to load it on, nothing kept.
    EXPECT_FALSE(s.applyBusCorrectionFIR(a, "Room correction wizard", taps, 48000.0));
    EXPECT_FALSE(f.entry(0).correctionFIR);
    EXPECT_EQ(filesKept(), 0u);

    f.play(0.5);
    s.startProcessing();
    ASSERT_TRUE(f.runUntilPublished());
    ASSERT_TRUE(s.applyBusCorrectionFIR(a, "Room correction wizard", taps, 48000.0));
    EXPECT_EQ(statusFIR(0), shown);
    EXPECT_EQ(statusFIR(1), nullptr);
    EXPECT_EQ(filesKept(), 1u);
    const auto played = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(s.isProcessing().get());
        EXPECT_EQ(f.output(0)->dsp().firFilterCount(), 2u) << "one per channel";
        f.run(0.3);
        EXPECT_NEAR(f.lastPeak(f.a), 0.25f, 0.01f);
        EXPECT_NEAR(f.lastPeak(f.b), 0.5f, 0.02f);
        EXPECT_EQ(statusFIR(0), shown);
        EXPECT_EQ(s.errorMessage().get(), std::nullopt);
    };
    played("applied");

    s.stopProcessing(true);
    s.startProcessing();
    ASSERT_TRUE(f.runUntilPublished());
    played("after a stop and a start");

    // Saved with a profile, taken off the bus, loaded again with the profile.
    ASSERT_TRUE(s.saveProfile("Room"));
    s.removeBusCorrectionFIR(a);
    EXPECT_FALSE(f.entry(0).correctionFIR);
    EXPECT_EQ(statusFIR(0), nullptr);
    EXPECT_EQ(f.output(0)->dsp().firFilterCount(), 0u);
    f.run(0.3);
    EXPECT_NEAR(f.lastPeak(f.a), 0.5f, 0.02f);
    EXPECT_EQ(filesKept(), 1u) << "the profile still names the file";
    // The removed filter is attached again from its file, playing at once.
    ASSERT_TRUE(s.buses().removedCorrection(a));
    ASSERT_TRUE(s.buses().restoreCorrectionFIR(a));
    EXPECT_FALSE(s.buses().removedCorrection(a));
    played("attached again");
    s.removeBusCorrectionFIR(a);
    s.loadProfile("Room");
    ASSERT_TRUE(f.runUntilPublished());
    played("after the profile was loaded");

    // A second filter replaces the first on the bus; the first one's file stays for the profile.
    ASSERT_TRUE(s.applyBusCorrectionFIR(a, "Room correction wizard", {1.0f, 0.0f}, 48000.0));
    EXPECT_EQ(f.output(0)->dsp().firFilterCount(), 2u);
    EXPECT_EQ(statusFIR(0)["taps"], 2);
    EXPECT_EQ(filesKept(), 2u);

    // Its taps gone: the bus plays without it and says so.
    std::filesystem::remove(f.correctionFiltersDirectory() / f.entry(0).correctionFIR->file);
    s.stopProcessing(true);
    s.startProcessing();
    ASSERT_TRUE(f.runUntilPublished());
    EXPECT_TRUE(s.isProcessing().get());
    EXPECT_EQ(f.output(0)->dsp().firFilterCount(), 0u);
    f.run(0.3);
    EXPECT_NEAR(f.lastPeak(f.a), 0.5f, 0.02f);
    ASSERT_TRUE(s.errorMessage().get());
    EXPECT_TRUE(s.errorMessage().get()->starts_with("The correction filter of A was not loaded: "))
        << *s.errorMessage().get();
    EXPECT_EQ(statusFIR(0)["taps"], 2) << "the bus still names it";
    EXPECT_EQ(statusFIR(0)["playing"], false);
    ASSERT_TRUE(statusFIR(0)["missing"].is_string());
    EXPECT_EQ("The correction filter of A was not loaded: " + statusFIR(0)["missing"].get<std::string>(),
              *s.errorMessage().get());

    // Stopped, it plays nowhere and is not known missing until the next build.
    s.stopProcessing(true);
    EXPECT_EQ(statusFIR(0)["playing"], false);
    s.startProcessing();
    ASSERT_TRUE(f.runUntilPublished());

    // Removed, it cannot be attached again without its file: nothing changes and the message says why.
    s.removeBusCorrectionFIR(a);
    s.errorMessage().set(std::nullopt);
    EXPECT_FALSE(s.buses().restoreCorrectionFIR(a));
    EXPECT_FALSE(f.entry(0).correctionFIR);
    ASSERT_TRUE(s.errorMessage().get());
    EXPECT_TRUE(s.errorMessage().get()->starts_with("The correction filter could not be attached again: "))
        << *s.errorMessage().get();
}

TEST(ControllerBuses, AFIRThatIsNotLoadedIsReportedNeverAsSuccess) {
    BusesRig f;
    DspAppState& s = f.running();
    s.errorMessage().set(std::nullopt);
    // No running output, or no such bus: false, no text.
    EXPECT_FALSE(s.loadBusFIR(f.id(3), {0.25f}, 0));
    EXPECT_FALSE(s.loadBusFIR(Uuid::random(), {0.25f}, 0));
    EXPECT_FALSE(s.errorMessage().get().has_value());
    // The engine refuses (no coefficients, a channel it does not have): false, with the controller's error.
    EXPECT_FALSE(s.loadBusFIR(f.id(1), {}, 0));
    ASSERT_TRUE(s.errorMessage().get().has_value());
    EXPECT_EQ(*s.errorMessage().get(), "The bus's engine refused the FIR filter; the active filters were retained.");
    s.errorMessage().set(std::nullopt);
    EXPECT_FALSE(s.loadBusFIR(f.id(1), {0.25f}, 7));
    EXPECT_TRUE(s.errorMessage().get().has_value());
    EXPECT_EQ(f.output(1)->dsp().firFilterCount(), 0u);
    // Loaded: true, no text.
    s.errorMessage().set(std::nullopt);
    EXPECT_TRUE(s.loadBusFIR(f.id(1), {0.25f}, 1));
    EXPECT_FALSE(s.errorMessage().get().has_value());
    EXPECT_EQ(f.output(1)->dsp().firFilterCount(), 1u);
}

TEST(ControllerBuses, AValidEQEditRestartsABusRefusedForItsEQ) {
    BusesRig f;
    f.play(0.5);
    DspAppState& s = f.controller();
    auto buses = s.outputBusConfigs().get();
    buses[0].peqJSON = PEQText(R"([{"type":"peaking","freq":30000,"q":1,"gain":-3}])");  // no engine takes it
    buses[1].isSoloed = true;
    s.outputBusConfigs().set(buses);
    // C's device refuses to start: a passing failure.
    f.hardware.injectFault(SimulatedFault::StartDevice, audiostatus::kIO, f.c);
    s.startProcessing();
    ASSERT_TRUE(s.isProcessing().get());
    f.hardware.clearFaults();
    ASSERT_EQ(s.router().outputBuses().size(), 1u);
    ASSERT_EQ(s.busErrors().get().size(), 2u);
    EXPECT_EQ(s.router().resolvedDevices().at(f.id(0)), f.a);
    EXPECT_EQ(s.router().resolvedDevices().at(f.id(2)), 0u);

    // An invalid edit retries nothing.
    EXPECT_FALSE(s.buses().updateBusPEQ(f.id(0), PEQText(R"([{"type":"peaking","freq":40000,"q":1,"gain":-3}])")));
    EXPECT_FALSE(f.output(0));

    DspAppStateTestAccess::stallDetectors(s)[f.id(0)].restarted(7, 1.0);
    int busErrorWrites = 0;
    s.busErrors().changed.connect([&](const auto&) { ++busErrorWrites; });
    EXPECT_TRUE(s.buses().updateBusPEQ(f.id(0), PEQText(R"([{"type":"peaking","freq":1000,"q":1,"gain":-3}])")));
    ASSERT_TRUE(f.output(0));
    EXPECT_TRUE(f.output(0)->isRunning());
    EXPECT_EQ(s.router().outputBuses().back(), f.output(0));
    EXPECT_EQ(f.output(0)->outputMuteFlag(), OutputBus::kUserMuteBit);  // B is soloed
    EXPECT_EQ(DspAppStateTestAccess::stallDetectors(s)[f.id(0)].calls(), std::optional<std::int64_t>(0));
    EXPECT_EQ(busErrorWrites, 1);
    ASSERT_EQ(s.busErrors().get().size(), 1u);
    EXPECT_EQ(s.busErrors().get()[0].name, "C");

    // C failed for a passing reason: an EQ edit leaves it to the reconnection.
    EXPECT_TRUE(s.buses().updateBusPEQ(f.id(2), PEQText(R"([{"type":"peaking","freq":1000,"q":1,"gain":-3}])")));
    EXPECT_FALSE(f.output(2));
    EXPECT_EQ(busErrorWrites, 1);

    // The restarted bus plays once unsoloed.
    s.updateBusSolo(f.id(1), false);
    ASSERT_TRUE(f.runUntilPublished());
    f.run(0.3);
    EXPECT_NEAR(f.lastPeak(f.a), 0.5f * linear(-3.0f), 0.03f);
}

TEST(ControllerBuses, ACrossoverEditRestartsARefusedBusToo) {
    BusesRig f;
    DspAppState& s = f.controller();
    auto buses = s.outputBusConfigs().get();
    buses[0].crossover = CrossoverConfig{CrossoverConfig::FilterType::lowPass, 30000.0f, 2};
    s.outputBusConfigs().set(buses);
    s.startProcessing();
    ASSERT_TRUE(s.isProcessing().get());
    ASSERT_FALSE(f.output(0));
    ASSERT_EQ(s.busErrors().get().size(), 1u);
    s.updateBusCrossover(f.id(0), CrossoverConfig{CrossoverConfig::FilterType::lowPass, 3000.0f, 2});
    EXPECT_TRUE(f.output(0));
    EXPECT_TRUE(s.busErrors().get().empty());
}
