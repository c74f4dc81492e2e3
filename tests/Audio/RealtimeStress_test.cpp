// Two-thread stress of the real-time primitives; run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Audio/RTEventLog.hpp"
#include "Audio/RTMetricWindow.hpp"
#include "Audio/RTScalar.hpp"
#include "Audio/SPSCRingBuffer.hpp"

using namespace veltro;

// The producer offers 97 samples at a time and the consumer asks for 61. The sizes share no
// factor, so the transfers keep shifting against each other, and each sample carries its own
// position as its value.
TEST(RealtimeStress, RingDeliversEverySampleInOrder) {
    SPSCRingBuffer ring(1000);
    constexpr std::int64_t kTotal = 400'000;
    std::thread producer([&] {
        std::vector<float> chunk(97);
        std::int64_t next = 0;
        while (next < kTotal) {
            const std::int64_t n = std::min<std::int64_t>(97, kTotal - next);
            // Integers below 65536 are exact in a float, so the consumer can compare with ==.
            for (std::int64_t i = 0; i < n; ++i) chunk[static_cast<std::size_t>(i)] = static_cast<float>((next + i) % 65536);
            // A nearly full ring may accept fewer than n samples. `next` moves by the accepted
            // count, so the rest is generated again on the following pass.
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
        // A short read must zero the remainder of the buffer; `out` is reused, so samples left
        // from an earlier read would show here.
        for (std::int64_t i = n; i < 61; ++i) inOrder &= out[static_cast<std::size_t>(i)] == 0.0f;
        received += n;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(ring.availableForReading(), 0);
}

// Each field is a fixed function of the event number, so an entry mixing two appends breaks one of
// the relations.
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
    // Collects what was recorded after the loop's last snapshot. Each snapshot(true) starts a new
    // window, so the counts must add up to kEvents with no record lost or counted twice.
    windowCount += window.snapshot(true).count;
    EXPECT_TRUE(consistent);
    EXPECT_EQ(windowCount, kEvents);
    const auto last = log.snapshot();
    ASSERT_EQ(last.size(), 32u);
    EXPECT_EQ(last.back().time, double(kEvents));
    EXPECT_EQ(counter.value(), double(kEvents));
}
