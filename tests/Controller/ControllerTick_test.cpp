/*
 * Drives the controller tick by tick against simulated audio devices and checks what each tick
 * copies into the meters and when it retries failed buses. A test adds its devices first, then
 * builds the controller with its buses, starts processing and advances the rig's clock in ticks of
 * 0.05 s, so time limits are counted in ticks: 10 make 0.5 s, 40 make 2 s. Expected levels follow
 * from the amplitude played, 0.5 by default, which is -6.02 dBFS. Console measurements are fed in
 * as JSON text through the rig's server calls, and device failures through faults injected into
 * its hardware.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Models/OutputBusConfig.hpp"
#include "ControllerTickRig.hpp"
#include "support/TestWrite.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// A rig already in steady playback. Devices and the tap format must be set before start(), which
// builds the controller with the buses and begins processing. The reference it returns belongs to
// the rig and is used only while that lives.
struct Playing : TickRig {
    // Starts processing and ticks until the buses play.
    DspAppState& start(std::vector<OutputBusConfig> buses, double amplitude = 0.5) {
        play(amplitude);
        DspAppState& s = withBuses(std::move(buses));
        s.processing().startProcessing();
        EXPECT_TRUE(s.status().isProcessing.get());
        // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and
        // so cannot stand in a function that returns one. A failed wait therefore still runs on
        // into the test body.
        EXPECT_TRUE(tickUntil([&] { return s.router().acquisitionComplete(); }, 5.0));
        // Half a second more, so the meters hold steady playback and not the first moments after
        // acquisition.
        ticks(10);
        return s;
    }
};

}  // namespace

TEST(ControllerTick, PeaksAndRenderingFollowEachBusAndADeviceThatStopsDropsOutHalfASecondLater) {
    Playing f;
    const AudioObjectID a = f.addDevice("sim:a");
    f.addDevice("sim:b");
    DspAppState& s = f.start({TickRig::bus("A", "sim:a"), TickRig::bus("B", "sim:b")});
    ASSERT_EQ(s.meters().peakLevels.size(), 2u);
    for (const auto& [id, peak] : s.meters().peakLevels) {
        EXPECT_NEAR(peak.first, 0.5f, 0.01f);
        EXPECT_NEAR(peak.second, 0.5f, 0.01f);
    }
    EXPECT_EQ(s.meters().renderingBuses, (std::set<Uuid>{f.id("A"), f.id("B")}));
    EXPECT_NEAR(s.meters().loudnessTruePeak, -6.02f, 0.1f);

    f.hardware.stall(a);
    // 9 x 0.05 s = 0.45 s, so the stalled bus still counts as rendering and keeps its peak. The
    // tenth tick below reaches 0.5 s and drops it.
    f.ticks(9);  // its last render lies less than 0.5 s back
    EXPECT_TRUE(s.meters().renderingBuses.count(f.id("A")));
    EXPECT_GT(s.meters().peakLevels.at(f.id("A")).first, 0.4f);
    f.ticks(1);
    EXPECT_EQ(s.meters().renderingBuses, std::set<Uuid>{f.id("B")});
    // The stalled bus keeps its entry with a peak of zero; it leaves only the rendering set.
    // Entries go altogether once processing stops, as the end of this test checks.
    ASSERT_EQ(s.meters().peakLevels.size(), 2u);
    EXPECT_EQ(s.meters().peakLevels.at(f.id("A")), std::make_pair(0.0f, 0.0f));
    EXPECT_GT(s.meters().peakLevels.at(f.id("B")).first, 0.4f);

    s.processing().stopProcessing(true);
    f.tick();
    EXPECT_TRUE(s.meters().peakLevels.empty());
    EXPECT_TRUE(s.meters().renderingBuses.empty());
}

TEST(ControllerTick, AOneChannelBusReportsItsChannelTwice) {
    Playing f;
    // Set before the bus is built, since the bus takes its channel count from this format.
    f.hardware.setTapFormat({48000, 1});
    f.addDevice("sim:a");
    DspAppState& s = f.start({TickRig::bus("A", "sim:a")});
    ASSERT_EQ(s.router().outputBuses().at(0)->channels(), 1u);
    const auto peak = s.meters().peakLevels.at(f.id("A"));
    EXPECT_GT(peak.first, 0.4f);
    EXPECT_EQ(peak.first, peak.second);
}

TEST(ControllerTick, MetersAreCopiedOnlyWhileProcessingAndTheConsoleSpectrumOnEveryTick) {
    Playing f;
    f.addDevice("sim:a");
    DspAppState& s = f.start({TickRig::bus("A", "sim:a")});
    // With one bus at unchanged volume, the true peak is that bus's linear peak in dB: 20 x
    // log10(0.5) = -6.02.
    EXPECT_NEAR(s.meters().loudnessTruePeak, 20.0f * std::log10(s.meters().peakLevels.at(f.id("A")).first), 1e-4f);
    EXPECT_NEAR(s.meters().loudnessTruePeak, -6.02f, 0.1f);
    // No tick runs between the last copy and this read, so the values can be compared for exact
    // equality.
    const LoudnessMeter::Readings readings = s.router().loudnessMeter().readings();
    EXPECT_EQ(s.meters().loudnessMomentary, readings.momentary);
    EXPECT_EQ(s.meters().loudnessShortTerm, readings.shortTerm);
    EXPECT_EQ(s.meters().loudnessIntegrated, readings.integrated);
    EXPECT_EQ(s.meters().loudnessRange, readings.loudnessRange);
    EXPECT_GT(s.meters().loudnessMomentary, -20.0f);
    EXPECT_EQ(s.meters().spectrumBands, s.router().spectrumAnalyzer().bands());
    ASSERT_FALSE(s.meters().spectrumBands.empty());

    f.play(0.0);
    f.ticks(20);
    EXPECT_EQ(s.meters().loudnessTruePeak, -120.0f) << "silence";

    s.processing().stopProcessing(true);
    // Copies, not references: the tick below must leave these three as they stood when processing
    // stopped.
    const auto bands = s.meters().spectrumBands;
    const float momentary = s.meters().loudnessMomentary;
    const float peakDb = s.meters().loudnessTruePeak;
    // A marker value that the tick has to overwrite. Without it, a spectrum left from an earlier
    // tick could pass for a fresh copy.
    DspAppStateTestAccess::meters(s).consoleSpectrum = SpectrumReadings{.ts = -1.0, .master = {1.0f}, .buses = {}, .peakHold = {}};
    f.tick();
    EXPECT_EQ(s.meters().spectrumBands, bands);
    EXPECT_EQ(s.meters().loudnessMomentary, momentary);
    EXPECT_EQ(s.meters().loudnessTruePeak, peakDb);
    EXPECT_EQ(s.meters().consoleSpectrum, s.router().spectrumReadings()) << "replaced while stopped";
    EXPECT_EQ(s.meters().consoleSpectrum, s.meters().spectrumSnapshot());
}

TEST(ControllerTick, TheConsoleTimingIsReadOnTicksOneElevenAndSoOnAndABadDocumentChangesNothing) {
    TickRig f;
    DspAppState& s = f.makeController();
    int rateNotifications = 0;
    auto connection = s.meters().consoleSampleRate.changed.connect([&](const double&) { ++rateNotifications; });
    const std::string u1 = "6F1C7A52-3C4B-4D8E-9A0B-1C2D3E4F5A6B";
    const std::string u2 = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
    const Uuid id1 = *Uuid::parse(u1);
    const Uuid id2 = *Uuid::parse(u2);

    f.serverCalls->measurement = R"({"buses":[{"id":")" + u1 + R"(","sourceRate":44100,"latencyRelocks":2},{"id":")" + u2 +
                                 R"(","sourceRate":96000}]})";
    f.tick();  // tick 1
    ASSERT_EQ(s.meters().consoleTiming.size(), 2u);
    // The source rate is no part of the record. It goes to consoleSampleRate, which takes the
    // first bus's 44100 and not the second's 96000.
    EXPECT_EQ(s.meters().consoleTiming.at(id1), TimingRecord{.latencyRelocks = 2});
    EXPECT_EQ(s.meters().consoleSampleRate.get(), 44100.0);
    EXPECT_EQ(rateNotifications, 1);

    f.serverCalls->measurement = R"({"buses":[]})";
    f.ticks(9);  // ticks 2 to 10 read nothing
    EXPECT_EQ(s.meters().consoleTiming.size(), 2u);
    f.tick();  // tick 11
    EXPECT_TRUE(s.meters().consoleTiming.empty());
    // An empty list clears the table but names no rate, so the last one stays.
    EXPECT_EQ(s.meters().consoleSampleRate.get(), 44100.0);

    struct Case {
        const char* name;
        std::string document;
        std::set<Uuid> ids;  // the table afterwards
        double rate;
    };
    const std::string one = R"({"id":")" + u1 + R"("})";
    // The rows run in order on one controller, and each expects what the rows before it left. The
    // five refused documents after "both ids" thus still show both ids and 48000, and the rows
    // without a usable rate after the non-UUID one keep its 96000.
    const std::vector<Case> cases{
        {"both ids", R"({"buses":[{"id":")" + u2 + R"(","sourceRate":48000},)" + one + "]}", {id1, id2}, 48000.0},
        {"not JSON", R"({"buses":[)", {id1, id2}, 48000.0},
        {"not an object", "[" + one + "]", {id1, id2}, 48000.0},
        {"no buses", R"({"bus":[]})", {id1, id2}, 48000.0},
        {"buses not an array", R"({"buses":{}})", {id1, id2}, 48000.0},
        {"an element not an object", R"({"buses":[)" + one + ",3]}", {id1, id2}, 48000.0},
        {"a non-UUID id is skipped, the first rate still read",
         R"({"buses":[{"id":"bus-1","sourceRate":96000},)" + one + "]}", {id1}, 96000.0},
        {"an id that is no text", R"({"buses":[{"id":7},)" + one + "]}", {id1}, 96000.0},
        {"sourceRate 0", R"({"buses":[{"id":")" + u2 + R"(","sourceRate":0}]})", {id2}, 96000.0},
        {"sourceRate missing", R"({"buses":[{"id":")" + u2 + R"("}]})", {id2}, 96000.0},
        {"sourceRate not a number", R"({"buses":[{"id":")" + u2 + R"(","sourceRate":"44100"}]})", {id2}, 96000.0},
        {"empty", R"({"buses":[]})", {}, 96000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.serverCalls->measurement = c.document;
        // Ten ticks from tick 11 end on tick 21, the next read, so each case is read exactly once.
        f.ticks(10);
        std::set<Uuid> ids;
        for (const auto& [id, record] : s.meters().consoleTiming) ids.insert(id);
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(s.meters().consoleSampleRate.get(), c.rate);
    }
    // Only a changed value notifies: 44100 from the first read, then two changes among all the
    // rows.
    EXPECT_EQ(rateNotifications, 3) << "44100, 48000, 96000";

    f.serverCalls->measurement =
        R"({"buses":[{"id":")" + u1 + R"(","latencyRelocks":1},{"id":")" + u1 + R"(","latencyRelocks":2}]})";
    f.ticks(10);
    ASSERT_EQ(s.meters().consoleTiming.size(), 1u);
    EXPECT_EQ(s.meters().consoleTiming.at(id1), TimingRecord{.latencyRelocks = 2}) << "a repeated id keeps its last record";
}

TEST(ControllerTick, WhileBusesFailedTheDeviceHandlingIsRetriedAtOnceAndThenEveryTwoSeconds) {
    TickRig f;
    f.addDevice("sim:a");
    const AudioObjectID b = f.addDevice("sim:b");
    f.hardware.injectFault(SimulatedFault::StartDevice, audiostatus::kUnsupported, b);
    DspAppState& s = f.withBuses({TickRig::bus("A", "sim:a"), TickRig::bus("B", "sim:b")});
    // Each handling leaves two entries in rebuilding, so halving the size counts completed ones.
    auto handled = [&] { return static_cast<int>(f.serverCalls->rebuilding.size() / 2); };

    // 2.5 s, longer than the retry interval, so a retry running while stopped would show.
    f.ticks(50);
    EXPECT_EQ(handled(), 0) << "not while stopped";
    s.processing().startProcessing();
    ASSERT_EQ(s.processing().busErrors().get().size(), 1u);
    int attemptNotifications = 0;
    auto countingAttempts = DspAppStateTestAccess::lastRecoveryAttempt(s).changed.connect([&](const double&) { ++attemptNotifications; });

    // Worked out before the tick, because the rebuild's sleep moves the clock past the time the
    // attempt is stamped with.
    const double tickTime = f.uptime() + 0.05;
    f.tick();  // its rebuild sleeps through the 15 ms fade
    EXPECT_EQ(handled(), 1) << "the first tick of a run with failed buses";
    EXPECT_NEAR(DspAppStateTestAccess::lastRecoveryAttempt(s).get(), tickTime, 1e-9);
    EXPECT_EQ(attemptNotifications, 1);
    // 39 ticks add 1.95 s, still under 2 s with the 15 ms fade included; the fortieth passes it.
    f.ticks(39);
    EXPECT_EQ(handled(), 1);
    f.tick();
    EXPECT_EQ(handled(), 2) << "2 s later";
    // B's device still refuses to start, so the retry leaves only A playing.
    EXPECT_EQ(s.router().outputBuses().size(), 1u);

    f.hardware.clearFaults();
    f.ticks(40);
    EXPECT_EQ(handled(), 3);
    EXPECT_EQ(s.router().outputBuses().size(), 2u) << "the retry rebuilt with the failed bus";
    EXPECT_TRUE(s.processing().busErrors().get().empty());
    EXPECT_EQ(s.processing().deviceChangeBanner.get(), std::string("Reconnected A, B"));
    f.ticks(100);
    EXPECT_EQ(handled(), 3) << "no failed buses, no retry";

    s.processing().stopProcessing(true);
    f.hardware.injectFault(SimulatedFault::StartDevice, audiostatus::kUnsupported, b);
    // Planted by hand so that a failed bus is on record: only the stopped state can then hold the
    // retry back, over 5 s.
    TestWrite::set(DspAppStateTestAccess::busErrors(s), {{"B", "marker"}});
    f.ticks(100);
    EXPECT_EQ(handled(), 3) << "never while stopped";
}

// The peaks are what the device plays: a bus driven far above full scale reads what its limiter and
// cap let through, not the engine's level before them.
TEST(ControllerTick, PeaksAreWhatTheDevicePlaysAfterTheLimiterAndTheCap) {
    struct Row {
        const char* what;
        std::optional<float> capDb;
        float played;  // the linear peak the device plays
    };
    // As linear peaks these are about 0.989 and 0.501. The engine's level is near 0.5 x 10^(12/20)
    // = 1.99, far above both.
    const Row rows[] = {
        {"limiter at -0.1 dBFS", std::nullopt, std::pow(10.0f, -0.1f / 20.0f)},
        {"cap at -6 dBFS", -6.0f, std::pow(10.0f, -6.0f / 20.0f)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Playing f;
        f.addDevice("sim:a");
        OutputBusConfig loud = TickRig::bus("A", "sim:a");
        loud.volumeDb = 12.0f;  // a programme at -6 dBFS leaves the engine at +6 dBFS
        loud.outputCapDb = row.capDb;
        DspAppState& s = f.start({loud});
        f.ticks(20);
        const auto [left, right] = s.meters().peakLevels.at(f.id("A"));
        for (const float peak : {left, right}) {
            EXPECT_LE(peak, row.played * 1.001f);
            // For the cap the accepted band runs from about 0.451 to 0.502, so a bus turned down
            // too far fails as well as one that exceeds the limit.
            EXPECT_GT(peak, row.played * 0.9f) << "the level is held at the limit, not below it";
        }
    }
}
