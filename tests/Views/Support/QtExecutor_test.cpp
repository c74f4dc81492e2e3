// The executor on the real Qt event loop: each test runs the loop until its last item has run, with a
// guard that ends a stuck loop after 10 s.
#include "Views/Support/QtExecutor.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Async/Clock.hpp"

namespace veltro {
namespace {

// Runs the event loop until `done` is called or the guard expires; false on expiry.
bool runUntilDone(QEventLoop& loop) {
    bool expired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&]() {
        expired = true;
        loop.quit();
    });
    guard.start(10'000);
    loop.exec();
    return !expired;
}

TEST(QtExecutor, PostsFromFourThreadsRunOnTheMainThreadInOrderPerThread) {
    SystemClock clock;
    QtExecutor executor(clock);
    QEventLoop loop;
    constexpr int kThreads = 4;
    constexpr int kItems = 1000;
    std::vector<std::pair<int, int>> ran;  // main thread only
    int offMain = 0;

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t]() {
            for (int i = 0; i < kItems; ++i)
                executor.post([&, t, i]() {
                    if (!executor.isMainThread()) ++offMain;
                    ran.emplace_back(t, i);
                    if (ran.size() == kThreads * kItems) loop.quit();
                });
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(runUntilDone(loop));

    EXPECT_EQ(offMain, 0);
    std::array<int, kThreads> next{};
    for (const auto& [t, i] : ran) {
        EXPECT_EQ(i, next[static_cast<std::size_t>(t)]) << "thread " << t;
        next[static_cast<std::size_t>(t)] = i + 1;
    }
    for (int n : next) EXPECT_EQ(n, kItems);
}

TEST(QtExecutor, TimersFireInTimeOrderAndCancelledOnesNever) {
    using std::chrono::milliseconds;
    using Steady = std::chrono::steady_clock;
    SystemClock clock;
    QtExecutor executor(clock);
    QEventLoop loop;
    std::vector<std::string> fired;
    // Each timer's due time lies between these bounds: the moments before and after postAfter, plus its delay.
    std::map<std::string, std::pair<Steady::time_point, Steady::time_point>> due;
    auto timer = [&](const std::string& name, milliseconds delay) {
        const auto before = Steady::now();
        executor.postAfter(delay, [&fired, name]() { fired.push_back(name); });
        due[name] = {before + delay, Steady::now() + delay};
    };

    timer("3 ms", milliseconds(3));
    timer("1 ms", milliseconds(1));
    timer("2 ms", milliseconds(2));
    const auto cancelledHere = executor.postAfter(milliseconds(2), [&]() { fired.push_back("cancelled on main"); });
    EXPECT_NE(cancelledHere, 0u);
    EXPECT_TRUE(executor.cancel(cancelledHere));
    EXPECT_FALSE(executor.cancel(cancelledHere));

    // Armed on the main thread, cancelled from a worker before it is due.
    const auto cancelledThere = executor.postAfter(milliseconds(4), [&]() { fired.push_back("cancelled on worker"); });
    bool workerCancelled = false;
    std::thread([&]() { workerCancelled = executor.cancel(cancelledThere); }).join();
    EXPECT_TRUE(workerCancelled);

    // Posted from a worker (armed later on the main thread), one of them cancelled before its arming ran.
    std::thread([&]() {
        const auto id = executor.postAfter(milliseconds(1), [&]() { fired.push_back("cancelled before arming"); });
        executor.cancel(id);
        timer("6 ms from worker", milliseconds(6));
    }).join();
    executor.postAfter(milliseconds(20), [&]() { loop.quit(); });
    ASSERT_TRUE(runUntilDone(loop));

    ASSERT_EQ(fired.size(), 4u) << ::testing::PrintToString(fired);
    // In order of due time: no timer ran after one that was surely due later (posted without a stall
    // between them, that is the order of the delays).
    for (std::size_t i = 0; i < fired.size(); ++i)
        for (std::size_t j = i + 1; j < fired.size(); ++j)
            EXPECT_FALSE(due[fired[j]].second < due[fired[i]].first) << fired[j] << " was due before " << fired[i];
}

// A repeating timer runs under one id until cancelled: from its own run, from the main thread,
// and from a worker (armed or not yet armed).
TEST(QtExecutor, RepeatingTimersRunUntilCancelled) {
    SystemClock clock;
    QtExecutor executor(clock);
    QEventLoop loop;
    int selfRuns = 0;
    Executor::TimerId self = 0;
    self = executor.postEvery(std::chrono::milliseconds(2), [&]() {
        if (++selfRuns == 3) {
            EXPECT_TRUE(executor.cancel(self));
        }
    });
    int mainRuns = 0;
    const auto cancelledOnMain = executor.postEvery(std::chrono::milliseconds(1), [&]() { ++mainRuns; });
    int workerRuns = 0;
    const auto cancelledOnWorker = executor.postEvery(std::chrono::milliseconds(1), [&]() { ++workerRuns; });
    std::atomic<int> unarmedRuns = 0;
    std::thread([&]() {
        const auto id = executor.postEvery(std::chrono::milliseconds(1), [&]() { ++unarmedRuns; });
        EXPECT_TRUE(executor.cancel(id));
    }).join();
    int mainAtCancel = -1;
    int workerAtCancel = -1;
    executor.postAfter(std::chrono::milliseconds(15), [&]() {
        EXPECT_TRUE(executor.cancel(cancelledOnMain));
        mainAtCancel = mainRuns;
        std::thread([&]() { EXPECT_TRUE(executor.cancel(cancelledOnWorker)); }).join();
        workerAtCancel = workerRuns;
    });
    executor.postAfter(std::chrono::milliseconds(40), [&]() { loop.quit(); });
    ASSERT_TRUE(runUntilDone(loop));

    EXPECT_EQ(selfRuns, 3);
    EXPECT_GE(mainAtCancel, 2);
    EXPECT_EQ(mainRuns, mainAtCancel);
    EXPECT_GE(workerAtCancel, 2);
    EXPECT_EQ(workerRuns, workerAtCancel);
    EXPECT_EQ(unarmedRuns.load(), 0);
    EXPECT_FALSE(executor.cancel(self));
}

// Under the program's application object its turns are the events delivered: a repeating timer
// alone moves them by one a run, and work posted between two runs by one more.
TEST(QtExecutor, CountsEveryDeliveredEventAsATurn) {
    ASSERT_NE(dynamic_cast<TurnCountingApplication*>(QCoreApplication::instance()), nullptr);
    SystemClock clock;
    QtExecutor executor(clock);
    QEventLoop loop;
    std::vector<std::uint64_t> seen;
    Executor::TimerId id = 0;
    id = executor.postEvery(std::chrono::milliseconds(20), [&]() {
        seen.push_back(executor.turns());
        if (seen.size() == 2) executor.post([] {});
        if (seen.size() == 4) {
            executor.cancel(id);
            loop.quit();
        }
    });
    ASSERT_TRUE(runUntilDone(loop));
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1] - seen[0], 1u);
    EXPECT_EQ(seen[2] - seen[1], 2u);
    EXPECT_EQ(seen[3] - seen[2], 1u);
}

TEST(QtExecutor, KnowsItsMainThreadAndClock) {
    VirtualClock clock;
    QtExecutor executor(clock);
    EXPECT_TRUE(executor.isMainThread());
    bool onWorker = true;
    std::thread([&]() { onWorker = executor.isMainThread(); }).join();
    EXPECT_FALSE(onWorker);
    EXPECT_EQ(&executor.clock(), &clock);
}

}  // namespace
}  // namespace veltro
