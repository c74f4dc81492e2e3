// Two-thread stress of the real-time primitives; run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "Audio/Timing/LatencyLock.hpp"
#include "Platform/Realtime/RTEventLog.hpp"
#include "Platform/Realtime/RTMetricWindow.hpp"
#include "Platform/Realtime/RTScalar.hpp"
#include "Platform/Realtime/SPSCRingBuffer.hpp"

using namespace veltro;

TEST(RealtimeStress, RingDeliversEverySampleInOrder) {
    SPSCRingBuffer ring(1000);
    constexpr std::int64_t kTotal = 400'000;
    std::thread producer([&] {
        std::vector<float> chunk(97);
        std::int64_t next = 0;
        while (next < kTotal) {
            const std::int64_t n = std::min<std::int64_t>(97, kTotal - next);
            for (std::int64_t i = 0; i < n; ++i) chunk[static_cast<std::size_t>(i)] = static_cast<float>((next + i) % 65536);
            next += ring.write(chunk.data(), n);
        }
    });
    std::vector<float> out(61);
    std::int64_t received = 0;
    bool inOrder = true;
    while (received < kTotal) {
        const std::int64_t n = ring.read(out.data(), 61);
        for (std::int64_t i = 0; i < n; ++i)
            inOrder &= out[static_cast<std::size_t>(i)] == static_cast<float>((received + i) % 65536);
        for (std::int64_t i = n; i < 61; ++i) inOrder &= out[static_cast<std::size_t>(i)] == 0.0f;
        received += n;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(ring.availableForReading(), 0);
}

TEST(RealtimeStress, EventLogSnapshotsAreNeverTorn) {
    RTEventLog log;
    RTMetricWindow window;
    RTScalar counter;
    constexpr int kEvents = 60'000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= kEvents; ++i) {
            const double v = i;
            log.append(v, i % 5, v * 2, v * 3, v * 4, v * 5, i % 11, v * 6);
            window.record(v * 1e-6);
            counter.setValue(v);
        }
        done = true;
    });
    bool consistent = true;
    std::int64_t windowCount = 0;
    double lastCounter = 0;
    while (!done.load()) {
        const auto events = log.snapshot();
        // Order may not hold when the writer laps a slot during the snapshot; tearing never may.
        for (const auto& e : events) {
            const double v = e.time;
            consistent &= e.kind == static_cast<std::int64_t>(v) % 5 && e.shortfallUs == v * 2 &&
                          e.captureDuration == v * 3 && e.writeLag == v * 4 && e.outputTimestampDelta == v * 5 &&
                          e.reasonCode == static_cast<std::int64_t>(v) % 11 && e.reasonValue == v * 6;
        }
        windowCount += window.snapshot(true).count;
        const double c = counter.value();
        consistent &= c >= lastCounter;
        lastCounter = c;
    }
    writer.join();
    windowCount += window.snapshot(true).count;
    EXPECT_TRUE(consistent);
    EXPECT_EQ(windowCount, kEvents);
    const auto last = log.snapshot();
    ASSERT_EQ(last.size(), 32u);
    EXPECT_EQ(last.back().time, double(kEvents));
    EXPECT_EQ(counter.value(), double(kEvents));
}

