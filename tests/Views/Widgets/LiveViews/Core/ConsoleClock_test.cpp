/*
 * Checks timers that fire on a wall-clock grid and are shared by all subscribers of the same
 * interval, and SettlingTicks, which drops its subscription when there is nothing to follow.
 * ConsoleClock::schedule() hands out the schedule for an interval; subscribing to it arms the
 * timer and the last disconnect ends it. Time is virtual: advancing the executor runs what is due,
 * while stepWall() shifts only the wall time and leaves the monotonic time alone.
 */
#include "Views/Widgets/LiveViews/Core/ConsoleClock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Connection.hpp"
#include "Platform/Async/ManualExecutor.hpp"

namespace veltro {
namespace {

using namespace std::chrono_literals;

// Whether a wall time lies on the grid of `interval` since the epoch, within a microsecond.
bool onGrid(double wall, double interval) {
    // Turns the fractional part of k back into seconds. With an interval of 0.5 and a time 10.3 s
    // after the epoch, k is 20.6, which is 0.4 intervals or 0.2 s off the grid. Doubles near 1.8e9
    // are about 2.4e-7 apart, so the microsecond allows for a few rounding steps.
    const double k = (wall - ConsoleClock::kEpochUnixSeconds) / interval;
    return std::abs(k - std::round(k)) * interval < 1e-6;
}

class ConsoleClockTest : public ::testing::Test {
protected:
    // Records the wall time of every fire.
    Connection record(double interval, std::vector<double>& fires) {
        // The callback keeps a reference to `fires`, so the vector has to outlive the connection.
        // The tests declare the vector first for that reason.
        return ConsoleClock::schedule(executor, interval)->subscribe([this, &fires] { fires.push_back(clock.wallSeconds()); });
    }

