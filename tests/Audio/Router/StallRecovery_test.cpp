/*
 * Checks how a silent audio device is noticed and woken, with times supplied by the tests so that
 * nothing sleeps. StallDetector turns a callback count into notices and recovery requests, and
 * StallRateRecovery moves the device to another sample rate and back. Both are first driven by
 * hand. StalledDeviceScenario then joins them on a simulated device: a repeating tick polls the
 * detector, stops the bus when recovery is requested, advances the recovery and restarts the bus
 * once the original rate is confirmed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

#include "Audio/Devices/DeviceTiming.hpp"
#include "Audio/Router/StallDetector.hpp"
#include "Audio/Router/StallRateRecovery.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"

using namespace veltro;
using namespace std::chrono_literals;
using Poll = StallDetector::Poll;

TEST(StallDetector, AnnouncesAStallOnceAndRequestsOneRecovery) {
    StallDetector d;
    // The arguments are the time in seconds, the callback count, whether the bus runs, whether the
    // device is alive and whether recovery is automatic. The first poll sets the baseline, so the
    // count of 10 is timed from 0.0.
    EXPECT_EQ(d.poll(0.0, 10, true, true, false), Poll{});
    EXPECT_EQ(d.poll(1.0, 10, true, true, false), Poll{});
    EXPECT_EQ(d.poll(2.9, 10, true, true, false), Poll{});
    // Three seconds without a new callback is enough, the limit included: 2.9 was still quiet.
    // With automatic recovery off, the stall is announced but no recovery is requested.
    EXPECT_EQ(d.poll(3.0, 10, true, true, false), (Poll{true, false}));
    EXPECT_EQ(d.poll(3.5, 10, true, true, false), Poll{});
    EXPECT_EQ(d.poll(4.0, 10, true, true, true), (Poll{false, true}));  // automatic switched on
    EXPECT_EQ(d.poll(4.5, 10, true, true, true), Poll{});
    EXPECT_EQ(d.poll(5.0, 11, true, true, true), Poll{});  // progress clears the stall
    EXPECT_FALSE(d.stalled());
    EXPECT_FALSE(d.attempted());
    // The last progress was at 5.0, so the next stall falls due at 8.0. Clearing the first one
    // re-armed both the notice and the request.
    EXPECT_EQ(d.poll(8.0, 11, true, true, true), (Poll{true, true}));  // announced again

    StallDetector automatic;
    automatic.poll(0.0, 0, true, true, true);
    EXPECT_EQ(automatic.poll(3.0, 0, true, true, true), (Poll{true, true}));
}

TEST(StallDetector, NotRunningOrDeadChangesNothingAndRestartRebases) {
    StallDetector d;
    d.poll(0.0, 5, true, true, true);
    EXPECT_EQ(d.poll(10.0, 5, false, true, true), Poll{});
    EXPECT_EQ(d.poll(11.0, 5, true, false, true), Poll{});
    EXPECT_FALSE(d.stalled());
    // The time without progress kept counting from the last observed progress.
    EXPECT_EQ(d.poll(12.0, 5, true, true, true), (Poll{true, true}));

    // The restart sets the count baseline to 0 but does not end the stall. A count still at 0
    // proves nothing; the first callback, count 1 at 12.2, clears it.
    d.restarted(0, std::nullopt);
    EXPECT_TRUE(d.stalled());
    EXPECT_EQ(d.poll(12.1, 0, true, true, true), Poll{});
    EXPECT_EQ(d.poll(12.2, 1, true, true, true), Poll{});
    EXPECT_FALSE(d.stalled());

    StallDetector watching;
    watching.poll(0.0, 100, true, true, true);
    // Given a progress time, the restart measures silence from there: 2.5 plus 3 s is 5.5, so 5.4
    // is still too early.
    watching.restarted(0, 2.5);
    EXPECT_EQ(watching.lastProgress(), 2.5);
    EXPECT_EQ(watching.poll(5.4, 0, true, true, true), Poll{});
    EXPECT_EQ(watching.poll(5.5, 0, true, true, true), (Poll{true, true}));
}

namespace {

// A scripted device rate for the recovery's read and write operations.
struct FakeRate {
    double rate = 48000;
    // A refused write returns false and leaves the rate alone. An accepted write with applyWrites
    // off returns true but the rate never moves, as when a driver takes a request and ignores it.
    bool acceptWrites = true;
    bool applyWrites = true;
    std::vector<double> writes;

    StallRateRecovery::ReadRate reader() {
        return [this]() -> std::optional<double> { return rate; };
    }
    StallRateRecovery::WriteRate writer() {
        return [this](double r) {
            writes.push_back(r);
            if (acceptWrites && applyWrites) rate = r;
            return acceptWrites;
        };
    }
};

}  // namespace

TEST(StallRateRecovery, Outcomes) {
    {  // accepted and confirmed: the fastest path
        FakeRate dev;
        StallRateRecovery r(48000, 44100);
        // The first call requests 44100. At 0.25 the settle time is over and the alternate reads
        // back, so 48000 is requested; the same 0.25 s must pass again before 0.5 can confirm it.
        EXPECT_FALSE(r.advance(0.0, dev.reader(), dev.writer()));
        EXPECT_FALSE(r.advance(0.1, dev.reader(), dev.writer()));  // settling
        EXPECT_FALSE(r.advance(0.25, dev.reader(), dev.writer()));
        EXPECT_EQ(r.stage(), StallRateRecovery::Stage::verify);
        EXPECT_FALSE(r.advance(0.4, dev.reader(), dev.writer()));
        EXPECT_TRUE(r.advance(0.5, dev.reader(), dev.writer()));
        EXPECT_EQ(r.result(), "rate restored; awaiting IO");
        EXPECT_EQ(dev.writes, (std::vector<double>{44100, 48000}));
        // Success is returned once. Later calls return false and keep the result, so a caller must
        // act on the first true.
        EXPECT_FALSE(r.advance(9.0, dev.reader(), dev.writer()));
        EXPECT_EQ(r.result(), "rate restored; awaiting IO");
    }
    {  // the alternate is refused: restore after the settle time, no deadline wait
        FakeRate dev;
        StallRateRecovery r(48000, 44100);
        dev.acceptWrites = false;
        r.advance(0.0, dev.reader(), dev.writer());
        dev.acceptWrites = true;
        EXPECT_FALSE(r.advance(0.25, dev.reader(), dev.writer()));
        EXPECT_EQ(r.stage(), StallRateRecovery::Stage::verify);
        // True means that the original rate is confirmed, not that the alternate worked; the
        // result text tells the two apart.
        EXPECT_TRUE(r.advance(0.5, dev.reader(), dev.writer()));
        EXPECT_EQ(r.result(), "alternate rate failed; original restored");
    }
    {  // accepted but never seen: waits for the deadline, then restores
        FakeRate dev;
        dev.applyWrites = false;
        StallRateRecovery r(48000, 44100);
        r.advance(0.0, dev.reader(), dev.writer());
        EXPECT_FALSE(r.advance(1.9, dev.reader(), dev.writer()));
        EXPECT_EQ(r.stage(), StallRateRecovery::Stage::restore);
        r.advance(2.0, dev.reader(), dev.writer());
        EXPECT_EQ(r.stage(), StallRateRecovery::Stage::verify);
        EXPECT_FALSE(r.alternateOK());
        EXPECT_TRUE(r.advance(2.25, dev.reader(), dev.writer()));
        EXPECT_EQ(r.result(), "alternate rate failed; original restored");
    }
    {  // the original never comes back
        FakeRate dev;
        StallRateRecovery r(48000, 44100);
        r.advance(0.0, dev.reader(), dev.writer());
        r.advance(0.3, dev.reader(), dev.writer());  // restore requested at 0.3
        dev.rate = 96000;
        EXPECT_FALSE(r.advance(2.29, dev.reader(), dev.writer()));
        EXPECT_EQ(r.stage(), StallRateRecovery::Stage::verify);
        // The verify deadline is 2 s after the restore request: 0.3 + 2 = 2.3. The recovery then
        // completes while returning false, so a caller has to look at the stage as well as the
        // return value.
        EXPECT_FALSE(r.advance(2.3, dev.reader(), dev.writer()));
        EXPECT_EQ(r.stage(), StallRateRecovery::Stage::complete);
        EXPECT_EQ(r.result(), "original rate restoration unconfirmed");
    }
    {  // a refused restore request is replaced by the verify outcome
        FakeRate dev;
        StallRateRecovery r(48000, 44100);
        r.advance(0.0, dev.reader(), dev.writer());
        dev.acceptWrites = false;
        r.advance(0.25, dev.reader(), dev.writer());
        EXPECT_EQ(r.result(), "restore request failed");
        dev.rate = 48000;
        EXPECT_TRUE(r.advance(0.5, dev.reader(), dev.writer()));
        EXPECT_EQ(r.result(), "rate restored; awaiting IO");
    }
}

namespace {

// The controller's use of both types on one simulated device, at a 20 Hz tick.
struct StalledDeviceScenario {
    VirtualClock clock{0};
    ManualExecutor executor{clock};
    SimulatedAudioHardware hw{executor};
    AudioObjectID device = 0;
    AudioIOProcID proc = 0;
    std::atomic<std::int64_t> calls{0};
    StallDetector detector;
    std::optional<StallRateRecovery> recovery;
    std::optional<double> stallNoticedAt;
    std::optional<std::string> outcome;
    bool running = false;
    std::optional<std::chrono::milliseconds> playsFor;  // after each start, then stalls again
    std::vector<double> notices;
    std::vector<double> recoveries;
    int relapses = 0;

    explicit StalledDeviceScenario(SimulatedDeviceSpec::RateChange behaviour) {
        SimulatedDeviceSpec spec;
        spec.uid = "speaker";
        spec.rateChange = behaviour;
        spec.rateChangeDelayNanos = 40'000'000;
        device = hw.addDevice(spec);
        startBus();
    }
    void startBus() {
        proc = hw.createIOProc(device, [this](const AudioIOCycle&) { calls.fetch_add(1); }).value;
        hw.startDevice(device, proc);
        running = true;
        // Matches the baseline of 0 that tick() passes to restarted(); a count carried over from
        // the previous run could be taken for progress.
        calls = 0;
        if (playsFor) executor.postAfter(*playsFor, [this] { hw.stall(device); });
    }
    void stopBus() {
        hw.stopDevice(device, proc);
        hw.destroyIOProc(device, proc);
        running = false;
    }
    void tick() {
        const double now = clock.uptimeSeconds();
        const bool alive = hw.readUInt(device, AudioUIntProperty::IsAlive, AudioScope::Global).value == 1;
        const Poll p = detector.poll(now, calls.load(), running, alive, true);
        if (p.notice) stallNoticedAt = now;
        if (p.notice) notices.push_back(now);
        if (p.relapsed) ++relapses;
        if (p.recover) recoveries.push_back(now);
        if (p.recover) {
            const auto rate = DeviceTiming::rate(hw, device);
            const auto alternate = DeviceTiming::alternateRate(hw, device, rate.value_or(0));
            // A failed assertion returns from tick() before it posts itself again, so the polling
            // stops too.
            ASSERT_TRUE(rate && alternate);
            // The bus is stopped before the recovery touches the rate. With running false, the
            // polls made during the recovery leave the detector unchanged.
            stopBus();
            recovery.emplace(*rate, *alternate);
        }
        if (recovery) {
            const bool confirmed = recovery->advance(
                now, [this] { return DeviceTiming::rate(hw, device); },
                [this](double r) { return DeviceTiming::setRate(hw, device, r); });
            if (recovery->stage() == StallRateRecovery::Stage::complete) {
                outcome = recovery->result().value_or("failed");
                recovery.reset();
                // An unconfirmed original rate leaves the bus stopped; a confirmed one restarts it
                // even if the alternate rate had failed.
                if (confirmed) {
                    startBus();
                    detector.restarted(0, std::nullopt);
                }
            }
        }
        executor.postAfter(50ms, [this] { tick(); });
    }
};

}  // namespace

TEST(StallRateRecovery, StalledSimulatedDeviceIsDetectedAfterThreeSecondsAndWokenThroughAnotherRate) {
    StalledDeviceScenario s(SimulatedDeviceSpec::RateChange::Apply);
    s.executor.post([&] { s.tick(); });
    s.executor.advance(1s);
    s.hw.stall(s.device);
    const double stalledAt = s.clock.uptimeSeconds();
    s.executor.advance(5s);
    ASSERT_TRUE(s.stallNoticedAt.has_value());
    EXPECT_GE(*s.stallNoticedAt - stalledAt, 3.0);
    // The count is sampled every 50 ms, so the upper bound leaves two ticks beyond the 3 s.
    EXPECT_LT(*s.stallNoticedAt - stalledAt, 3.1);
    ASSERT_EQ(s.outcome, "rate restored; awaiting IO");
    EXPECT_TRUE(s.running);
    EXPECT_EQ(DeviceTiming::rate(s.hw, s.device), 48000.0);
    const auto before = s.calls.load();
    s.executor.advance(1s);
    EXPECT_GT(s.calls.load(), before + 90);  // playing again
    EXPECT_FALSE(s.detector.stalled());
}

TEST(StallRateRecovery, RefusedRateIsReportedWithItsOutcome) {
    StalledDeviceScenario s(SimulatedDeviceSpec::RateChange::Refuse);
    s.executor.post([&] { s.tick(); });
    s.executor.advance(1s);
    s.hw.stall(s.device);
    s.executor.advance(5s);
    // The device that refuses the change still reads 48000, so the original rate confirms and the
    // bus is restarted.
    EXPECT_EQ(s.outcome, "alternate rate failed; original restored");
    // Restarted, but the device still does not call back: the bus stays stalled
    // and no second recovery is attempted for the same stall.
    s.stallNoticedAt.reset();
    s.outcome.reset();
    s.executor.advance(10s);
    EXPECT_TRUE(s.running);
    EXPECT_EQ(s.calls.load(), 0);
    EXPECT_TRUE(s.detector.stalled());
    EXPECT_FALSE(s.stallNoticedAt.has_value());
    EXPECT_FALSE(s.outcome.has_value());
    EXPECT_EQ(s.relapses, 1) << "the silent restart is reported once";
}

TEST(StallDetector, ARelapseAfterARestartWaitsLongerEachTimeUntilTheBusPlays) {
    StallDetector d;
    d.poll(0.0, 0, true, true, true);
    ASSERT_EQ(d.poll(3.0, 0, true, true, true), (Poll{true, true}));
    double t = 3.0;
    // The first retry wait is 4.5 s and each later one doubles up to 60 s: 36 would give 72 and is
    // capped. First round: restart at 3.0, callback at 4.5, relapse announced at 7.5, recovery
    // requested at 12.0.
    for (const double wait : {4.5, 9.0, 18.0, 36.0, 60.0, 60.0}) {
        d.restarted(0, std::nullopt);
        EXPECT_EQ(d.poll(t + 1.0, 0, true, true, true), Poll{});  // the probation starts
        EXPECT_EQ(d.poll(t + 1.5, 1, true, true, true), Poll{});  // one callback, then silence
        EXPECT_FALSE(d.stalled());
        t += 4.5;
        // A relapse is announced at once, but its recovery is held back until the wait has passed.
        EXPECT_EQ(d.poll(t, 1, true, true, true), (Poll{true, false, true})) << wait;
        EXPECT_EQ(d.retryWaitSeconds(), wait);
        EXPECT_EQ(d.poll(t + wait - 0.5, 1, true, true, true), Poll{});
        t += wait;
        EXPECT_EQ(d.poll(t, 1, true, true, true), (Poll{false, true})) << wait;
    }

    // Progress for a stall's length after the restart: the waits start over.
    d.restarted(0, t);
    EXPECT_EQ(d.poll(t + 1.0, 5, true, true, true), Poll{});
    // 3 s after the restart at t the count is still rising, which ends the probation and drops the
    // relapse history; the stall at t + 6 is therefore recovered without a wait.
    EXPECT_EQ(d.poll(t + 3.0, 9, true, true, true), Poll{});
    EXPECT_EQ(d.relapses(), 0);
    EXPECT_EQ(d.poll(t + 6.0, 9, true, true, true), (Poll{true, true}));
}

TEST(StallRateRecovery, ADeviceThatNeverPlaysIsRestartedLessAndLessOften) {
    StalledDeviceScenario s(SimulatedDeviceSpec::RateChange::Apply);
    s.playsFor = 200ms;  // wakes with every rate change, then stalls again
    s.executor.post([&] { s.tick(); });
    s.executor.advance(1s);
    s.hw.stall(s.device);
    // Long enough for six recoveries: the waits add up to 127.5 s, and six 3 s detections, five
    // restarts of about 0.7 s and the first second bring the sixth to about 150 s.
    s.executor.advance(std::chrono::seconds(160));
    ASSERT_GE(s.recoveries.size(), 6u);
    ASSERT_GE(s.notices.size(), s.recoveries.size());
    const double expected[] = {0.0, 4.5, 9.0, 18.0, 36.0, 60.0};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(s.recoveries[i] - s.notices[i], expected[i], 0.051) << i;
    }
    EXPECT_EQ(s.relapses, static_cast<int>(s.notices.size()) - 1) << "every stall after a restart";

    // Once the device plays, the next stall is recovered at once.
    s.playsFor.reset();
    const std::size_t before = s.recoveries.size();
    // By now the seventh stall, noticed at about 154 s, is waiting out its 60 s; 70 s from 161 s
    // covers its recovery, after which the device keeps playing.
    s.executor.advance(std::chrono::seconds(70));
    ASSERT_EQ(s.recoveries.size(), before + 1);
    s.executor.advance(5s);
    EXPECT_FALSE(s.detector.stalled());
    EXPECT_EQ(s.detector.relapses(), 0);
    s.hw.stall(s.device);
    s.executor.advance(4s);
    ASSERT_EQ(s.recoveries.size(), before + 2);
    EXPECT_NEAR(s.recoveries.back() - s.notices.back(), 0.0, 1e-9);
}