TEST(RealtimeStress, LatencyLockWriteAndRenderOnTwoThreads) {
    // Capture and output threads on one synthetic timeline, each waiting
    // (yielding, never sleeping) only loosely for the other, so the lock goes
    // through locked, starved and relocked states; the main thread reads
    // counters and the event log and nudges the target meanwhile.
    constexpr double kRate = 48000.0;
    constexpr double kPeriod = 1.0 / kRate;
    constexpr int kChunk = 256;
    constexpr int kBlock = 128;
    constexpr int kBlocks = 6000;
    constexpr double kTarget = 0.02;
    RTMetricWindow captureDuration;
    RTMetricWindow writeLag;
    LatencyLock lock(kRate, kRate, 2, &captureDuration, &writeLag, true, kTarget);
    std::atomic<double> newestWritten{0.0};
    std::atomic<double> nextPresentation{1.0};
    std::atomic<bool> outputDone{false};

    std::thread capture([&] {
        std::vector<float> chunk(kChunk * 2);
        std::int64_t frame = 0;
        while (!outputDone.load()) {
            const double time = 1.0 - kTarget + static_cast<double>(frame) * kPeriod;
            // Stay at most 15 ms ahead of what the output wants.
            if (time > nextPresentation.load() - kTarget + 0.015) {
                std::this_thread::yield();
                continue;
            }
            for (int i = 0; i < kChunk; ++i) {
                const float v = static_cast<float>(std::sin(0.01 * static_cast<double>(frame + i)));
                chunk[static_cast<std::size_t>(2 * i)] = v;
                chunk[static_cast<std::size_t>(2 * i + 1)] = -v;
            }
            if ((frame / kChunk) % 500 == 499) lock.markDiscontinuity();
            if (lock.write(chunk.data(), kChunk, time, kPeriod) == kChunk) {
                captureDuration.record(0.001);
                writeLag.record(0.0005);
                newestWritten.store(time + (kChunk - 1) * kPeriod);
            } else {
                lock.markDiscontinuity();
            }
            frame += kChunk;
        }
    });

    std::int64_t renderedTotal = 0;
    std::thread output([&] {
        std::vector<float> out(kBlock * 2);
        double presentation = 1.0;
        for (int b = 0; b < kBlocks; ++b) {
            // Wait for the capture to reach the block's start only: its end may still be missing.
            for (int spins = 0; spins < 100000 && newestWritten.load() < presentation - kTarget; ++spins)
                std::this_thread::yield();
            renderedTotal += lock.render(out.data(), kBlock, presentation, kPeriod, 0.0);
            presentation += kBlock * kPeriod;
            nextPresentation.store(presentation);
        }
        outputDone = true;
    });

    std::int64_t reads = 0;
    while (!outputDone.load()) {
        const auto events = lock.eventLog().snapshot();
        for (const auto& e : events) ASSERT_TRUE(e.kind >= 0 && e.kind <= 4);
        (void)lock.fillFrames();
        (void)lock.relocks().value();
        (void)lock.measured().value();
        lock.target().setValue(reads % 2 == 0 ? kTarget : kTarget + 0.1 / kRate);
        ++reads;
    }
    capture.join();
    output.join();
    EXPECT_GT(renderedTotal, kBlocks * kBlock / 2);
    EXPECT_GE(lock.relocks().value(), 1.0);
    EXPECT_LE(lock.fillFrames(), lock.capacity());
}

TEST(RealtimeStress, DryRunRestartsAreNeverUndoneByTheOutputThread) {
    // The output thread runs dry-run callbacks back to back while the main thread,
    // as the acquisition does, alternates a target short of the history (every
    // callback measures a shortfall) with a raised one (every callback is clean),
    // restarting the count with each change. After a raise, no shortfall measured
    // against the old target may be read, and the clean count never exceeds the
    // callbacks that could have run since the restart.
    constexpr double kRate = 48000.0;
    constexpr double kPeriod = 1.0 / kRate;
    constexpr double kShort = 0.04;
    constexpr double kRaised = kShort + 0.2;
    constexpr int kRounds = 2'000;
    LatencyLock lock(kRate, kRate, 2, nullptr, nullptr, false, kShort);
    std::vector<float> history(4000 * 2, 0.25f);
    ASSERT_EQ(lock.write(history.data(), 4000, 100.0, kPeriod), 4000);
    lock.beginAcquisitionDryRun();
    // Frame 3000 first; 4096 frames reach past the history unless the target is raised.
    const double presentation = 100.0 + 3000 * kPeriod + kShort;

    std::atomic<bool> done{false};
    std::atomic<std::int64_t> finished{0};
    std::thread output([&] {
        while (!done.load()) {
            lock.recordAcquisitionAvailability(presentation, kPeriod, 4096);
            finished.fetch_add(1);
        }
    });
    std::int64_t staleShortfalls = 0;
    std::int64_t overCounts = 0;
    for (int round = 0; round < kRounds; ++round) {
        lock.target().setValue(kShort);
        lock.resetAcquisitionDryRun();
        while (!(lock.acquisitionShortfall() > 0.0)) std::this_thread::yield();

        lock.target().setValue(kRaised);
        const std::int64_t mark = finished.load();  // before: counted callbacks all end after the restart
        lock.resetAcquisitionDryRun();
        std::int64_t now = mark;
        while (now < mark + 3) {
            if (lock.acquisitionShortfall() > 0.0) ++staleShortfalls;
            const std::int64_t clean = lock.acquisitionCleanCallbacks();
            now = finished.load();
            if (clean > now - mark + 1) ++overCounts;
        }
    }
    done = true;
    output.join();
    EXPECT_EQ(staleShortfalls, 0);
    EXPECT_EQ(overCounts, 0);
}
