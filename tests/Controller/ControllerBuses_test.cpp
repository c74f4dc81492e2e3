/*
 * Edits buses through the controller and checks each result in up to three places: the stored
 * list, the running output's engine or configuration, and the sound recorded by simulated devices.
 * Most tests build a BusesRig, start processing over a 0.5 sine, edit through `buses()`, run the
 * simulation on, and compare peaks with worked-out gains. TestWrite::set writes the list directly
 * and does not push to running outputs, so tests use it to set up states that the editing calls
 * would refuse. Indexes into the rig follow the current list, so ids and outputs needed after a
 * removal are taken beforehand. Error messages are dismissed before a check so that an old one
 * cannot satisfy it.
 */
#include "ControllerTestFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Network/LocalAPIGroups.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Launch/LaunchSequence.hpp"
#include "DSP/DspEngineWrapper.hpp"
#include "Models/LevelRange.hpp"
#include "Network/Documents/ReadDocuments.hpp"
#include "Profiles/Profile.hpp"
#include "Profiles/WorkingSetFile.hpp"
#include "support/TestWrite.hpp"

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
    // Member initializers run in declaration order once the base fixture is built, so these
    // devices are on the simulated hardware before `controller()` can put buses on them.
    AudioObjectID a = addDevice("sim:a");
    AudioObjectID b = addDevice("sim:b");
    AudioObjectID c = addDevice("sim:c");
    AudioObjectID d = addDevice("sim:d");
    // Eight channels in one stream: room for a stereo pair at offsets 0 to 6. It is not among the
    // devices recorded by `controller()`; a test that listens to it turns recording on itself.
    AudioObjectID eight = addDevice("sim:eight", {.streams = {8}});

    // Builds the controller and writes the four buses without starting anything, so a test can
    // still change the list, the devices or the rates before outputs are opened.
    DspAppState& controller() {
        for (AudioObjectID device : {a, b, c, d}) hardware.setRecording(device, 48000, true);
        DspAppState& s = makeController();
        auto disabled = bus("D", "sim:d");
        // Set on the copy before the list is written, so that a start opens three outputs while
        // the list holds four entries; index 3 is therefore the bus without an output in the tests
        // below.
        disabled.isEnabled = false;
        TestWrite::set(s.buses().outputBusConfigs, {bus("A", "sim:a"), bus("B", "sim:b"), bus("C", "sim:c"), disabled});
        return s;
    }
    // The controller with A, B and C playing a 1 kHz sine at 0.5.
    DspAppState& running() {
        play(0.5);
        DspAppState& s = controller();
        s.processing().startProcessing();
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a function that returns a reference.
        EXPECT_TRUE(s.status().isProcessing.get());
        EXPECT_EQ(s.router().outputBuses().size(), 3u);
        EXPECT_TRUE(runUntilPublished());
        // Longer than the 0.1 s that `lastPeak` reads, so the start itself has left the measured
        // window before a test begins. Tests run the same 0.3 after an edit for the same reason.
        run(0.3);
        return s;
    }

    // Returned by value, so an id stays good after the list is edited. The index must be below the
    // list's current size.
    Uuid id(std::size_t i) const { return state->buses().outputBusConfigs.get()[i].id; }
    // A reference into the current list: read it again after an edit instead of keeping it, since
    // adding, removing or replacing entries can move or destroy the element.
    const OutputBusConfig& entry(std::size_t i) const { return state->buses().outputBusConfigs.get()[i]; }
    // Goes from index to id to output, so the same index can mean another bus after a removal:
    // once A is removed, `output(0)` is B's. Null for a bus without a running output.
    std::shared_ptr<OutputBus> output(std::size_t i) const { return state->router().bus(id(i)); }

    // Peak of the device's last 0.1 s, one channel or all.
    float lastPeak(AudioObjectID device, std::optional<std::uint32_t> channel = std::nullopt) const {
        const auto r = hardware.recording(device);
        // Samples are interleaved, so 0.1 s at 48000 Hz is 4800 frames times the channel count. A
        // full stereo recording of 96000 samples starts at 96000 - 9600 = 86400. The minimum keeps
        // the unsigned subtraction from wrapping when less has been recorded.
        const std::size_t from = r.samples.size() - std::min<std::size_t>(r.samples.size(), 4800u * r.channels);
        float p = 0.0f;
        // The index counts from the start of the recording, not from `from`, so its remainder by
        // the channel count is the channel. An empty recording, or a channel the device does not
        // have, gives 0.
        for (std::size_t i = from; i < r.samples.size(); ++i)
            if (!channel || i % r.channels == *channel) p = std::max(p, std::fabs(r.samples[i]));
        return p;
    }
};

// What the running output's engine does to a step on channel 0: the delay in
// samples before it comes out, and the linear gain it comes out with.
struct EngineProbe {
    // Stays -1 if nothing but silence comes out within the probed block.
    long delay = -1;
    float gain = 0.0f;
};
// Runs a block of ones through the output's own engine in place, outside the simulated device. It
// measures the engine as it is set at that moment, without the programme, and disturbs its
// history, so recordings should be taken from audio run afterwards.
EngineProbe probe(OutputBus& bus) {
    const std::uint32_t channels = bus.channels();
    // 9600 frames are twice the longest delay of 4800 samples, so even at 100 ms the second half
    // of the block holds the delayed step.
    std::vector<float> block(9600u * channels, 1.0f);
    // Clears what the engine still holds from earlier audio; a leftover sample would otherwise
    // come out first and be taken for the start of the step.
    bus.dsp().reset();
    bus.dsp().process(block.data(), 9600, channels);
    EngineProbe result;
    // Steps over frames and looks at channel 0 only. In stereo a first non-zero sample at index
    // 240 is frame 120, which is a delay of 2.5 ms at 48000 Hz.
    for (std::size_t i = 0; i < block.size(); i += channels)
        if (block[i] != 0.0f) {
            result.delay = static_cast<long>(i / channels);
            break;
        }
    // Channel 0 of the last frame, index 19198 of 19200 in stereo. The input is 1, so the settled
    // output is the gain itself.
    result.gain = block[block.size() - channels];
    return result;
}

// Amplitude, not power: -12 dB gives about 0.251, -6 dB about 0.501 and -3 dB about 0.708.
float linear(float db) { return std::pow(10.0f, db / 20.0f); }

// Counts how often the bus list announces a change while `change` runs. One edit may announce
// several times, and 0 shows that the list was not announced at all, which comparing values before
// and after would not.
int notificationsOf(DspAppState& s, const std::function<void()>& change) {
    int count = 0;
    auto connection = s.buses().outputBusConfigs.changed.connect([&](const auto&) { ++count; });
    change();
    // The slot refers to the local `count`, so it must be gone before this function returns; a
    // later notification would write to a dead variable.
    connection.disconnect();
    return count;
}

}  // namespace

