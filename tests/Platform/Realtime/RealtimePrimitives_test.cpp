/*
 * Pins down, on a single thread, the edge behaviour of a scalar cell, a sample ring, an event log
 * and a metric window. Each test builds its own objects, and the ring tests take their samples
 * from a ramp of rising values, so a lost or swapped sample shows. Within a test the steps build
 * on each other, because ring positions, logged events and window totals carry over, so their
 * order matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "Platform/Realtime/RTEventLog.hpp"
#include "Platform/Realtime/RTMetricWindow.hpp"
#include "Platform/Realtime/RTScalar.hpp"
#include "Platform/Realtime/SPSCRingBuffer.hpp"

using namespace veltro;

namespace {
std::vector<float> ramp(int n, float start = 1.0f) {
    std::vector<float> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), start);
    return v;
}
}  // namespace

TEST(RTScalar, DefaultsToZeroAndHoldsExactBits) {
    RTScalar s;
    EXPECT_EQ(s.value(), 0.0);
    for (double v : {1.0 / 3.0, -0.0, 1e-300, std::numeric_limits<double>::infinity()}) {
        s.setValue(v);
        // Since -0.0 == 0.0, the comparison below would miss a lost sign.
        EXPECT_EQ(std::signbit(s.value()), std::signbit(v));
        EXPECT_EQ(s.value(), v);
    }
    RTScalar nan(std::nan(""));
    // NaN is unequal even to itself, so it needs a check of its own outside the loop.
    EXPECT_TRUE(std::isnan(nan.value()));
}

TEST(SPSCRingBuffer, CapacityIsNextPowerOfTwoWithOneSlotFree) {
    struct Case {
        std::int64_t requested, capacity, writable;
    };
    // One slot stays free, so 1000 rounds up to 1024 slots and takes 1023 samples. Requests of 1
    // or less, negative ones too, give a single slot and a ring that takes nothing.
    for (const Case& c : {Case{1000, 1024, 1023}, Case{1024, 1024, 1023}, Case{0, 1, 0}, Case{1, 1, 0},
                          Case{-5, 1, 0}, Case{2, 2, 1}, Case{3, 4, 3}}) {
        SPSCRingBuffer ring(c.requested);
        EXPECT_EQ(ring.capacity(), c.capacity) << c.requested;
        EXPECT_EQ(ring.availableForWriting(), c.writable) << c.requested;
        const auto data = ramp(2000);
        // Offers more than any of these rings can hold, so the count returned is the free space;
        // the next write then finds the ring full.
        EXPECT_EQ(ring.write(data.data(), 2000), c.writable) << c.requested;
        EXPECT_EQ(ring.write(data.data(), 1), 0) << c.requested;
        EXPECT_EQ(ring.availableForReading(), c.writable) << c.requested;
    }
}

TEST(SPSCRingBuffer, TruncatesWritesAndZeroFillsShortReads) {
    SPSCRingBuffer ring(1024);
    const auto data = ramp(600);
    // 1023 - 523 leaves 500, so the following write of 600 is cut short.
    ASSERT_EQ(ring.write(data.data(), 523), 523);  // 500 free
    EXPECT_EQ(ring.write(data.data(), 600), 500);
    EXPECT_EQ(ring.availableForWriting(), 0);

    std::vector<float> out(1023);
    EXPECT_EQ(ring.read(out.data(), 1023), 1023);

    ASSERT_EQ(ring.write(data.data(), 100), 100);
    // Filled with -1 so that the zeros found after sample 100 must have been written by the read.
    std::vector<float> dst(256, -1.0f);
    EXPECT_EQ(ring.read(dst.data(), 256), 100);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(dst[i], data[i]);
    for (int i = 100; i < 256; ++i) ASSERT_EQ(dst[i], 0.0f) << i;

    std::fill(dst.begin(), dst.end(), -1.0f);
    EXPECT_EQ(ring.read(dst.data(), 256), 0);
    for (float v : dst) ASSERT_EQ(v, 0.0f);
}

TEST(SPSCRingBuffer, WrapsAroundInOrderAndResets) {
    SPSCRingBuffer ring(16);
    std::vector<float> sink(16);
    const auto first = ramp(10);
    ring.write(first.data(), 10);
    ring.read(sink.data(), 10);  // heads at 10: the next 12 samples cross the end
    // From position 10 of 16, six samples fill the slots up to the end and six continue at the
    // start.
    const auto second = ramp(12, 100.0f);
    ASSERT_EQ(ring.write(second.data(), 12), 12);
    std::vector<float> out(12);
    ASSERT_EQ(ring.read(out.data(), 12), 12);
    EXPECT_EQ(out, second);

    ring.write(first.data(), 5);
    ring.reset();
    EXPECT_EQ(ring.availableForReading(), 0);
    EXPECT_EQ(ring.availableForWriting(), 15);
    EXPECT_EQ(ring.read(out.data(), 4), 0);
}

TEST(RTEventLog, ReturnsOldestFirstAndKeepsTheLast32) {
    RTEventLog log;
    EXPECT_TRUE(log.snapshot().empty());
    for (int i = 0; i < 5; ++i) log.append(i, i % 5, 1.5 * i, 0.25, 0.5, -0.125, i + 1, 2.0 * i);
    auto events = log.snapshot();
    ASSERT_EQ(events.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const RTEventLog::Event expected{double(i), i % 5, 1.5 * i, 0.25, 0.5, -0.125, i + 1, 2.0 * i};
        EXPECT_EQ(events[static_cast<std::size_t>(i)], expected);
    }

    // Together with the first five this makes 40 events; the oldest 8 are overwritten, so entry k
    // of the snapshot is event k + 8.
    for (int i = 5; i < 40; ++i) log.append(i, 0, 0, 0, 0, 0, i, 0);
    events = log.snapshot();
    ASSERT_EQ(events.size(), 32u);
    for (std::size_t k = 0; k < events.size(); ++k) {
        EXPECT_EQ(events[k].time, double(k + 8));
        EXPECT_EQ(events[k].reasonCode, std::int64_t(k + 8));
    }
    // Counts every append, including the events no longer kept.
    EXPECT_EQ(log.appendedCount(), 40);
}

TEST(RTMetricWindow, SummarisesAndResetsButKeepsLatest) {
    RTMetricWindow w;
    EXPECT_EQ(w.snapshot(false), RTMetricWindow::Summary::empty());
    for (double v : {0.001, 0.003, 0.002}) w.record(v);
    // None of these may count or become the latest value: the summary stays at three values and
    // latest() at 0.002. 1e11 seconds are 1e20 ns, beyond a 64-bit integer.
    for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       std::nan(""), 1e11 /* > 292 years in ns */})
        w.record(bad);

    const auto s = w.snapshot(false);
    EXPECT_EQ(s.count, 3);
    EXPECT_DOUBLE_EQ(s.minimum, 0.001);
    EXPECT_DOUBLE_EQ(s.mean, 0.002);
    EXPECT_DOUBLE_EQ(s.maximum, 0.003);
    EXPECT_DOUBLE_EQ(w.latest(), 0.002);

    // Passing true returns the summary and then empties the window, so the next snapshot is empty
    // while latest() stays.
    EXPECT_EQ(w.snapshot(true), s);
    EXPECT_EQ(w.snapshot(false), RTMetricWindow::Summary::empty());
    EXPECT_DOUBLE_EQ(w.latest(), 0.002);

    w.record(-2.5e-9);  // rounds half away from zero: -3 ns
    const auto n = w.snapshot(true);
    EXPECT_EQ(n.count, 1);
    EXPECT_DOUBLE_EQ(n.minimum, -3e-9);
    EXPECT_DOUBLE_EQ(n.maximum, -3e-9);
}
