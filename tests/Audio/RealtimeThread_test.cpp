// This program installs the allocation trap itself when the build does not.
#if !defined(VELTRO_RT_ALLOC_TRAP)
#define VELTRO_DEFINE_ALLOCATION_TRAP 1
#endif
#include "Platform/RealtimeThread.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace veltro::realtime;

namespace {
// Keeps the optimiser from removing an allocation.
void* volatile gSink = nullptr;

// The counters keep growing, so a measurement takes now() before and after the code under test and
// subtracts the two with since().
struct HeapUse {
    std::uint64_t allocations, releases;
    static HeapUse now() { return {realtimeAllocationCount(), realtimeDeallocationCount()}; }
    HeapUse since(const HeapUse& before) const { return {allocations - before.allocations, releases - before.releases}; }
};
}  // namespace

TEST(RealtimeThread, ScopeMarksThreadAndFlushesDenormalsThenRestores) {
    ASSERT_FALSE(isCurrentThreadRealtime());
    const unsigned before = floatingPointMode();
    // Volatile keeps the products from being computed at compile time, where the thread's
    // floating-point mode has no effect. 1e-38 * 0.01 = 1e-40 is below the smallest normal float,
    // about 1.18e-38, but still representable as a denormal.
    volatile float tiny = 1e-38f;
    {
        RealtimeScope scope;
        EXPECT_TRUE(isCurrentThreadRealtime());
        EXPECT_TRUE(flushToZeroEnabled());
        {
            RealtimeScope nested;
            EXPECT_TRUE(isCurrentThreadRealtime());
        }
        // Leaving the nested scope must bring back the state it found, which is still real-time
        // here.
        EXPECT_TRUE(isCurrentThreadRealtime());
        const float product = tiny * 0.01f;  // a denormal result flushes to 0
        EXPECT_EQ(product, 0.0f);
    }
    EXPECT_FALSE(isCurrentThreadRealtime());
    EXPECT_EQ(floatingPointMode(), before);
    const float product = tiny * 0.01f;
    EXPECT_GT(product, 0.0f);

    // A separate thread shows that the mark belongs to one thread: the test's own thread must stay
    // unmarked afterwards.
    std::thread([] {
        markCurrentThreadRealtime(true);
        EXPECT_TRUE(isCurrentThreadRealtime());
        EXPECT_TRUE(flushToZeroEnabled());
        markCurrentThreadRealtime(false);
        EXPECT_FALSE(isCurrentThreadRealtime());
    }).join();
    EXPECT_FALSE(isCurrentThreadRealtime());
}

TEST(RealtimeThread, TrapCountsHeapUseOnlyOnRealtimeThreads) {
    ASSERT_TRUE(allocationTrapInstalled());
    auto start = HeapUse::now();
    gSink = new int(1);
    delete static_cast<int*>(gSink);
    { std::vector<double> v(100); gSink = v.data(); }
    auto used = HeapUse::now().since(start);
    EXPECT_EQ(used.allocations, 0u);
    EXPECT_EQ(used.releases, 0u);

    start = HeapUse::now();
    {
        // Declared first, so it is destroyed last: both unique_ptrs release their memory while the
        // thread is still marked. With the deleted int that makes three allocations and three
        // releases.
        RealtimeScope scope;
        gSink = new int(2);
        delete static_cast<int*>(gSink);
        auto p = std::make_unique<float[]>(64);
        gSink = p.get();
        auto aligned = std::make_unique<std::max_align_t>();
        gSink = aligned.get();
    }
    used = HeapUse::now().since(start);
    EXPECT_EQ(used.allocations, 3u);
    EXPECT_EQ(used.releases, 3u);
}

TEST(RealtimeThread, TrapCanAbort) {
    // Set before EXPECT_DEATH, whose statement runs in a child process, so the abort leaves the
    // test program alive.
    setAllocationTrapMode(AllocationTrapMode::Abort);
    EXPECT_DEATH(
        {
            RealtimeScope scope;
            gSink = new int(3);
        },
        "heap allocation on a real-time thread");
    // Puts counting back, since the mode outlives the test and a later allocation on a real-time
    // thread would end the program.
    setAllocationTrapMode(AllocationTrapMode::Count);
}