// Follows solo both in the outputs' mute flags, which must be right as soon as the call returns,
// and in the recordings, which show that the flag is obeyed. The loops stop at 3 because D has no
// output to ask.
TEST(ControllerBuses, SoloIsExclusiveAndRemovingTheSoloedBusReleasesTheOthers) {
    BusesRig f;
    DspAppState& s = f.running();
    const Uuid a = f.id(0);
    const Uuid b = f.id(1);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(f.output(i)->outputMuteFlag(), 0) << i;

    // B is soloed first so that soloing A has something to release. The single notification
    // counted next shows that both entries change in one write, so no listener sees A and B soloed
    // together.
    s.buses().updateBusSolo(b, true);
    EXPECT_EQ(notificationsOf(s, [&] { s.buses().toggleBusSolo(a); }), 1);
    EXPECT_TRUE(f.entry(0).isSoloed);
    EXPECT_FALSE(f.entry(1).isSoloed);
    EXPECT_EQ(f.output(0)->outputMuteFlag(), 0);
    EXPECT_EQ(f.output(1)->outputMuteFlag(), OutputBus::kUserMuteBit);
    EXPECT_EQ(f.output(2)->outputMuteFlag(), OutputBus::kUserMuteBit);
    f.run(0.3);
    // The programme peaks at 0.5, so 0.4 leaves room for the sampling of the peak. Silence is
    // compared with exactly 0, since a muted output must deliver zeros and not just a low level.
    EXPECT_GT(f.lastPeak(f.a), 0.4f);
    EXPECT_EQ(f.lastPeak(f.b), 0.0f);
    EXPECT_EQ(f.lastPeak(f.c), 0.0f);

    // A's own mute still holds while it is soloed; an unknown id changes no solo.
    s.buses().toggleBusMute(a);
    EXPECT_EQ(f.output(0)->outputMuteFlag(), OutputBus::kUserMuteBit);
    s.buses().toggleBusMute(a);
    // Solo is exclusive, so a call that released the other buses before looking up the id would
    // drop A's solo here.
    s.buses().updateBusSolo(Uuid::random(), true);
    EXPECT_TRUE(f.entry(0).isSoloed);

    s.buses().toggleBusSolo(a);  // unsoloing touches no other bus and brings them back
    EXPECT_FALSE(f.entry(0).isSoloed || f.entry(1).isSoloed || f.entry(2).isSoloed);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(f.output(i)->outputMuteFlag(), 0) << i;
    f.run(0.3);
    for (AudioObjectID device : {f.a, f.b, f.c}) EXPECT_GT(f.lastPeak(device), 0.4f) << device;

    // Removing the soloed bus: the others play again, its own output goes silent but keeps running.
    s.buses().updateBusSolo(a, true);
    // Held before the removal, because A's id leaves the list and `output(0)` then finds B.
    const auto removedOutput = f.output(0);
    s.buses().removeBus(a);
    // B, C and D remain in the list.
    ASSERT_EQ(s.buses().outputBusConfigs.get().size(), 3u);
    EXPECT_EQ(f.output(0)->outputMuteFlag(), 0);  // B
    EXPECT_EQ(f.output(1)->outputMuteFlag(), 0);  // C
    EXPECT_EQ(removedOutput->outputMuteFlag(), OutputBus::kUserMuteBit);
    EXPECT_TRUE(removedOutput->isRunning());
    // Still three, but not the same three as in the list: A's silenced output, B's and C's. D is
    // listed without an output.
    EXPECT_EQ(s.router().outputBuses().size(), 3u);
    f.run(0.3);
    EXPECT_EQ(f.lastPeak(f.a), 0.0f);
    EXPECT_GT(f.lastPeak(f.b), 0.4f);
    EXPECT_GT(f.lastPeak(f.c), 0.4f);
}

// Separates the two kinds of disabled bus while processing runs: A was started and can be silenced
// and brought back through its mute flag, whereas D was disabled at the start and has no output to
// unmute. D can be enabled only after a stop.
TEST(ControllerBuses, EnablingIsRefusedForABusWithoutARunningOutput) {
    BusesRig f;
    DspAppState& s = f.running();
    const Uuid a = f.id(0);
    const Uuid d = f.id(3);

    s.buses().updateBusEnabled(a, false);  // a running bus stays running, silent
    EXPECT_FALSE(f.entry(0).isEnabled);
    EXPECT_TRUE(f.output(0)->isRunning());
    EXPECT_EQ(f.output(0)->outputMuteFlag(), OutputBus::kUserMuteBit);
    f.run(0.3);
    EXPECT_EQ(f.lastPeak(f.a), 0.0f);
    s.buses().updateBusEnabled(a, true);
    EXPECT_EQ(f.output(0)->outputMuteFlag(), 0);
    EXPECT_TRUE(s.buses().canUpdateBusEnabled(a));

    EXPECT_FALSE(s.buses().canUpdateBusEnabled(d));
    EXPECT_FALSE(s.buses().canUpdateBusEnabled(Uuid::random()));
    // Refused for both values: even writing the false that D already holds reports the error, so
    // the refusal does not depend on whether the value would change.
    for (bool value : {true, false}) {
        s.status().dismissError();
        EXPECT_EQ(notificationsOf(s, [&] { s.buses().updateBusEnabled(d, value); }), 0);
        EXPECT_EQ(s.status().errorMessage.get(), std::optional<std::string>(kEnableRefused));
        EXPECT_FALSE(f.entry(3).isEnabled);
    }
    s.status().dismissError();
    // An unknown id is ignored without a message, although `canUpdateBusEnabled` says false for it
    // as it does for D.
    s.buses().updateBusEnabled(Uuid::random(), true);
    EXPECT_FALSE(s.status().errorMessage.get().has_value());

    s.processing().stopProcessing(true);
    EXPECT_TRUE(s.buses().canUpdateBusEnabled(d));
    // While stopped the answer is true even for an id that is not listed: it tells whether the
    // running session stands in the way, not whether the bus exists.
    EXPECT_TRUE(s.buses().canUpdateBusEnabled(Uuid::random()));
    s.buses().updateBusEnabled(d, true);
    EXPECT_TRUE(f.entry(3).isEnabled);
}