    // A wall start off every grid, to show the first fire snaps onto it.
    VirtualClock clock{1'000'000'000'000LL, 1'800'000'000.123456};
    // Declared after the clock it is built on, so it is created later and destroyed first.
    ManualExecutor executor{clock};
};

TEST_F(ConsoleClockTest, SubscribersOfOneIntervalShareOneTimerAndItsInstants) {
    std::vector<double> first, second;
    auto a = record(ConsoleClock::status, first);
    executor.advance(300ms);
    auto b = record(ConsoleClock::status, second);
    EXPECT_EQ(executor.pendingCount(), 1u) << "one timer for the interval";
    // Asking for the schedule again returns the shared one and does not itself count as a
    // subscriber.
    EXPECT_EQ(ConsoleClock::schedule(executor, ConsoleClock::status)->subscriberCount(), 2u);

    executor.advance(3s);
    ASSERT_GE(second.size(), 6u);
    // `second` joined 300 ms later, so only the tail of `first` can match it. The times compare
    // exactly equal because both callbacks run in the same fire.
    const std::vector<double> firstSinceSecond(first.end() - static_cast<std::ptrdiff_t>(second.size()), first.end());
    EXPECT_EQ(firstSinceSecond, second);
    for (const double wall : first) EXPECT_TRUE(onGrid(wall, ConsoleClock::status)) << std::to_string(wall);

    a.disconnect();
    EXPECT_EQ(executor.pendingCount(), 1u);
    b.disconnect();
    EXPECT_EQ(executor.pendingCount(), 0u) << "the last subscription ends the timer";
}

TEST_F(ConsoleClockTest, ATenthOfASecondScheduleFiresOncePerTenthForTenSeconds) {
    std::vector<double> fires;
    auto subscription = record(ConsoleClock::loudness, fires);
    executor.advance(10s);
    // Ten seconds hold 100 instants 0.1 s apart; 99 leaves room for one lost at the edge.
    ASSERT_GE(fires.size(), 99u);
    ASSERT_LE(fires.size(), 100u);
    for (std::size_t i = 1; i < fires.size(); ++i) {
        EXPECT_NEAR(fires[i] - fires[i - 1], 0.1, 1e-6) << "fire " << i;
        EXPECT_TRUE(onGrid(fires[i], ConsoleClock::loudness));
    }
}

TEST_F(ConsoleClockTest, EveryNamedIntervalLandsOnItsGrid) {
    for (const double interval : {ConsoleClock::meters, ConsoleClock::spectrum, ConsoleClock::loudness,
                                  ConsoleClock::status, ConsoleClock::events}) {
        std::vector<double> fires;
        auto subscription = record(interval, fires);
        executor.advance(2500ms);
        // Without this check an interval that did not fire would pass, since the loop below would
        // have nothing to test.
        ASSERT_FALSE(fires.empty());
        for (std::size_t i = 0; i < fires.size(); ++i) {
            EXPECT_TRUE(onGrid(fires[i], interval)) << interval;
            if (i > 0) {
                EXPECT_NEAR(fires[i] - fires[i - 1], interval, 1e-6) << interval;
            }
        }
    }
}

TEST_F(ConsoleClockTest, AStepOfTheWallClockHealsAtTheNextFire) {
    std::vector<double> fires;
    auto subscription = record(ConsoleClock::status, fires);
    executor.advance(1200ms);
    const std::size_t before = fires.size();
    clock.stepWall(0.2);  // the armed timer still runs on monotonic time
    executor.advance(1100ms);
    ASSERT_GE(fires.size(), before + 2);
    // The step makes this fire land 0.2 s past an instant. The next one is then aimed only 0.3 s
    // ahead, for example from 10.7 to 11.0, which puts it back on the grid.
    EXPECT_FALSE(onGrid(fires[before], ConsoleClock::status)) << "the fire already armed lands off the grid";
    for (std::size_t i = before + 1; i < fires.size(); ++i) EXPECT_TRUE(onGrid(fires[i], ConsoleClock::status));
}

// Ticks that rest while processing is stopped and nothing changes: a view reading values that stand
// still then wakes nobody, yet follows at once when processing starts or it is woken.
TEST_F(ConsoleClockTest, SettlingTicksRestOnceASecondPassedStillWhileStopped) {
    bool processing = false;
    int fires = 0;
    bool changes = false;
    // Takes three callables: where to subscribe, whether processing runs, and what to do on a
    // fire. The last returns true when something changed, which restarts the still second.
    SettlingTicks ticks([this] { return ConsoleClock::schedule(executor, ConsoleClock::status); },
                        [&processing] { return processing; },
                        [&] {
                            ++fires;
                            return changes;
                        });
    const auto subscribers = [this] { return ConsoleClock::schedule(executor, ConsoleClock::status)->subscriberCount(); };
    EXPECT_FALSE(ticks.ticking());
    ticks.wake();
    EXPECT_FALSE(ticks.ticking()) << "not started: a wake subscribes nothing";

    ticks.start();
    executor.advance(600ms);
    EXPECT_TRUE(ticks.ticking()) << "one still fire is not a second";
    executor.advance(500ms);
    EXPECT_FALSE(ticks.ticking()) << "two still fires of 0.5 s: resting";
    EXPECT_EQ(subscribers(), 0u);
    EXPECT_EQ(executor.pendingCount(), 0u) << "no timer while resting";
    const int rested = fires;
    executor.advance(5s);
    EXPECT_EQ(fires, rested);

    // Processing: ticks however still the values, until a second after it stopped.
    processing = true;
    ticks.wake();
    executor.advance(5s);
    EXPECT_TRUE(ticks.ticking());
    // Five seconds at 0.5 s are exactly ten fires, so wake() adds no call of its own.
    EXPECT_EQ(fires, rested + 10);
    processing = false;
    executor.advance(1s);
    EXPECT_FALSE(ticks.ticking());

    // A change counts the second afresh.
    ticks.wake();
    changes = true;
    executor.advance(3s);
    EXPECT_TRUE(ticks.ticking()) << "still changing";
    changes = false;
    // The first still fire after the changes covers only half a second; the next one completes the
    // second and brings the rest.
    executor.advance(500ms);
    EXPECT_TRUE(ticks.ticking());
    executor.advance(500ms);
    EXPECT_FALSE(ticks.ticking());

    // Stopped (the view hidden): nothing wakes it until it starts again.
    ticks.wake();
    ticks.stop();
    EXPECT_FALSE(ticks.ticking());
    ticks.wake();
    EXPECT_FALSE(ticks.ticking());
    ticks.start();
    EXPECT_TRUE(ticks.ticking());
    // One subscription, not two: the wake() calls while stopped left nothing behind for start() to
    // double.
    EXPECT_EQ(subscribers(), 1u);
}

// An instant already reached, or less than about a millisecond away, counts as past. Otherwise a
// timer that fires slightly early would be armed again for the same instant and fire twice. Here
// 0.5 ms before 10.5 moves on to 11.0, while 2 ms before still aims at 10.5.
TEST(ConsoleClockGrid, AimsPastAnInstantReachedWithinTheTolerance) {
    const double epoch = ConsoleClock::kEpochUnixSeconds;
    EXPECT_DOUBLE_EQ(ConsoleClock::nextGridInstant(epoch + 10.2, 0.5), epoch + 10.5);
    EXPECT_DOUBLE_EQ(ConsoleClock::nextGridInstant(epoch + 10.5, 0.5), epoch + 11.0);
    EXPECT_DOUBLE_EQ(ConsoleClock::nextGridInstant(epoch + 10.4995, 0.5), epoch + 11.0) << "a hair before an instant";
    EXPECT_DOUBLE_EQ(ConsoleClock::nextGridInstant(epoch + 10.498, 0.5), epoch + 10.5);
}

}  // namespace
}  // namespace veltro
