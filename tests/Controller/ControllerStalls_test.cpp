/*
 * Runs the controller on simulated devices and checks how it notices an output bus whose IO has
 * stopped, and what it then does. A test typically lets the buses play for ten ticks, stalls the
 * device and ticks on until a state or result appears. After 3 s without progress a bus on a live
 * device joins stalledBuses; with automatic recovery on, it is either skipped or stopped while the
 * device's rate moves from 48000 to 44100 and back. lastStallRecovery keeps a result text and a
 * time for the bus, and the text becomes "IO resumed" when a listed bus makes progress again.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "Audio/Devices/DeviceTiming.hpp"
#include "Controller/Core/ControllerSettings.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/ProcessingTick.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "ControllerTickRig.hpp"
#include "Models/DSPError.hpp"
#include "Platform/Async/Connection.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

constexpr const char* kSkipped = "skipped: shared healthy bus or no alternate rate";

// An ISO 8601 UTC time without fractions within the minute that `minute` names.
bool inMinute(const std::string& at, const std::string& minute) {
    // The length test comes first because it keeps the indexing from the end in bounds. For
    // "2027-01-15T08:00:", 17 characters, a match has 20, such as "2027-01-15T08:00:07Z".
    return at.size() == minute.size() + 3 && at.rfind(minute, 0) == 0 && std::isdigit(at[at.size() - 3]) &&
           std::isdigit(at[at.size() - 2]) && at.back() == 'Z';
}

// Every "result" the bus's record took, in order.
struct ResultLog {
    std::vector<std::string> results;
    Connection following;
    // The signal hands over the records of all buses, so the same result can arrive repeatedly;
    // only a change from the last one is kept. A repeated outcome therefore shows twice only with
    // another between. The callback holds this, so the object must stay where it was built while
    // connected.
    ResultLog(TickRig& f, const Uuid& id) {
        following = f.state->stalls().lastStallRecovery.changed.connect([this, id](const auto& records) {
            const auto it = records.find(id);
            if (it == records.end()) return;
            const std::string& result = it->second.result;
            if (results.empty() || results.back() != result) results.push_back(result);
        });
    }
};

// A1 on channels 1-2 and A2 on channels 3-4 of one device.
struct SharedDevice : TickRig {
    // Two streams of two channels give the four channels that the buses share. The device is added
    // during construction, before startStalled names it.
    AudioObjectID a = addDevice("sim:a", {.streams = {2, 2}});

    // Both play, then the device stops calling back.
    DspAppState& startStalled() {
        OutputBusConfig second = bus("A2", "sim:a");
        second.deviceChannelOffset = 2;
        DspAppState& s = withBuses({bus("A1", "sim:a"), second});
        s.processing().startProcessing();
        // Gives both detectors progress to measure from. The buses share the device, so one stall
        // stops both at the same moment.
        ticks(10);
        hardware.stall(a);
        return s;
    }
};

}  // namespace

TEST(ControllerStalls, AStallIsDeclaredAtThreeSecondsOnALiveDeviceAndRecoveredOnlyWhenAutomatic) {
    TickRig f;
    const AudioObjectID a = f.addDevice("sim:a");
    const AudioObjectID b = f.addDevice("sim:b");
    DspAppState& s = f.withBuses({TickRig::bus("A", "sim:a"), TickRig::bus("B", "sim:b")});
    s.settings().setAutoRecoverStalledDevices(false);
    s.processing().startProcessing();
    ASSERT_TRUE(s.status().isProcessing.get());
    f.ticks(10);

    f.hardware.stall(a);
    // B's callbacks stop as well, so only the device not being alive keeps it from being declared
    // stalled.
    f.hardware.setAlive(b, false);
    f.hardware.stall(b);
    const double lastProgress = f.uptime();  // this tick's poll saw A's counter grow
    // A tick is 0.05 s: 59 of them make 2.95 s, just short of the limit, and the next one reaches
    // 3.0 s.
    f.ticks(59);
    EXPECT_NEAR(DspAppStateTestAccess::stallDetectors(s).at(f.id("A")).lastProgress(), lastProgress, 1e-9);
    EXPECT_FALSE(f.stalled("A")) << "2.95 s without progress";
    f.tick();
    EXPECT_TRUE(f.stalled("A")) << "3.0 s without progress";
    // Five more seconds of stall must not log the notice again; the count below stays at one.
    f.ticks(100);
    EXPECT_TRUE(f.stalled("A"));
    EXPECT_FALSE(f.stalled("B")) << "a device that is not alive never stalls";
    EXPECT_EQ(f.controllerLog(LogLevel::Notice, "Output stalled: A (no IO progress for 3 s)").size(), 1u);
    EXPECT_TRUE(f.controllerLog(LogLevel::Notice, "Output stalled: B").empty());
    EXPECT_TRUE(s.stalls().lastStallRecovery.get().empty()) << "no record with automatic recovery off";
    EXPECT_TRUE(f.output("A")->isRunning());
    EXPECT_FALSE(s.status().errorMessage.get().has_value());

    // Switching recovery on during an existing stall is enough: the next tick starts it, without
    // waiting for a new stall.
    s.settings().setAutoRecoverStalledDevices(true);
    f.tick();
    EXPECT_EQ(f.result("A"), "in progress");
    EXPECT_FALSE(f.output("A")->isRunning());
    EXPECT_EQ(f.result("B"), "(none)");
}

TEST(ControllerStalls, ARecoveryMovesTheRateAwayAndBackRestartsTheBusAndEndsWhenIOResumes) {
    TickRig f;
    const AudioObjectID a = f.addDevice("sim:a");
    DspAppState& s = f.withBuses({TickRig::bus("A", "sim:a")});
    s.processing().startProcessing();
    f.ticks(10);
    ResultLog log(f, f.id("A"));
    std::vector<double> rates;
    f.hardware.stall(a);

    ASSERT_TRUE(f.tickUntil([&] { return f.result("A") == "in progress"; }, 4.0));
    const double started = f.uptime();
    const std::string startedAt = f.at("A");
    EXPECT_TRUE(inMinute(startedAt, "2027-01-15T08:00:")) << startedAt;
    EXPECT_TRUE(f.stalled("A"));
    // Holding the bus lets the test show later that the same object was restarted, not replaced.
    const std::shared_ptr<OutputBus> stopped = f.output("A");
    EXPECT_FALSE(stopped->isRunning());
    // Only the wall clock jumps. The record's time follows it, while the recovery's duration is
    // measured on uptime.
    f.clock.stepWall(60.0);  // the completion's "at" is a minute later

    ASSERT_TRUE(f.tickUntil(
        [&] {
            // Samples the rate while the recovery runs and keeps changes only, so the list shows
            // the path 48000, 44100, 48000 however many ticks each step takes.
            if (auto r = DeviceTiming::rate(f.hardware, a); r && (rates.empty() || rates.back() != *r)) rates.push_back(*r);
            return f.result("A") != "in progress";
        },
        5.0));
    EXPECT_GE(f.uptime() - started, 0.55 - 1e-9);
    EXPECT_EQ(f.result("A"), "rate restored; awaiting IO");
    EXPECT_TRUE(inMinute(f.at("A"), "2027-01-15T08:01:")) << f.at("A");
    EXPECT_EQ(rates, (std::vector<double>{48000.0, 44100.0, 48000.0}));
    EXPECT_EQ(f.output("A"), stopped);
    EXPECT_TRUE(stopped->isRunning()) << "restarted on its device";
    EXPECT_EQ(f.controllerLog(LogLevel::Notice, "Stall recovery A: rate restored; awaiting IO").size(), 1u);
    // The record's time marks the end of the rate change, so it must not move when the result
    // turns into "IO resumed".
    const std::string restoredAt = f.at("A");

    ASSERT_TRUE(f.tickUntil([&] { return !f.stalled("A"); }, 1.0));
    EXPECT_EQ(f.result("A"), "IO resumed");
    EXPECT_EQ(f.at("A"), restoredAt);
    EXPECT_EQ(log.results, (std::vector<std::string>{"in progress", "rate restored; awaiting IO", "IO resumed"}));
    f.ticks(20);
    EXPECT_TRUE(f.controllerLog(LogLevel::Error).empty());
    EXPECT_FALSE(s.status().errorMessage.get().has_value());
}

// How the device answers the rate requests decides the outcome.
TEST(ControllerStalls, TheDevicesAnswerDecidesTheOutcomeAndWhetherTheBusRestarts) {
    using RC = SimulatedDeviceSpec::RateChange;
    struct Case {
        const char* name;
        std::function<void(SimulatedDeviceSpec&)> shape;
        // Called on each tick of the recovery with the device's rate.
        std::function<void(TickRig&, AudioObjectID, double)> during;
        std::string result;
        bool restarted;
        double maxSeconds;
    };
    // The bus restarts when the device is known to be back at its original rate, even if the
    // alternate was never reached. It stays stopped when the return is unconfirmed or the restart
    // itself fails. The time limits reflect the waiting: a refusal ends within 0.7 s, an accepted
    // but ignored change within 2.6 s, and changes that each take 0.6 s still succeed.
    const std::vector<Case> cases{
        {"alternate refused", [](SimulatedDeviceSpec& d) { d.rateChange = RC::Refuse; }, nullptr,
         "alternate rate failed; original restored", true, 0.7},
        {"alternate accepted but ignored", [](SimulatedDeviceSpec& d) { d.rateChange = RC::AcceptIgnore; }, nullptr,
         "alternate rate failed; original restored", true, 2.6},
        {"original never confirmed", [](SimulatedDeviceSpec&) {},
         [](TickRig& f, AudioObjectID device, double rate) {
             // Refusal begins only once the device reads 44100, so the move away succeeds and just
             // the return fails.
             if (rate == 44100.0) f.hardware.setRateChangeBehaviour(device, RC::Refuse);
         },
         "original rate restoration unconfirmed", false, 4.2},
        {"the restart fails", [](SimulatedDeviceSpec&) {},
         [](TickRig& f, AudioObjectID device, double) {
             // Injected after the first start has succeeded, so the fault hits the restart that
             // ends the recovery.
             f.hardware.injectFault(SimulatedFault::StartDevice, audiostatus::kUnsupported, device);
         },
         "rate restored; awaiting IO; restart failed: " +
             DSPError::deviceStartFailed(audiostatus::kUnsupported).errorDescription(),
         false, 0.7},
        {"changes applied late", [](SimulatedDeviceSpec& d) { d.rateChangeDelayNanos = 600'000'000; }, nullptr,
         "rate restored; awaiting IO", true, 4.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TickRig f;
        const AudioObjectID a = f.addShapedDevice("sim:a", c.shape);
        DspAppState& s = f.withBuses({TickRig::bus("A", "sim:a")});
        s.processing().startProcessing();
        f.ticks(10);
        f.hardware.stall(a);
        ASSERT_TRUE(f.tickUntil([&] { return f.result("A") == "in progress"; }, 4.0));
        const double started = f.uptime();
        const std::shared_ptr<OutputBus> bus = f.output("A");
        ASSERT_TRUE(f.tickUntil(
            [&] {
                if (c.during) c.during(f, a, DeviceTiming::rate(f.hardware, a).value_or(0.0));
                return f.result("A") != "in progress";
            },
            6.0));
        EXPECT_LE(f.uptime() - started, c.maxSeconds);
        EXPECT_EQ(f.result("A"), c.result);
        EXPECT_EQ(bus->isRunning(), c.restarted);
        // Three seconds is a full stall period, long enough for a second attempt to show if one
        // were made.
        f.ticks(60);
        if (!c.restarted) {
            EXPECT_TRUE(f.stalled("A")) << "a bus left stopped stays stalled";
            EXPECT_EQ(f.result("A"), c.result) << "no second attempt";
            EXPECT_FALSE(bus->isRunning());
        }
        EXPECT_TRUE(DspAppStateTestAccess::rateRecoveries(s).empty());
    }
}

TEST(ControllerStalls, NoAlternateRateOrASharedHealthyBusGiveTheSkipTextAndOneAttemptPerStall) {
    {
        SCOPED_TRACE("the device offers only its own rate");
        TickRig f;
        // With 48000 as the sole rate there is nothing to move to, so the stall is recorded as
        // skipped and the bus keeps running.
        const AudioObjectID a = f.addShapedDevice("sim:a", [](SimulatedDeviceSpec& d) {
            d.availableRates = {{48000, 48000}};
        });
        DspAppState& s = f.withBuses({TickRig::bus("A", "sim:a")});
        s.processing().startProcessing();
        f.ticks(10);
        ResultLog log(f, f.id("A"));
        f.hardware.stall(a);
        ASSERT_TRUE(f.tickUntil([&] { return f.stalled("A"); }, 4.0));
        EXPECT_EQ(f.result("A"), kSkipped);
        EXPECT_TRUE(f.output("A")->isRunning()) << "a skipped bus is not stopped";
        const std::string at = f.at("A");
        // After this jump, a second attempt would give the record a clearly different time.
        f.clock.stepWall(60.0);
        f.ticks(100);
        EXPECT_EQ(f.at("A"), at) << "no second attempt";
        EXPECT_TRUE(f.stalled("A"));

        f.hardware.resume(a);
        ASSERT_TRUE(f.tickUntil([&] { return !f.stalled("A"); }, 1.0));
        EXPECT_EQ(f.result("A"), "IO resumed");
        f.hardware.stall(a);  // progress allows one attempt again
        ASSERT_TRUE(f.tickUntil([&] { return f.stalled("A"); }, 4.0));
        // The second skip is listed because "IO resumed" lies between the two.
        EXPECT_EQ(log.results, (std::vector<std::string>{kSkipped, "IO resumed", kSkipped}));
        EXPECT_NE(f.at("A"), at);
    }
    {
        SCOPED_TRACE("another bus on the device is healthy");
        SharedDevice f;
        DspAppState& s = f.startStalled();
        f.ticks(20);
        // A2 restarted a second later than A1 stopped: its last progress is later.
        StallDetector& later = DspAppStateTestAccess::stallDetectors(s).at(f.id("A2"));
        // Moves A2's last progress one second on; passing its own call count keeps the stalled
        // counter from looking as if it had grown. A1 then reaches 3 s while A2 is at about 2 s.
        // A2 counts as healthy simply because it is not yet declared stalled.
        later.restarted(*later.calls(), f.uptime());
        ASSERT_TRUE(f.tickUntil([&] { return f.stalled("A1"); }, 4.0));
        EXPECT_FALSE(f.stalled("A2"));
        EXPECT_EQ(f.result("A1"), kSkipped);
        EXPECT_TRUE(f.output("A1")->isRunning());
        EXPECT_TRUE(DspAppStateTestAccess::rateRecoveries(s).empty());
    }
}

// Both buses reach 3 s on the same tick. A1 is judged while A2 still counts as healthy and is
// skipped; by A2's turn no healthy bus is left, so A2 is recovered. Changing the order in which
// buses are judged would swap the results.
TEST(ControllerStalls, OfTwoBusesOnOneDeviceStallingTogetherTheEarlierIsSkippedAndTheLaterRecovered) {
    SharedDevice f;
    DspAppState& s = f.startStalled();
    ASSERT_TRUE(f.tickUntil([&] { return f.stalled("A1"); }, 4.0));
    EXPECT_TRUE(f.stalled("A2"));
    EXPECT_EQ(f.result("A1"), kSkipped);
    EXPECT_EQ(f.result("A2"), "in progress");
    EXPECT_TRUE(f.output("A1")->isRunning());
    EXPECT_FALSE(f.output("A2")->isRunning());

    ASSERT_TRUE(f.tickUntil([&] { return f.result("A2") != "in progress"; }, 5.0));
    EXPECT_EQ(f.result("A2"), "rate restored; awaiting IO");
    ASSERT_TRUE(f.tickUntil([&] { return s.stalls().stalledBuses.get().empty(); }, 1.0));
    // A1 was never restarted: the device calls back again after A2's recovery, and that progress
    // clears both buses.
    EXPECT_EQ(f.result("A1"), "IO resumed");
    EXPECT_EQ(f.result("A2"), "IO resumed");
}

TEST(ControllerStalls, StopDuringARecoveryEmptiesTheStalledSetAtOnceAndStartWaitsForTheRecovery) {
    TickRig f;
    const AudioObjectID a = f.addDevice("sim:a");
    f.addDevice("sim:b");
    DspAppState& s = f.withBuses({TickRig::bus("A", "sim:a"), TickRig::bus("B", "sim:b")});
    s.processing().startProcessing();
    f.ticks(10);
    f.hardware.stall(a);
    ASSERT_TRUE(f.tickUntil([&] { return f.result("A") == "in progress"; }, 4.0));
    const std::shared_ptr<OutputBus> bus = f.output("A");

    s.processing().stopProcessing(true);
    EXPECT_TRUE(s.stalls().stalledBuses.get().empty());
    // The stop does not cancel the recovery, which still has to bring the rate back. A start in
    // that time is refused, and the test has to call startProcessing again once the result is in.
    s.processing().startProcessing();
    EXPECT_FALSE(s.status().isProcessing.get()) << "refused while the recovery runs";
    EXPECT_FALSE(s.router().isRunning());

    ASSERT_TRUE(f.tickUntil([&] { return f.result("A") != "in progress"; }, 5.0));
    EXPECT_EQ(f.result("A"), "rate restored; awaiting IO");
    EXPECT_FALSE(bus->isRunning()) << "no restart while stopped";
    EXPECT_TRUE(s.stalls().stalledBuses.get().empty());

    s.processing().startProcessing();
    ASSERT_TRUE(s.status().isProcessing.get());
    EXPECT_EQ(s.router().outputBuses().size(), 2u);
    f.ticks(10);
    EXPECT_TRUE(s.stalls().stalledBuses.get().empty());
    // The stop already took A off the stalled list, so the returning callbacks end no stall and
    // the old result stays.
    EXPECT_EQ(f.result("A"), "rate restored; awaiting IO");
}

// A stop empties the stalled set but keeps the last result. Whether the stall shows again after a
// start depends on which comes first, a poll or a callback. A single-rate device is used so that
// no recovery is running to refuse the start.
TEST(ControllerStalls, ABusStillStalledAtAStopIsListedAgainOnlyWhenPolledBeforeItsFirstCallbackAfterTheStart) {
    for (const bool pollFirst : {true, false}) {
        SCOPED_TRACE(pollFirst ? "polled before the first callback" : "the first callback comes first");
        TickRig f;
        const AudioObjectID a = f.addShapedDevice("sim:a", [](SimulatedDeviceSpec& d) {
            d.availableRates = {{48000, 48000}};
        });
        DspAppState& s = f.withBuses({TickRig::bus("A", "sim:a")});
        s.processing().startProcessing();
        f.ticks(10);
        f.hardware.stall(a);
        ASSERT_TRUE(f.tickUntil([&] { return f.stalled("A"); }, 4.0));
        ASSERT_EQ(f.result("A"), kSkipped);
        s.processing().stopProcessing(true);
        EXPECT_TRUE(s.stalls().stalledBuses.get().empty());
        f.hardware.resume(a);

        s.processing().startProcessing();
        if (pollFirst) {
            // Polls without a tick, so the device has not called back yet: the detector still sees
            // no progress and lists the bus again, with its skip result unchanged.
            s.tick().updatePeakLevels();
            EXPECT_TRUE(f.stalled("A"));
            EXPECT_EQ(f.result("A"), kSkipped);
        }
        f.tick();
        EXPECT_FALSE(f.stalled("A"));
        // Only a bus that was listed again can resume. In the other order the counter has grown
        // before the first poll, so the bus is never relisted and the skip text remains.
        EXPECT_EQ(f.result("A"), pollFirst ? "IO resumed" : kSkipped);
    }
}