// Checks each setting twice, in the stored entry and in the output that is already playing,
// because an edit that was only stored would not be heard until the next start.
TEST(ControllerBuses, LevelCapLimiterDelayAndRoutingReachTheRunningOutput) {
    BusesRig f;
    DspAppState& s = f.running();
    const Uuid a = f.id(0);
    // The temporary pointer ends with this line, but the router keeps the output for as long as
    // the session lasts. Nothing below stops processing or removes A, so the reference holds to
    // the end of the test.
    OutputBus& out = *f.output(0);

    // Volume: bounded, stored and sent to the engine in dB; non-finite values change nothing.
    EXPECT_EQ(notificationsOf(s, [&] { s.buses().updateBusVolume(a, -12.0f); }), 1);
    EXPECT_EQ(f.entry(0).volumeDb, -12.0f);
    EXPECT_NEAR(probe(out).gain, linear(-12.0f), 1e-4f);
    for (float bad : {kNaN, kInf, -kInf}) {
        EXPECT_EQ(notificationsOf(s, [&] { s.buses().updateBusVolume(a, bad); }), 0);
        EXPECT_EQ(f.entry(0).volumeDb, -12.0f);
        EXPECT_NEAR(probe(out).gain, linear(-12.0f), 1e-4f);
    }
    // Back to 0 dB, so that the cap checks that follow meet the programme at its full 0.5.
    s.buses().updateBusVolume(a, 0.0f);

    // Cap: nothing caps at 1e30; a level is 10^(dB/20) in single precision.
    s.buses().updateBusOutputCap(a, -6.0f);
    EXPECT_EQ(f.entry(0).outputCapDb, std::optional<float>(-6.0f));
    EXPECT_EQ(out.config().outputCapDb, std::optional<float>(-6.0f));
    // Compared exactly, so the expected value is worked out in single precision and only then
    // widened; 10^(-0.3) computed in double precision would differ in the low digits.
    EXPECT_EQ(out.outputCapLinear(), static_cast<double>(std::pow(10.0f, -6.0f / 20.0f)));
    for (float bad : {kNaN, kInf, -kInf}) {
        s.buses().updateBusOutputCap(a, bad);
        EXPECT_EQ(f.entry(0).outputCapDb, std::optional<float>(-6.0f));
        EXPECT_EQ(out.outputCapLinear(), static_cast<double>(std::pow(10.0f, -6.0f / 20.0f)));
    }
    s.buses().updateBusOutputCap(a, -12.0f);  // a ceiling under the programme's peak of 0.5
    f.run(0.3);
    // The earlier cap of -6 dB is 0.501, just above the programme's 0.5, and could not be heard.
    // -12 dB is 0.251 and must hold the peak down to that.
    EXPECT_NEAR(f.lastPeak(f.a), linear(-12.0f), 0.01f);
    s.buses().updateBusOutputCap(a, std::nullopt);
    EXPECT_FALSE(f.entry(0).outputCapDb.has_value());
    EXPECT_FALSE(out.config().outputCapDb.has_value());
    // The float nearest to 1e30 is not the double nearest to it, so the constant is widened from
    // float to match exactly.
    EXPECT_EQ(out.outputCapLinear(), static_cast<double>(1.0e30f));

    // Limiter: a given threshold is limited to -24...0; none keeps the stored one, and both are pushed.
    struct LimiterCase {
        bool enabled;
        std::optional<float> threshold;
        float stored;
    };
    // The rows depend on their order, since each starts from the threshold left by the one before.
    // -30 is raised to -24 and 3 lowered to 0; then -6 is stored, and the last two rows, without a
    // threshold and with NaN, must both keep that -6 while still applying their on or off.
    const LimiterCase limiterCases[] = {
        {true, -30.0f, -24.0f}, {true, 3.0f, 0.0f}, {true, -6.0f, -6.0f}, {false, std::nullopt, -6.0f},
        {true, kNaN, -6.0f},
    };
    for (const auto& lc : limiterCases) {
        out.setLimiter(!lc.enabled, -1.0f);  // so that a missing push shows
        s.buses().updateBusLimiter(a, lc.enabled, lc.threshold);
        EXPECT_EQ(f.entry(0).limiterEnabled, lc.enabled);
        EXPECT_EQ(f.entry(0).limiterThresholdDb, lc.stored);
        EXPECT_EQ(out.config().limiterEnabled, lc.enabled);
        EXPECT_EQ(out.config().limiterThresholdDb, lc.stored);
        // Asks for more than the copied configuration: the presentation offset exceeds the fixed
        // latency exactly when the limiter is on, so the switch has taken effect in the output's
        // timing.
        EXPECT_EQ(out.presentationOffsetSeconds() > out.fixedOutputLatencySeconds(), lc.enabled);
    }

    // Delay: limited to 0...100 ms and pushed in samples; non-finite values change nothing.
    struct DelayCase {
        double ms;
        double stored;
        long samples;
    };
    // At 48000 Hz a millisecond is 48 samples: 2.5 ms is 120, and 250 ms is limited to 100 ms, or
    // 4800. The non-finite rows come last so that they must keep the 100 ms before them; limiting
    // minus infinity to the range would give 0 instead.
    const DelayCase delayCases[] = {
        {2.5, 2.5, 120}, {-5.0, 0.0, 0}, {250.0, 100.0, 4800}, {std::nan(""), 100.0, 4800},
        {std::numeric_limits<double>::infinity(), 100.0, 4800}, {-std::numeric_limits<double>::infinity(), 100.0, 4800},
    };
    for (const auto& dc : delayCases) {
        s.buses().updateBusDelay(a, dc.ms);
        EXPECT_EQ(f.entry(0).delayMs, std::optional<double>(dc.stored)) << dc.ms;
        // The limiter is still on from the last limiter row, yet a delay of 0 must measure 0
        // samples: the probe sees the bus delay alone.
        EXPECT_EQ(probe(out).delay, dc.samples) << dc.ms;
    }

    s.buses().updateBusPolarity(a, true);
    EXPECT_TRUE(f.entry(0).polarityInverted);
    EXPECT_TRUE(out.config().polarityInverted);
    s.buses().updateBusChannelRouting(a, ChannelRouting::leftOnly);
    EXPECT_EQ(f.entry(0).channelRouting, ChannelRouting::leftOnly);
    EXPECT_EQ(out.config().channelRouting, ChannelRouting::leftOnly);
    // The device stream carries the bus's name, and a rename follows it at once; the running
    // output's configuration keeps the name it was built with.
    EXPECT_EQ(f.hardware.streamNames(f.a), std::vector<std::string>{"A"});
    s.buses().updateBusName(a, "Left");
    EXPECT_EQ(f.entry(0).name, "Left");
    EXPECT_EQ(out.config().name, "A");
    EXPECT_EQ(f.hardware.streamNames(f.a), std::vector<std::string>{"Left"});

    // An unknown id changes nothing.
    const auto before = s.buses().outputBusConfigs.get();
    const Uuid unknown = Uuid::random();
    // One counter spans all the calls, so a single stray write by one of them fails the check. The
    // list is compared as well, in case something changed without a notification.
    EXPECT_EQ(notificationsOf(s,
                              [&] {
                                  s.buses().updateBusName(unknown, "x");
                                  s.buses().updateBusVolume(unknown, -3.0f);
                                  s.buses().toggleBusMute(unknown);
                                  s.buses().toggleBusSolo(unknown);
                                  s.buses().updateBusDelay(unknown, 5.0);
                                  s.buses().updateBusCrossover(unknown, std::nullopt);
                                  s.buses().updateBusPolarity(unknown, false);
                                  s.buses().updateBusLimiter(unknown, false, -3.0f);
                                  s.buses().updateBusOutputCap(unknown, -3.0f);
                                  s.buses().updateBusChannelRouting(unknown, ChannelRouting::stereo);
                                  s.buses().removeBus(unknown);
                                  EXPECT_FALSE(s.buses().updateBusPEQ(unknown, PEQBandText("[]")));
                              }),
              0);
    EXPECT_EQ(s.buses().outputBusConfigs.get(), before);
}

// Every operation that sets a level, a cap, a threshold or a delay bounds it to the control API's
// range, whoever calls it; the running output gets the bounded value.
TEST(ControllerBuses, EveryLevelOperationBoundsItsValueToTheAPIRange) {
    // One operation with its range and two readers. `set` gets the value that is out of range,
    // `stored` reads what the controller kept, and `playing`, where there is one, reads the same
    // quantity back from the running session.
    struct Case {
        const char* name;
        LevelRange range;
        std::function<void(DspAppState&, const Uuid&, double)> set;
        std::function<double(BusesRig&)> stored;
        std::function<double(BusesRig&)> playing;  // what the running output holds
    };
    // The system volume arrives as a linear gain, so the dB value is converted on the way in: -20
    // dB becomes 0.1. The controller has to convert it back before it can bound it.
    const auto fromVolume = [](double volumeDb) { return std::pow(10.0, volumeDb / 20.0); };
    // Readers return dB, or ms for the delay, whatever the engine holds: a master gain of 0.1
    // reads as 20 * log10(0.1) = -20. The system volume and the delay have no `playing` reader;
    // the delay in samples is probed in the test above.
    const Case cases[] = {
        {"master", levellimits::kVolumeDb,
         [](DspAppState& s, const Uuid&, double v) { s.master().setMasterVolume(static_cast<float>(v)); },
         [](BusesRig& f) { return static_cast<double>(f.state->master().masterVolumeDb.get()); },
         [](BusesRig& f) { return static_cast<double>(20.0f * std::log10(static_cast<float>(f.state->router().masterGain()))); }},
        {"master ramp", levellimits::kVolumeDb,
         [](DspAppState& s, const Uuid&, double v) { s.master().rampMasterVolume(static_cast<float>(v), 0.1); },
         [](BusesRig& f) { return static_cast<double>(f.state->master().masterVolumeDb.get()); },
         [](BusesRig& f) { return static_cast<double>(20.0f * std::log10(static_cast<float>(f.state->router().masterGain()))); }},
        {"system volume", levellimits::kVolumeDb,
         [&](DspAppState& s, const Uuid&, double v) { s.master().handleSystemVolumeChange(static_cast<float>(fromVolume(v))); },
         [](BusesRig& f) { return static_cast<double>(f.state->master().masterVolumeDb.get()); }, nullptr},
        {"bus level", levellimits::kVolumeDb,
         [](DspAppState& s, const Uuid& id, double v) { s.buses().updateBusVolume(id, static_cast<float>(v)); },
         [](BusesRig& f) { return static_cast<double>(f.entry(0).volumeDb); },
         [](BusesRig& f) { return 20.0 * std::log10(static_cast<double>(probe(*f.output(0)).gain)); }},
        {"bus cap", levellimits::kOutputCapDb,
         [](DspAppState& s, const Uuid& id, double v) { s.buses().updateBusOutputCap(id, static_cast<float>(v)); },
         [](BusesRig& f) { return static_cast<double>(f.entry(0).outputCapDb.value_or(kNaN)); },
         [](BusesRig& f) { return static_cast<double>(f.output(0)->config().outputCapDb.value_or(kNaN)); }},
        {"bus threshold", levellimits::kLimiterThresholdDb,
         [](DspAppState& s, const Uuid& id, double v) { s.buses().updateBusLimiter(id, true, static_cast<float>(v)); },
         [](BusesRig& f) { return static_cast<double>(f.entry(0).limiterThresholdDb); },
         [](BusesRig& f) { return static_cast<double>(f.output(0)->config().limiterThresholdDb); }},
        {"bus delay", levellimits::kDelayMs, [](DspAppState& s, const Uuid& id, double v) { s.buses().updateBusDelay(id, v); },
         [](BusesRig& f) { return f.entry(0).delayMs.value_or(std::nan("")); }, nullptr},
    };
    for (const Case& c : cases) {
        // Asks 48 beyond each end and expects the end itself. For the delay, 0 to 100 ms, that
        // means asking for 148 and for -48; for the threshold, -24 to 0 dB, 48 and -72.
        for (const auto& [asked, bounded] : {std::pair{c.range.high + 48.0, c.range.high}, std::pair{c.range.low - 48.0, c.range.low}}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(asked));
            // A new rig for each value, so a bound that is already in place from the previous
            // value cannot hide an edit that did nothing.
            BusesRig f;
            DspAppState& s = f.running();
            c.set(s, f.id(0), asked);
            // The ramped master change takes 0.1, so the gain has reached its target before it is
            // read.
            f.run(0.3);
            EXPECT_NEAR(c.stored(f), bounded, 1e-4);
            if (c.playing) {
                // A wider tolerance than for the stored value, because the master and bus levels
                // pass through a single-precision gain and back through a logarithm.
                EXPECT_NEAR(c.playing(f), bounded, 1e-3);
            }
        }
    }
}

