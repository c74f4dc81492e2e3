/*
 * Checks that isMainThread() depends on the calling thread, for an executor driven by hand and for
 * one running its own loop.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/ThreadExecutor.hpp"

using namespace veltro;

TEST(Executor, IsMainThreadOnlyOnTheThreadRunningTheWork) {
    VirtualClock clock(0);
    ManualExecutor manual(clock);
    EXPECT_TRUE(manual.isMainThread());
    bool otherThread = true;
    std::thread([&] { otherThread = manual.isMainThread(); }).join();
    EXPECT_FALSE(otherThread);

    ThreadExecutor loop(clock);
    bool inLoop = false;
    bool fromOutside = true;
    std::thread runner([&] { loop.run(); });
    loop.post([&] {
        inLoop = loop.isMainThread();
        // Stopped from inside the work, so run() returns and the join below can finish.
        loop.stop();
    });
    runner.join();
    fromOutside = loop.isMainThread();
    EXPECT_TRUE(inLoop);
    EXPECT_FALSE(fromOutside);
}
