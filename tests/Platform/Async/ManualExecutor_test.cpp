/*
 * Pins down how ManualExecutor and VirtualClock share time. Advancing moves the clock to each
 * item's due time, runs the item there, and ends at the full distance asked for. No real waiting
 * is involved, so times can be compared to the nanosecond.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"

using namespace veltro;
using namespace std::chrono_literals;

TEST(ManualExecutor, RunsDueWorkInTimeOrderWithClockAtEachItem) {
    VirtualClock clock(0);
    ManualExecutor ex(clock);
    std::vector<std::pair<std::string, std::int64_t>> log;
    ex.postAfter(30ms, [&] { log.push_back({"c", clock.monotonicNanos()}); });
    // Shares its due time with the next item, and the two run in the order they were posted. The
    // item due at 30 ms was posted first but runs last.
    ex.postAfter(10ms, [&] { log.push_back({"a", clock.monotonicNanos()}); });
    ex.postAfter(10ms, [&] { log.push_back({"b", clock.monotonicNanos()}); });
    ex.post([&] { log.push_back({"now", clock.monotonicNanos()}); });

    EXPECT_TRUE(log.empty());  // nothing runs until the test drives it
    ex.advance(20ms);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], (std::pair<std::string, std::int64_t>{"now", 0}));
    EXPECT_EQ(log[1], (std::pair<std::string, std::int64_t>{"a", 10'000'000}));
    EXPECT_EQ(log[2], (std::pair<std::string, std::int64_t>{"b", 10'000'000}));
    EXPECT_EQ(clock.monotonicNanos(), 20'000'000);
    // 20 ms + 10 ms reaches 30 ms exactly, and work due at the end of an advance still runs.
    ex.advance(10ms);
    EXPECT_EQ(log.back().first, "c");
}

TEST(ManualExecutor, CancelAndRepeatingTimers) {
    VirtualClock clock(0);
    ManualExecutor ex(clock);
    int ticks = 0;
    bool cancelledRan = false;
    auto id = ex.postAfter(5ms, [&] { cancelledRan = true; });
    EXPECT_TRUE(ex.cancel(id));
    EXPECT_FALSE(ex.cancel(id));
    std::function<void()> tick = [&] {
        ++ticks;
        // The delay counts from the virtual time of the current run, so one second holds 1000 / 50
        // = 20 runs, the last at its very end.
        ex.postAfter(50ms, tick);  // a 20 Hz tick re-arming itself
    };
    ex.postAfter(50ms, tick);
    ex.advance(1s);
    EXPECT_FALSE(cancelledRan);
    EXPECT_EQ(ticks, 20);

    // One repeating timer: the same cadence at the same virtual times under one id, until it
    // cancels itself from its own run.
    std::vector<std::int64_t> at;
    // Declared beforehand because the callback reads it by reference to cancel itself.
    Executor::TimerId every = 0;
    every = ex.postEvery(50ms, [&] {
        at.push_back(clock.monotonicNanos());
        if (at.size() == 20) {
            EXPECT_TRUE(ex.cancel(every));
        }
    });
    const std::int64_t start = clock.monotonicNanos();
    // Two seconds would hold 40 runs, so stopping at 20 proves the cancellation.
    ex.advance(2s);
    ASSERT_EQ(at.size(), 20u);
    for (std::size_t i = 0; i < at.size(); ++i) EXPECT_EQ(at[i], start + static_cast<std::int64_t>(i + 1) * 50'000'000);
    EXPECT_FALSE(ex.cancel(every));
}

TEST(ManualExecutor, MainThreadSleepRunsOnlyRealtimeWork) {
    VirtualClock clock(0);
    ManualExecutor ex(clock);
    int deviceCallbacks = 0;
    bool mainRan = false;
    std::function<void()> device = [&] {
        ++deviceCallbacks;
        ex.scheduleAt(clock.monotonicNanos() + 1'000'000, device, ManualExecutor::Lane::Realtime);
    };
    ex.scheduleAt(1'000'000, device, ManualExecutor::Lane::Realtime);
    ex.postAfter(2ms, [&] { mainRan = true; });

    clock.sleepFor(15ms);  // the main thread waits for a fade
    EXPECT_EQ(clock.monotonicNanos(), 15'000'000);
    // One callback per millisecond, from 1 ms up to and including 15 ms.
    EXPECT_EQ(deviceCallbacks, 15);
    EXPECT_FALSE(mainRan);
    ex.runPending();
    EXPECT_TRUE(mainRan);
}

TEST(Clock, VirtualWallTimeFollowsAdvanceAndStepsAlone) {
    // Starts at 1000 s of uptime, given in nanoseconds, so 2.5 s later the uptime is 1002.5.
    // Stepping the wall time leaves that alone.
    VirtualClock clock(1'000'000'000'000, 1'800'000'000.0);
    ManualExecutor ex(clock);
    ex.advance(2500ms);
    EXPECT_DOUBLE_EQ(clock.wallSeconds(), 1'800'000'002.5);
    clock.stepWall(-3600.0);  // the user sets the clock back an hour
    EXPECT_DOUBLE_EQ(clock.wallSeconds(), 1'799'996'402.5);
    EXPECT_DOUBLE_EQ(clock.uptimeSeconds(), 1002.5);
    ex.advance(500ms);
    EXPECT_DOUBLE_EQ(clock.wallSeconds(), 1'799'996'403.0);
}