// A filter must lie below half the sample rate, so the same text can be valid at one rate and not
// at another. 23000 Hz lies under the 24000 of a 48000 Hz bus and over the 22050 of a 44100 Hz
// one.
TEST(ControllerBuses, PEQTextIsValidatedAtTheBusRate) {
    const char* high = R"([ {"gain": -3, "q": 1, "freq": 23000, "type": "peaking"} ])";  // stored as written
    {
        BusesRig f;
        DspAppState& s = f.controller();  // never started: 48000 Hz
        s.status().dismissError();
        EXPECT_TRUE(s.buses().updateBusPEQ(f.id(0), PEQBandText(high)));
        // Compared as text: the unusual key order and spacing would be lost if the bands were
        // parsed and written out again instead of being kept as given.
        EXPECT_EQ(f.entry(0).userBands, std::optional<std::string>(high));
        EXPECT_FALSE(s.status().errorMessage.get().has_value());

        // Bands that pass alone but not after a crossover stage above half the rate.
        auto buses = s.buses().outputBusConfigs.get();
        // Written directly and not through the editing call, to get a stored 30000 Hz stage that
        // no engine at 48000 Hz accepts. The valid 1000 Hz band is then refused because the bus's
        // whole chain is checked, not the new bands alone.
        buses[1].crossover = CrossoverConfig{CrossoverConfig::FilterType::lowPass, 30000.0f, 2};
        TestWrite::set(s.buses().outputBusConfigs, buses);
        EXPECT_FALSE(s.buses().updateBusPEQ(f.id(1), PEQBandText(R"([{"type":"peaking","freq":1000,"q":1,"gain":-3}])")));
        EXPECT_EQ(s.status().errorMessage.get(), std::optional<std::string>(kPEQRefused));
        EXPECT_FALSE(f.entry(1).userBands.has_value());
    }
    // Running with the capture at 44100 Hz: a bus without a running output validates at that rate.
    BusesRig f;
    // Must come before the start: the capture takes the system output's rate, and the two ASSERTs
    // below make sure it did before anything is concluded from it.
    f.hardware.setNominalSampleRate(f.systemOutput, 44100.0);
    DspAppState& s = f.running();
    ASSERT_TRUE(s.router().capture().tapStreamFormat().has_value());
    ASSERT_EQ(s.router().capture().tapStreamFormat()->sampleRate, 44100.0);
    // D is disabled and has no engine whose rate could be asked, so the capture's rate decides.
    // 23000 Hz is over 22050 and refused; 21000 Hz, tried last, is under it and accepted.
    EXPECT_FALSE(s.buses().updateBusPEQ(f.id(3), PEQBandText(high)));
    EXPECT_EQ(s.status().errorMessage.get(), std::optional<std::string>(kPEQRefused));
    EXPECT_FALSE(f.entry(3).userBands.has_value());
    EXPECT_TRUE(s.buses().updateBusPEQ(f.id(3), PEQBandText(R"([{"type":"peaking","freq":21000,"q":1,"gain":-3}])")));
}

// A crossover edit differs from an EQ edit when the engine refuses it: the EQ text is dropped,
// while the crossover is stored and reported, and the filters that were loaded go on playing.
TEST(ControllerBuses, ACrossoverTheEngineRefusesIsStoredAndTheOldFiltersKeepPlaying) {
    BusesRig f;
    DspAppState& s = f.running();
    const Uuid a = f.id(0);
    // A 12 dB cut at the programme's frequency.
    ASSERT_TRUE(s.buses().updateBusPEQ(a, PEQBandText(R"([{"type":"peaking","freq":1000,"q":1,"gain":-12}])")));
    f.run(0.3);
    // 0.5 * 0.251, about 0.126. This level is far enough from both 0.5 and 0 to tell the old
    // filters from no filters and from silence.
    const float cut = 0.5f * linear(-12.0f);
    EXPECT_NEAR(f.lastPeak(f.a), cut, 0.02f);

    s.status().dismissError();
    // 24000 Hz is exactly half of the output's 48000 Hz rate, and the limit itself is already
    // refused.
    const CrossoverConfig tooHigh{CrossoverConfig::FilterType::highPass, 24000.0f, 4};
    s.buses().updateBusCrossover(a, tooHigh);
    EXPECT_EQ(f.entry(0).crossover, std::optional<CrossoverConfig>(tooHigh));
    EXPECT_EQ(s.status().errorMessage.get(), std::optional<std::string>(DspEngineWrapper::kInvalidEQMessage));
    f.run(0.3);
    EXPECT_NEAR(f.lastPeak(f.a), cut, 0.02f);

    // Volume and mute were pushed with the refused load.
    s.buses().toggleBusMute(a);
    auto buses = s.buses().outputBusConfigs.get();
    // Takes the crossover out of the stored entry so that setting the same one again is a change
    // of value.
    buses[0].crossover.reset();
    TestWrite::set(s.buses().outputBusConfigs, buses);  // not pushed
    // Puts the running output out of step with the stored mute. If the flag is set again after the
    // refused load, the call must have pushed it, since nothing else did.
    f.output(0)->setVolume(0.0f, false);
    s.buses().updateBusCrossover(a, tooHigh);
    EXPECT_EQ(f.output(0)->outputMuteFlag(), OutputBus::kUserMuteBit);

    // A valid crossover loads; removing it goes back to the bands alone.
    s.buses().toggleBusMute(a);
    s.status().dismissError();
    s.buses().updateBusCrossover(a, CrossoverConfig{CrossoverConfig::FilterType::lowPass, 200.0f, 8});
    EXPECT_FALSE(s.status().errorMessage.get().has_value());
    f.run(0.3);
    // The programme is at 1 kHz, well above a 200 Hz low pass, so almost nothing may be left.
    // Removing the crossover must then bring back the 0.126 of the EQ cut and not the full 0.5.
    EXPECT_LT(f.lastPeak(f.a), 0.01f);
    s.buses().updateBusCrossover(a, std::nullopt);
    f.run(0.3);
    EXPECT_NEAR(f.lastPeak(f.a), cut, 0.02f);
}

