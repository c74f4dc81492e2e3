/*
 * Checks what marking a thread as real-time does: denormal results flush to zero, and heap calls
 * on that thread are counted or abort the process. The counting tests take a HeapUse snapshot
 * before and after a block and compare the difference, so what ran earlier does not matter. The
 * last test builds audio objects on an unmarked thread, then drives them from a marked one and
 * expects no heap call at all. It needs the trap in counting mode, so the abort test sets that
 * mode again when it ends.
 */
#include "Platform/Realtime/RealtimeThread.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "Audio/Timing/AudioTimeline.hpp"
#include "Audio/Timing/CaptureTimelineModel.hpp"
#include "Audio/Timing/LatencyLock.hpp"
#include "Platform/Realtime/RTEventLog.hpp"
#include "Platform/Realtime/RTMetricWindow.hpp"
#include "Platform/Realtime/RTScalar.hpp"
#include "Platform/Realtime/SPSCRingBuffer.hpp"


namespace {
// Keeps the optimiser from removing an allocation.
void* volatile gSink = nullptr;

// A snapshot of the two trap counters. They keep running from test to test, so only the difference
// between two snapshots says anything.
struct HeapUse {
    std::uint64_t allocations, releases;
    static HeapUse now() { return {veltro::realtime::realtimeAllocationCount(), veltro::realtime::realtimeDeallocationCount()}; }
    // The argument has to be the earlier snapshot: the fields are unsigned, so the wrong order
    // wraps round to a huge number.
    HeapUse since(const HeapUse& before) const { return {allocations - before.allocations, releases - before.releases}; }
};
}  // namespace

TEST(RealtimeThread, ScopeMarksThreadAndFlushesDenormalsThenRestores) {
    ASSERT_FALSE(veltro::realtime::isCurrentThreadRealtime());
    // The whole mode word is kept, so the check after the scope also catches a bit other than
    // flush-to-zero that was left changed.
    const unsigned before = veltro::realtime::floatingPointMode();
    // Volatile makes the products below happen at run time, under the mode in force there. 1e-38
    // times 0.01 is about 1e-40: below the smallest normal float (about 1.18e-38) but above the
    // smallest denormal (about 1.4e-45), so it is zero only when flushed.
    volatile float tiny = 1e-38f;
    {
        veltro::realtime::RealtimeScope scope;
        EXPECT_TRUE(veltro::realtime::isCurrentThreadRealtime());
        EXPECT_TRUE(veltro::realtime::flushToZeroEnabled());
        {
            veltro::realtime::RealtimeScope nested;
            EXPECT_TRUE(veltro::realtime::isCurrentThreadRealtime());
        }
        // The inner scope has ended here, and its end must not unmark a thread that was already
        // marked when it began.
        EXPECT_TRUE(veltro::realtime::isCurrentThreadRealtime());
        const float product = tiny * 0.01f;  // a denormal result flushes to 0
        EXPECT_EQ(product, 0.0f);
    }
    EXPECT_FALSE(veltro::realtime::isCurrentThreadRealtime());
    EXPECT_EQ(veltro::realtime::floatingPointMode(), before);
    const float product = tiny * 0.01f;
    EXPECT_GT(product, 0.0f);

    // Marks a thread by direct calls instead of a scope, and on another thread, so the last check
    // can show that the main thread's own mark was not touched.
    std::thread([] {
        veltro::realtime::markCurrentThreadRealtime(true);
        EXPECT_TRUE(veltro::realtime::isCurrentThreadRealtime());
        EXPECT_TRUE(veltro::realtime::flushToZeroEnabled());
        veltro::realtime::markCurrentThreadRealtime(false);
        EXPECT_FALSE(veltro::realtime::isCurrentThreadRealtime());
    }).join();
    EXPECT_FALSE(veltro::realtime::isCurrentThreadRealtime());
}