TEST(ControllerBuses, DeviceAndChannelOffsetEditsFollowTheListedDevices) {
    BusesRig f;
    DspAppState& s = f.controller();
    // Device and offset edits look a device up in the manager's list, not on the hardware, so the
    // list has to be filled before the first edit.
    s.deviceManager().refresh();
    const Uuid a = f.id(0);

    struct OffsetCase {
        const char* device;
        std::int64_t offset;
        bool accepted;
    };
    // A bus needs two neighbouring channels, so the highest offset is the channel count minus 2: 0
    // on a stereo device and 6 on the one with eight. At 7 only one channel would be left.
    const OffsetCase cases[] = {
        {"sim:a", 0, true},      {"sim:a", 1, false},     {"sim:a", 2, false},     {"sim:eight", 0, true},
        {"sim:eight", 1, true},  {"sim:eight", 5, true},  {"sim:eight", 6, true},  {"sim:eight", 7, false},
        {"sim:eight", 8, false}, {"sim:eight", -1, false},
    };
    for (const auto& oc : cases) {
        // Selecting the device sets the offset to 0 even when the bus is already on it. That is
        // why a refused row expects 0: after 6 was accepted, the row with 7 selects sim:eight
        // again, is refused, and finds 0.
        ASSERT_TRUE(s.buses().updateBusDevice(a, oc.device));
        EXPECT_EQ(s.buses().updateBusDeviceChannelOffset(a, oc.offset), oc.accepted) << oc.device << " " << oc.offset;
        EXPECT_EQ(f.entry(0).deviceChannelOffset, oc.accepted ? oc.offset : 0) << oc.device << " " << oc.offset;
    }
    EXPECT_FALSE(s.buses().updateBusDeviceChannelOffset(Uuid::random(), 0));

    // A device change takes the UID and number in three writes, resets the offset and keeps the name.
    ASSERT_TRUE(s.buses().updateBusDeviceChannelOffset(a, 4));
    EXPECT_EQ(notificationsOf(s, [&] { EXPECT_TRUE(s.buses().updateBusDevice(a, "sim:b")); }), 3);
    EXPECT_EQ(f.entry(0).deviceUID, "sim:b");
    EXPECT_EQ(f.entry(0).deviceID, f.b);
    EXPECT_EQ(f.entry(0).deviceChannelOffset, 0);
    EXPECT_EQ(f.entry(0).name, "A");

    // Unknown UIDs, and devices added since the list was last refreshed, are refused.
    const auto before = s.buses().outputBusConfigs.get();
    // Exists on the hardware, but the list is deliberately not refreshed afterwards, so the
    // controller must treat it like an unknown device.
    const AudioObjectID late = f.addDevice("sim:late");
    ASSERT_NE(late, 0u);
    EXPECT_FALSE(s.buses().updateBusDevice(a, "sim:nowhere"));
    EXPECT_FALSE(s.buses().updateBusDevice(a, "sim:late"));
    EXPECT_FALSE(s.buses().updateBusDevice(Uuid::random(), "sim:a"));
    EXPECT_EQ(s.buses().outputBusConfigs.get(), before);
    auto buses = s.buses().outputBusConfigs.get();
    buses[0].deviceUID = "sim:late";
    TestWrite::set(s.buses().outputBusConfigs, buses);
    // Even offset 0 is refused: the device is not in the list, so its channel count is not known
    // to the check.
    EXPECT_FALSE(s.buses().updateBusDeviceChannelOffset(a, 0));

    // Both are refused while processing runs.
    ASSERT_TRUE(s.buses().updateBusDevice(a, "sim:a"));
    s.processing().startProcessing();
    ASSERT_TRUE(s.status().isProcessing.get());
    EXPECT_FALSE(s.buses().updateBusDevice(a, "sim:b"));
    EXPECT_FALSE(s.buses().updateBusDeviceChannelOffset(a, 0));
    EXPECT_EQ(f.entry(0).deviceUID, "sim:a");
    EXPECT_EQ(s.buses().deviceLabel(s.deviceManager().devices().front()), s.deviceManager().devices().front().name);
}

TEST(ControllerBuses, AddAndRemoveKeepTheSelectionRules) {
    BusesRig f;
    // Starts without the rig's four buses, since the rules for the first bus need an empty list.
    DspAppState& s = f.makeController();
    s.deviceManager().refresh();
    const auto& devices = s.deviceManager().devices();
    // A copy of the device entry, so it does not depend on the manager's list staying as it is
    // through the additions below.
    const auto eight = *std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d.uid == "sim:eight"; });

    s.buses().addBus(eight);
    ASSERT_EQ(s.buses().outputBusConfigs.get().size(), 1u);
    // A reference into the list, used only up to the next `addBus`, which may move the entries.
    const OutputBusConfig& added = f.entry(0);
    EXPECT_EQ(added.name, "sim:eight");
    EXPECT_EQ(added.deviceUID, "sim:eight");
    EXPECT_EQ(added.deviceID, f.eight);
    EXPECT_EQ(added.deviceChannelOffset, 0);
    EXPECT_TRUE(added.isEnabled && added.limiterEnabled);
    EXPECT_FALSE(added.isMuted || added.isSoloed || added.polarityInverted);
    EXPECT_EQ(added.volumeDb, 0.0f);
    EXPECT_EQ(added.limiterThresholdDb, -0.1f);
    EXPECT_FALSE(added.outputCapDb || added.delayMs || added.crossover || added.userBands);
    EXPECT_EQ(added.channelRouting, ChannelRouting::stereo);
    EXPECT_EQ(s.buses().selectedBusId.get(), std::optional<Uuid>(f.id(0)));

    s.buses().addBus(eight);  // the same device again: a second bus, the selection kept
    s.buses().addBus(eight);
    ASSERT_EQ(s.buses().outputBusConfigs.get().size(), 3u);
    EXPECT_NE(f.id(0), f.id(1));
    EXPECT_EQ(s.buses().selectedBusId.get(), std::optional<Uuid>(f.id(0)));
    const Uuid first = f.id(0);
    const Uuid second = f.id(1);
    const Uuid third = f.id(2);

    s.buses().removeBus(third);  // unselected: selection kept
    EXPECT_EQ(s.buses().selectedBusId.get(), std::optional<Uuid>(first));
    s.buses().removeBus(first);  // selected: the first remaining
    EXPECT_EQ(s.buses().selectedBusId.get(), std::optional<Uuid>(second));
    // The list now holds only the second bus, and nothing is selected. Adding a bus selects the
    // new one, at index 1, and not the first: an addition fills an empty selection with what was
    // added.
    s.buses().selectBus(std::nullopt);
    s.buses().addBus(eight);
    EXPECT_EQ(s.buses().selectedBusId.get(), std::optional<Uuid>(f.id(1)));
    s.buses().selectBus(std::nullopt);
    s.buses().removeBus(second);  // no selection stays none
    EXPECT_FALSE(s.buses().selectedBusId.get().has_value());
    // What is left at index 0 is the bus added last. Selecting and removing it covers the case
    // where no other bus can take over the selection.
    s.buses().selectBus(f.id(0));
    s.buses().removeBus(f.id(0));  // the only bus
    EXPECT_TRUE(s.buses().outputBusConfigs.get().empty());
    EXPECT_FALSE(s.buses().selectedBusId.get().has_value());

    // Every entry with the id goes.
    auto copy = f.bus("X", "sim:a");
    // The same id stands first and last, around Y, so a removal that stopped at the first match
    // would leave two entries.
    TestWrite::set(s.buses().outputBusConfigs, {copy, f.bus("Y", "sim:b"), copy});
    s.buses().removeBus(copy.id);
    ASSERT_EQ(s.buses().outputBusConfigs.get().size(), 1u);
    EXPECT_EQ(f.entry(0).name, "Y");
}

// A bus added while processing runs plays at once, whether the view or the API added it; one whose
// device refuses to start says so instead of passing for a playing bus, and waits for the next
// start, which plays it.
TEST(ControllerBuses, ABusAddedWhileProcessingRunsJoinsTheSession) {
    const struct Case {
        const char* name;
        bool throughAPI;
        bool deviceFails;
    } cases[] = {
        {"view", false, false},
        {"API", true, false},
        {"device refuses to start", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BusesRig f;
        DspAppState& s = f.running();
        // Recording for this device is not turned on by the rig, and without it the peak below
        // would be 0 even for a playing bus.
        f.hardware.setRecording(f.eight, 48000, true);
        // Bound to this one device, and injected after A, B and C have started, so only the new
        // bus can fail and the other three show that the session survives it.
        if (c.deviceFails) f.hardware.injectFault(SimulatedFault::StartDevice, audiostatus::kIO, f.eight);
        std::optional<Uuid> added;
        if (c.throughAPI) {
            added = s.apiGroups().buses->addBusByDeviceUID("sim:eight");
        } else {
            const auto& devices = s.deviceManager().devices();
            s.buses().addBus(*std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d.uid == "sim:eight"; }));
            // Adding through the view path yields no id here, so it is read from the end of the
            // list, where a new bus is placed. The API path returns the id itself.
            added = s.buses().outputBusConfigs.get().back().id;
        }
        ASSERT_TRUE(added.has_value());
        f.run(0.5);
        // Each expectation compares with the negated fault flag, so one set of lines covers the
        // playing and the refused bus. The bus must appear in the router, as rendering and in the
        // sound together, or in none of them.
        EXPECT_EQ(s.router().bus(*added) != nullptr, !c.deviceFails);
        EXPECT_EQ(s.buses().busRendering(*added), !c.deviceFails);
        EXPECT_EQ(f.lastPeak(f.eight, 0) > 0.1f, !c.deviceFails);
        EXPECT_EQ(s.router().outputBuses().size(), c.deviceFails ? 3u : 4u);
        if (c.deviceFails) {
            ASSERT_TRUE(s.status().errorMessage.get().has_value());
            EXPECT_NE(s.status().errorMessage.get()->find("sim:eight was added but could not start"), std::string::npos)
                << *s.status().errorMessage.get();
            EXPECT_EQ(s.processing().busErrors().get().size(), 1u);
        }
        EXPECT_EQ(s.buses().waitingBuses.get(), c.deviceFails ? std::set<Uuid>{*added} : std::set<Uuid>{});
        if (!c.deviceFails) continue;
        s.processing().stopProcessing(true);
        EXPECT_EQ(s.buses().waitingBuses.get(), std::set<Uuid>{}) << "nothing plays while stopped";
        // The fault stays until it is cleared, so without this the next start would fail on the
        // same device and the bus would go on waiting.
        f.hardware.clearFaults();
        s.processing().startProcessing();
        f.run(0.5);
        EXPECT_TRUE(s.buses().busRendering(*added));
        EXPECT_EQ(s.buses().waitingBuses.get(), std::set<Uuid>{}) << "the next start plays it";
    }
}

TEST(ControllerBuses, FIRLoadsOnlyIntoARunningOutputAndOnlyItsChannel) {
    BusesRig f;
    DspAppState& s = f.running();
    s.buses().loadBusFIR(f.id(3), {0.25f}, 0);  // D has no running output
    s.buses().loadBusFIR(Uuid::random(), {0.25f}, 0);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(f.output(i)->dsp().firFilterCount(), 0u) << i;

    // One coefficient of 0.25 is a plain gain, so channel 1 falls from 0.5 to 0.125. Channel 0 of
    // the same bus and channel 1 of another bus must both stay at 0.5.
    s.buses().loadBusFIR(f.id(1), {0.25f}, 1);
    EXPECT_EQ(f.output(1)->dsp().firFilterCount(), 1u);
    f.run(0.3);
    EXPECT_NEAR(f.lastPeak(f.b, 0), 0.5f, 0.02f);
    EXPECT_NEAR(f.lastPeak(f.b, 1), 0.125f, 0.01f);
    EXPECT_NEAR(f.lastPeak(f.a, 1), 0.5f, 0.02f);
}

// Filters are kept by source: a new pair takes the place of the earlier pair from the same source
// and leaves those from other sources alone. The filters that remain act one after another, so
// their gains multiply.
TEST(ControllerBuses, ReplacingAFIRPairNeedsAListedRunningBusAndKeepsOtherSources) {
    BusesRig f;
    DspAppState& s = f.controller();
    const Uuid a = f.id(0);
    EXPECT_FALSE(s.buses().runningSampleRate(a).has_value());
    EXPECT_FALSE(s.buses().replaceBusFIR(a, FIRSource::impulseResponseImport, {0.5f}, {0.5f})) << "stopped";

    f.play(0.5);
    s.processing().startProcessing();
    ASSERT_TRUE(f.runUntilPublished());
    EXPECT_EQ(s.buses().runningSampleRate(a), std::optional<double>(48000.0));
    EXPECT_FALSE(s.buses().runningSampleRate(f.id(3)).has_value()) << "disabled: no running output";
    EXPECT_FALSE(s.buses().replaceBusFIR(Uuid::random(), FIRSource::impulseResponseImport, {0.5f}, {0.5f}));
    EXPECT_FALSE(s.buses().replaceBusFIR(f.id(3), FIRSource::impulseResponseImport, {0.5f}, {0.5f}));

    ASSERT_TRUE(s.buses().replaceBusFIR(a, FIRSource::roomCorrection, {0.5f}, {0.5f}));
    ASSERT_TRUE(s.buses().replaceBusFIR(a, FIRSource::impulseResponseImport, {0.5f}, {0.5f}));
    ASSERT_TRUE(s.buses().replaceBusFIR(a, FIRSource::impulseResponseImport, {0.5f}, {1.0f}));
    // Two sources with two channels each. The second import replaced the first; had it been added,
    // there would be 6.
    EXPECT_EQ(f.output(0)->dsp().firFilterCount(), 4u);
    // The right side is valid and only the left is empty, yet the pair is refused as a whole and
    // both old import filters stay.
    EXPECT_FALSE(s.buses().replaceBusFIR(a, FIRSource::impulseResponseImport, {}, {1.0f})) << "refused";
    EXPECT_EQ(f.output(0)->dsp().firFilterCount(), 4u);
    f.run(0.3);
    // Left: 0.5 * 0.5 from the room correction * 0.5 from the import = 0.125. Right: the import is
    // 1.0, so 0.5 * 0.5 = 0.25.
    EXPECT_NEAR(f.lastPeak(f.a, 0), 0.125f, 0.01f);
    EXPECT_NEAR(f.lastPeak(f.a, 1), 0.25f, 0.01f);

    // A removed bus's output keeps running silenced: still refused, nothing changed.
    std::shared_ptr<OutputBus> removed = f.output(0);
    s.buses().removeBus(a);
    EXPECT_FALSE(s.buses().replaceBusFIR(a, FIRSource::impulseResponseImport, {0.5f}, {0.5f}));
    EXPECT_EQ(removed->dsp().firFilterCount(), 4u);

    s.processing().stopProcessing(true);
    // Index 0 is B by now, which was running until the stop, so it is the stop that takes the rate
    // away.
    EXPECT_FALSE(s.buses().runningSampleRate(f.id(0)).has_value());
}