TEST(RealtimeThread, TrapCountsHeapUseOnlyOnRealtimeThreads) {
    ASSERT_TRUE(veltro::realtime::allocationTrapInstalled());
    auto start = HeapUse::now();
    // The thread is unmarked here, so the single object and the vector's array must both leave the
    // counters alone.
    gSink = new int(1);
    delete static_cast<int*>(gSink);
    { std::vector<double> v(100); gSink = v.data(); }
    auto used = HeapUse::now().since(start);
    EXPECT_EQ(used.allocations, 0u);
    EXPECT_EQ(used.releases, 0u);

    start = HeapUse::now();
    {
        // Declared before the two smart pointers, so it is destroyed after them and their releases
        // still fall on a marked thread. That makes three allocations (int, float array,
        // max_align_t) and three releases.
        veltro::realtime::RealtimeScope scope;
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
    // Set before EXPECT_DEATH because the statement runs in a child process, which must already be
    // in this mode when it allocates.
    veltro::realtime::setAllocationTrapMode(veltro::realtime::AllocationTrapMode::Abort);
    EXPECT_DEATH(
        {
            veltro::realtime::RealtimeScope scope;
            gSink = new int(3);
        },
        "heap allocation on a real-time thread");
    veltro::realtime::setAllocationTrapMode(veltro::realtime::AllocationTrapMode::Count);
}

TEST(RealtimeThread, AudioPathsMakeNoHeapCallsOnTheRealtimeThread) {
    ASSERT_TRUE(veltro::realtime::allocationTrapInstalled());
    // Everything is built on the main thread first.
    veltro::RTMetricWindow window;
    veltro::LatencyLock lock(44100, 48000, 2, &window, &window, false, 0.03);
    veltro::LatencyLock mono(48000, 48000, 1, nullptr, nullptr, true, 0.03);
    veltro::LatencyLock wide(48000, 48000, 3, nullptr, nullptr, true, 0.03);
    veltro::SPSCRingBuffer ring(4096);
    veltro::RTEventLog log;
    veltro::RTScalar scalar;
    veltro::AudioHostClock clock;
    veltro::AudioTimeline timeline;
    veltro::CaptureTimelineModel model;
    // Sized for the three-channel lock, 512 * 3 = 1536 floats; the mono and stereo calls use the
    // front part of the same buffers.
    std::vector<float> chunk(512 * 3, 0.25f);
    std::vector<float> out(512 * 3);
    // Taken once everything above is built, so the difference covers the loop alone.
    const HeapUse start = HeapUse::now();
    {
        veltro::realtime::RealtimeScope scope;
        const double capturePeriod = 1.0 / 44100;
        const double outputPeriod = 1.0 / 48000;
        double captureTime = 5.0;
        double presentation = 5.05;
        lock.beginAcquisitionDryRun();
        for (int block = 0; block < 400; ++block) {
            veltro::AudioTimeStamp ts;
            ts.mSampleTime = block * 512.0;
            ts.mHostTime = static_cast<std::uint64_t>(captureTime * 1e9);
            ts.mFlags = veltro::AudioTimeStamp::kSampleTimeValid | veltro::AudioTimeStamp::kHostTimeValid;
            const auto timing = model.update(ts, clock, 44100, 512);
            (void)timeline.period(ts, clock, 44100);
            if (block == 200) lock.markDiscontinuity();
            lock.write(chunk.data(), 512, timing.firstHostTime, capturePeriod);
            mono.write(chunk.data(), 512, captureTime, 1.0 / 48000);
            wide.write(chunk.data(), 512, captureTime, 1.0 / 48000);
            captureTime += 512 * capturePeriod;
            // From this block on, acquisitionReady() chooses render(); the blocks before it take
            // the recordAcquisitionAvailability() branch, so both run under the trap.
            if (block == 100) lock.setAcquisitionReady(true);  // stands in for the main thread
            if (block == 300) lock.target().setValue(0.05);
            if (lock.acquisitionReady()) {
                lock.render(out.data(), 470, presentation, outputPeriod, 0.0);
            } else {
                lock.recordAcquisitionAvailability(presentation, outputPeriod, 470);
            }
            mono.render(out.data(), 512, presentation, outputPeriod, 0.0);
            // Block 50 passes no presentation time, which puts the path without a timestamp under
            // the trap too.
            wide.render(out.data(), 512, block == 50 ? std::optional<double>() : presentation, outputPeriod, 0.0);
            // Capture moves on 512 / 44100 = 11.6 ms a block but presentation only 470 / 48000 =
            // 9.8 ms, so the 50 ms between them shrinks by 1.8 ms each time and is used up after
            // about 28 blocks.
            presentation += 470 * outputPeriod;
            // More goes in than comes out on each turn, so the ring fills up and later writes meet
            // a full one.
            ring.write(out.data(), 1024);
            ring.read(chunk.data(), 512);
            log.append(presentation, 1, 0, 0, 0, 0, 7, 0);
            window.record(0.001);
            scalar.setValue(scalar.value() + 1);
        }
    }
    const HeapUse used = HeapUse::now().since(start);
    EXPECT_EQ(used.allocations, 0u);
    EXPECT_EQ(used.releases, 0u);
    // The run did exercise locking, starvation and the event log.
    EXPECT_GE(lock.relocks().value(), 2.0);
    EXPECT_GE(lock.eventLog().appendedCount(), 2);
    EXPECT_GE(wide.relocks().value(), 1.0);
}