// Follows one filter through each way it can leave and return: restart, removal, restoring,
// profile load, replacement and a lost file. The taps live in a file, the bus entry names that
// file, and `played` checks after each return that engine, sound and status document agree.
TEST(ControllerBuses, AnAppliedCorrectionFilterIsKeptWithTheBusAndLoadsAgainAtEveryBuild) {
    BusesRig f;
    DspAppState& s = f.controller();
    const Uuid a = f.id(0);
    // A single 0.5 followed by zeros is a plain gain at all frequencies, so the programme must
    // fall from 0.5 to 0.25 whatever its pitch.
    const std::vector<float> taps = {0.5f, 0.0f, 0.0f, 0.0f};
    const auto statusFIR = [&](std::size_t i) {
        // Builds the document anew at each call, so the lambda reports the present state. The
        // value is null for a bus without a correction.
        const nlohmann::json status = ReadDocuments::build(s.apiGroups().readings).status;
        return status["buses"][i]["correctionFIR"];
    };
    const nlohmann::json shown = {{"source", "Room correction wizard"}, {"taps", 4}, {"sampleRate", 48000.0},
                                  {"playing", true}, {"missing", nullptr}};
    const auto filesKept = [&] {
        std::size_t n = 0;
        // With an error code the iterator does not throw: a directory that has not been created
        // yet counts as 0 files.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(f.correctionFiltersDirectory(), ec))
            n += entry.is_regular_file() ? 1u : 0u;
        return n;
    };

    // Stopped: nothing to load it on, nothing kept.
    EXPECT_FALSE(s.buses().applyCorrectionFIR(a, "Room correction wizard", taps, 48000.0));
    EXPECT_FALSE(f.entry(0).correctionFIR);
    EXPECT_EQ(filesKept(), 0u);

    f.play(0.5);
    s.processing().startProcessing();
    ASSERT_TRUE(f.runUntilPublished());
    ASSERT_TRUE(s.buses().applyCorrectionFIR(a, "Room correction wizard", taps, 48000.0));
    EXPECT_EQ(statusFIR(0), shown);
    EXPECT_EQ(statusFIR(1), nullptr);
    EXPECT_EQ(filesKept(), 1u);
    // The ASSERT inside leaves only this lambda, so after a failed step the test itself goes on;
    // SCOPED_TRACE names the step in the message.
    const auto played = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(s.status().isProcessing.get());
        EXPECT_EQ(f.output(0)->dsp().firFilterCount(), 2u) << "one per channel";
        f.run(0.3);
        EXPECT_NEAR(f.lastPeak(f.a), 0.25f, 0.01f);
        EXPECT_NEAR(f.lastPeak(f.b), 0.5f, 0.02f);
        EXPECT_EQ(statusFIR(0), shown);
        EXPECT_EQ(s.status().errorMessage.get(), std::nullopt);
    };
    played("applied");

    // A start builds new outputs, so the filter can come back only through what the bus entry and
    // its file have kept.
    s.processing().stopProcessing(true);
    s.processing().startProcessing();
    ASSERT_TRUE(f.runUntilPublished());
    played("after a stop and a start");

    // Saved with a profile, taken off the bus, loaded again with the profile.
    ASSERT_TRUE(s.profiles().saveProfile("Room"));
    s.buses().removeCorrectionFIR(a);
    EXPECT_FALSE(f.entry(0).correctionFIR);
    EXPECT_EQ(statusFIR(0), nullptr);
    EXPECT_EQ(f.output(0)->dsp().firFilterCount(), 0u);
    f.run(0.3);
    EXPECT_NEAR(f.lastPeak(f.a), 0.5f, 0.02f);
    EXPECT_EQ(filesKept(), 1u) << "the profile still names the file";
    // The removed filter is attached again from its file, playing at once.
    ASSERT_TRUE(s.buses().removedCorrection(a));
    // Restoring works while processing runs: the `played` check follows without a stop, and
    // expects the full status, including the taps count, as before the removal.
    ASSERT_TRUE(s.buses().restoreCorrectionFIR(a));
    EXPECT_FALSE(s.buses().removedCorrection(a));
    played("attached again");
    // Taken off once more, so that the profile load has something to bring back.
    s.buses().removeCorrectionFIR(a);
    s.profiles().loadProfile("Room");
    ASSERT_TRUE(f.runUntilPublished());
    played("after the profile was loaded");

    // A second filter replaces the first on the bus; the first one's file stays for the profile.
    ASSERT_TRUE(s.buses().applyCorrectionFIR(a, "Room correction wizard", {1.0f, 0.0f}, 48000.0));
    EXPECT_EQ(f.output(0)->dsp().firFilterCount(), 2u);
    EXPECT_EQ(statusFIR(0)["taps"], 2);
    // The new filter's file, and the first one's, which only the saved profile still names.
    EXPECT_EQ(filesKept(), 2u);

    // Its taps gone: the bus plays without it and says so.
    std::filesystem::remove(f.correctionFiltersDirectory() / f.entry(0).correctionFIR->file);
    s.processing().stopProcessing(true);
    s.processing().startProcessing();
    ASSERT_TRUE(f.runUntilPublished());
    EXPECT_TRUE(s.status().isProcessing.get());
    // The count is what tells here: the replacement filter has a gain of 1, so the level of 0.5
    // checked next would be the same with it loaded.
    EXPECT_EQ(f.output(0)->dsp().firFilterCount(), 0u);
    f.run(0.3);
    EXPECT_NEAR(f.lastPeak(f.a), 0.5f, 0.02f);
    ASSERT_TRUE(s.status().errorMessage.get());
    EXPECT_TRUE(s.status().errorMessage.get()->starts_with("The correction filter of A (Room correction wizard) was not loaded: "))
        << *s.status().errorMessage.get();
    EXPECT_EQ(statusFIR(0)["taps"], 2) << "the bus still names it";
    EXPECT_EQ(statusFIR(0)["playing"], false);
    ASSERT_TRUE(statusFIR(0)["missing"].is_string());
    // The status document carries the bare reason, and the message is the same reason behind a
    // sentence naming bus and filter, so the two cannot tell different stories.
    EXPECT_EQ("The correction filter of A (Room correction wizard) was not loaded: " + statusFIR(0)["missing"].get<std::string>(),
              *s.status().errorMessage.get());

    // Stopped, it plays nowhere and is not known missing until the next build.
    s.processing().stopProcessing(true);
    EXPECT_EQ(statusFIR(0)["playing"], false);
    s.processing().startProcessing();
    ASSERT_TRUE(f.runUntilPublished());

    // Removed, it cannot be attached again without its file: nothing changes and the message says why.
    s.buses().removeCorrectionFIR(a);
    // The start above reported the missing file again; that message must go, so that the one read
    // below can only come from the failed restore.
    s.status().dismissError();
    EXPECT_FALSE(s.buses().restoreCorrectionFIR(a));
    EXPECT_FALSE(f.entry(0).correctionFIR);
    ASSERT_TRUE(s.status().errorMessage.get());
    EXPECT_TRUE(s.status().errorMessage.get()->starts_with("The correction filter could not be attached again: "))
        << *s.status().errorMessage.get();
}

// Tells two kinds of false apart. With no output or no such bus there is no engine to ask and no
// message is set; when an engine was asked and refused, the controller's error is set.
TEST(ControllerBuses, AFIRThatIsNotLoadedIsReportedNeverAsSuccess) {
    BusesRig f;
    DspAppState& s = f.running();
    s.status().dismissError();
    // No running output, or no such bus: false, no text.
    EXPECT_FALSE(s.buses().loadBusFIR(f.id(3), {0.25f}, 0));
    EXPECT_FALSE(s.buses().loadBusFIR(Uuid::random(), {0.25f}, 0));
    EXPECT_FALSE(s.status().errorMessage.get().has_value());
    // The engine refuses (no coefficients, a channel it does not have): false, with the controller's error.
    EXPECT_FALSE(s.buses().loadBusFIR(f.id(1), {}, 0));
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(s.status().errorMessage.get().has_value());
    EXPECT_EQ(*s.status().errorMessage.get(), "The bus's engine refused the FIR filter; the active filters were retained.");
    s.status().dismissError();
    EXPECT_FALSE(s.buses().loadBusFIR(f.id(1), {0.25f}, 7));
    EXPECT_TRUE(s.status().errorMessage.get().has_value());
    EXPECT_EQ(f.output(1)->dsp().firFilterCount(), 0u);
    // Loaded: true, no text.
    s.status().dismissError();
    EXPECT_TRUE(s.buses().loadBusFIR(f.id(1), {0.25f}, 1));
    EXPECT_FALSE(s.status().errorMessage.get().has_value());
    EXPECT_EQ(f.output(1)->dsp().firFilterCount(), 1u);
}

// A and C both fail to start, for different reasons. A's EQ is invalid, so a valid edit is the
// moment to try it again; C's device refused, which no EQ edit can change. B runs throughout and
// is soloed, so the restarted output must also take up the present mute state.
TEST(ControllerBuses, AValidEQEditRestartsABusRefusedForItsEQ) {
    BusesRig f;
    f.play(0.5);
    DspAppState& s = f.controller();
    auto buses = s.buses().outputBusConfigs.get();
    // Written directly, because the editing call would refuse 30000 Hz at a 48000 Hz rate and the
    // bus would never reach the start with it.
    buses[0].userBands = PEQBandText(R"([{"type":"peaking","freq":30000,"q":1,"gain":-3}])");  // no engine takes it
    buses[1].isSoloed = true;
    TestWrite::set(s.buses().outputBusConfigs, buses);
    // C's device refuses to start: a passing failure.
    f.hardware.injectFault(SimulatedFault::StartDevice, audiostatus::kIO, f.c);
    s.processing().startProcessing();
    ASSERT_TRUE(s.status().isProcessing.get());
    // Cleared at once, so C could start if it were tried again. That C stays without an output
    // below therefore shows that nobody tried.
    f.hardware.clearFaults();
    ASSERT_EQ(s.router().outputBuses().size(), 1u);
    ASSERT_EQ(s.processing().busErrors().get().size(), 2u);
    // A's device was found and only its filters were refused, so it has its device's number. C has
    // 0 although its device exists.
    EXPECT_EQ(s.router().resolvedDevices().at(f.id(0)), f.a);
    EXPECT_EQ(s.router().resolvedDevices().at(f.id(2)), 0u);

    // An invalid edit retries nothing.
    EXPECT_FALSE(s.buses().updateBusPEQ(f.id(0), PEQBandText(R"([{"type":"peaking","freq":40000,"q":1,"gain":-3}])")));
    EXPECT_FALSE(f.output(0));

    // Leaves a count behind in A's stall detector. The restarted output begins its calls from
    // zero, so the detector must be at 0 and not still at 7, or it would compare against the old
    // output.
    DspAppStateTestAccess::stallDetectors(s)[f.id(0)].restarted(7, 1.0);
    int busErrorWrites = 0;
    auto connection = s.processing().busErrors().changed.connect([&](const auto&) { ++busErrorWrites; });
    EXPECT_TRUE(s.buses().updateBusPEQ(f.id(0), PEQBandText(R"([{"type":"peaking","freq":1000,"q":1,"gain":-3}])")));
    ASSERT_TRUE(f.output(0));
    EXPECT_TRUE(f.output(0)->isRunning());
    // The new output goes to the end, so the router's order is now B, A, unlike the list's.
    EXPECT_EQ(s.router().outputBuses().back(), f.output(0));
    EXPECT_EQ(f.output(0)->outputMuteFlag(), OutputBus::kUserMuteBit);  // B is soloed
    EXPECT_EQ(DspAppStateTestAccess::stallDetectors(s)[f.id(0)].calls(), std::optional<std::int64_t>(0));
    // The error list is written once, going straight from A and C to C alone.
    EXPECT_EQ(busErrorWrites, 1);
    ASSERT_EQ(s.processing().busErrors().get().size(), 1u);
    EXPECT_EQ(s.processing().busErrors().get()[0].name, "C");

    // C failed for a passing reason: an EQ edit leaves it to the reconnection.
    EXPECT_TRUE(s.buses().updateBusPEQ(f.id(2), PEQBandText(R"([{"type":"peaking","freq":1000,"q":1,"gain":-3}])")));
    EXPECT_FALSE(f.output(2));
    EXPECT_EQ(busErrorWrites, 1);

    // The restarted bus plays once unsoloed.
    s.buses().updateBusSolo(f.id(1), false);
    ASSERT_TRUE(f.runUntilPublished());
    f.run(0.3);
    // The band sits on the programme's frequency with -3 dB: 0.5 * 0.708, about 0.354. The level
    // shows that the restarted engine has the new EQ.
    EXPECT_NEAR(f.lastPeak(f.a), 0.5f * linear(-3.0f), 0.03f);
}

TEST(ControllerBuses, ACrossoverEditRestartsARefusedBusToo) {
    BusesRig f;
    DspAppState& s = f.controller();
    auto buses = s.buses().outputBusConfigs.get();
    // 30000 Hz is above half the 48000 Hz rate, so A's engine refuses the stage while B and C
    // start. The later 3000 Hz is valid, and this time A was the only error, so the list must end
    // up empty.
    buses[0].crossover = CrossoverConfig{CrossoverConfig::FilterType::lowPass, 30000.0f, 2};
    TestWrite::set(s.buses().outputBusConfigs, buses);
    s.processing().startProcessing();
    ASSERT_TRUE(s.status().isProcessing.get());
    ASSERT_FALSE(f.output(0));
    ASSERT_EQ(s.processing().busErrors().get().size(), 1u);
    s.buses().updateBusCrossover(f.id(0), CrossoverConfig{CrossoverConfig::FilterType::lowPass, 3000.0f, 2});
    EXPECT_TRUE(f.output(0));
    EXPECT_TRUE(s.processing().busErrors().get().empty());
}

// Every way a new bus list comes in (a profile applied, the review profile, the working set at
// start) gives the same list: levels bounded, the safety mutes forgotten, the first bus selected
// once the list is in place; no one told of a change finds the selection naming a bus not listed.
TEST(ControllerBuses, EveryBusListReplacementBoundsClearsAndSelectsAlike) {
    // One way of replacing the list. `replace` prepares whatever that way reads, a file or
    // nothing, and then triggers it; the checks after it are the same for all.
    struct Path {
        const char* name;
        std::function<void(ControllerFixture&, DspAppState&, const Profile&)> replace;
    };
    const std::vector<Path> paths = {
        {"profile applied", [](ControllerFixture&, DspAppState& s, const Profile& p) { s.profiles().applyProfile(p, false); }},
        {"review profile",
         [](ControllerFixture& f, DspAppState& s, const Profile& p) {
             std::filesystem::create_directories(f.profilesDirectory());
             // The stream is a temporary, so the file is flushed and closed at the end of this
             // statement, before review mode reads it.
             std::ofstream(f.profilesDirectory() / LaunchSequence::kReviewProfileFile, std::ios::binary)
                 << encodeProfile(p).value();
             DspAppStateTestAccess::enterReviewMode(s);
         }},
        {"working set",
         [](ControllerFixture& f, DspAppState& s, const Profile& p) {
             const WorkingSetFile file(f.folders.path() / WorkingSetFile::kFileName);
             // Writes to the same path that the test gives the controller's environment below; the
             // two must agree or the restore would find no working set.
             ASSERT_TRUE(file.write(WorkingSetFile::encode(p.outputBuses).value(), nullptr));
             DspAppStateTestAccess::restorePreviousSession(s);
         }},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        ControllerFixture f;
        const AudioObjectID device = f.addDevice("sim:a");
        ControllerEnvironment env = f.environment();
        // Set before the controller is built from this environment, which is moved into it.
        env.workingSetFile = f.folders.path() / WorkingSetFile::kFileName;
        DspAppState& s = f.makeController(std::move(env));
        // Before: Old selected, Kept muted for safety.
        const OutputBusConfig old = ControllerFixture::bus("Old", "sim:a");
        const OutputBusConfig kept = ControllerFixture::bus("Kept", "sim:a");
        TestWrite::set(s.buses().outputBusConfigs, {old, kept});
        ASSERT_TRUE(s.buses().selectBus(old.id));
        ASSERT_TRUE(s.buses().muteBusForSafety({kept.id, ProgramMute::Cause::panic}));

        Profile incoming("Incoming");
        // Kept comes in with the same id as the bus muted for safety, but from a copy made before
        // that mute. If it ends up muted, the mute must have been carried over by id from the old
        // list.
        incoming.outputBuses = {ControllerFixture::bus("Loud", "sim:a"), kept};
        incoming.outputBuses[0].volumeDb = 40.0f;
        int stale = 0;
        const auto check = [&] {
            // Runs inside each notification of either value. Old is not in the incoming list, so
            // writing the list while Old is still selected would count, and so would selecting
            // Loud before it is listed. Having no selection in between is allowed.
            const auto& selected = s.buses().selectedBusId.get();
            if (selected && !findOutputBus(s.buses().outputBusConfigs.get(), *selected)) ++stale;
        };
        auto checkingList = s.buses().outputBusConfigs.changed.connect([&](const auto&) { check(); });
        auto checkingSelection = s.buses().selectedBusId.changed.connect([&](const auto&) { check(); });
        path.replace(f, s, incoming);

        const auto& listed = s.buses().outputBusConfigs.get();
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[0].id, incoming.outputBuses[0].id);
        EXPECT_EQ(listed[0].volumeDb, static_cast<float>(levellimits::kVolumeDb.high));
        EXPECT_FALSE(listed[1].isMuted);
        EXPECT_EQ(listed[0].deviceID, device);
        EXPECT_TRUE(s.buses().programMutes.get().empty());
        EXPECT_EQ(s.buses().selectedBusId.get(), std::optional<Uuid>(incoming.outputBuses[0].id));
        EXPECT_EQ(stale, 0);
    }
}
