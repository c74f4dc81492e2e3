// Long deterministic runs of the latency lock against drifting clocks, with
// synthetic timestamps and no threads.
#include "LatencyLockHarness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Audio/Timing/LatencyAcquisition.hpp"

using namespace veltro;
using veltro::locktest::LockHarness;
using veltro::locktest::LockScenario;

namespace {
// Optimised builds run the full ten minutes; unoptimised (sanitizer) builds
// check the same properties over one minute.
#if defined(NDEBUG)
constexpr double kLongRunMinutes = 10.0;
#else
constexpr double kLongRunMinutes = 1.0;
#endif

// Amplitude error that corresponds to a timing error of `seconds` on the test signal.
double errorFor(const LockScenario& s, double seconds) {
    return 2.0 * 3.141592653589793 * s.signalHz * s.amplitude * seconds;
}
}  // namespace

TEST(LatencyLockScenario, DriftingOutputClockHoldsTheTargetForTenMinutes) {
    struct Case {
        double outputPpm;
        double capturePpm;
        double sourceRate, outputRate;
        double minutes;
        double jitter = 50e-6;
    };
    for (const Case& c : {Case{+100, 0, 48000, 48000, kLongRunMinutes}, Case{-100, 0, 48000, 48000, kLongRunMinutes},
                          Case{+30, -20, 44100, 48000, kLongRunMinutes / 5}, Case{0, 0, 48000, 48000, 1, 0.0}}) {
        SCOPED_TRACE(::testing::Message() << c.outputPpm << " ppm, " << c.sourceRate << " -> " << c.outputRate);
        LockScenario s;
        s.channels = 1;
        s.outputPpm = c.outputPpm;
        s.capturePpm = c.capturePpm;
        s.sourceRate = c.sourceRate;
        s.outputRate = c.outputRate;
        s.jitter = c.jitter;
        LockHarness h(s);
        double worstMeasured = 0.0;
        h.onRender = [&](const float*, int, double, double, std::int64_t rendered) {
            if (rendered > 0 && h.lock.relocks().value() >= 1)
                worstMeasured = std::max(worstMeasured, std::fabs(h.lock.measured().value() - s.target));
        };
        h.runUntil(10.0 + c.minutes * 60.0);

        EXPECT_EQ(h.lock.relocks().value(), 1.0);
        EXPECT_EQ(h.lock.underruns().value(), 0.0);
        EXPECT_EQ(h.lock.softRelocks().value(), 0.0);
        EXPECT_EQ(h.refusedWrites, 0);
        EXPECT_LT(worstMeasured, 0.0001);
        EXPECT_GT(h.checkedFrames, std::int64_t(c.minutes * 60 * c.outputRate * 0.99 / 4));
        EXPECT_LT(h.maxError, errorFor(s, 0.0001));
        // Corrections: one per source frame of drift between the two clocks.
        const double drift = std::fabs((1 + c.outputPpm * 1e-6) / (1 + c.capturePpm * 1e-6) - 1.0);
        const double expected = drift * c.sourceRate * c.minutes * 60.0;
        EXPECT_NEAR(h.lock.corrections().value(), expected, expected * 0.02 + 3.0);
        const auto events = h.lock.eventLog().snapshot();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, LatencyLock::kindAcquisition);
        EXPECT_EQ(events[0].reasonCode, LatencyLock::reasonAcquisition);
    }
}

TEST(LatencyLockScenario, TargetChangeMovesTheLatencyWithOneRelock) {
    LockScenario s;
    s.jitter = 20e-6;
    LockHarness h(s);
    // Up by 4 ms: 192 frames of which the history keeps 32, so about 3.3 ms of
    // silence inside the block, then the relock. Down by 9 ms: at once.
    h.runUntil(12.0);
    h.lock.target().setValue(0.044);
    h.runUntil(14.0);
    h.lock.target().setValue(0.035);
    h.runUntil(16.0);
    const auto events = h.lock.eventLog().snapshot();
    ASSERT_EQ(events.size(), 5u);
    const std::pair<std::int64_t, std::int64_t> expected[] = {
        {LatencyLock::kindAcquisition, LatencyLock::reasonAcquisition},
        {LatencyLock::kindTargetChange, LatencyLock::reasonTargetChange},
        {LatencyLock::kindStarvation, LatencyLock::reasonTargetChange},
        {LatencyLock::kindTargetChange, LatencyLock::reasonTargetChange},
        {LatencyLock::kindStarvation, LatencyLock::reasonTargetChange}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(events[i].kind, expected[i].first) << i;
        EXPECT_EQ(events[i].reasonCode, expected[i].second) << i;
    }
    EXPECT_EQ(h.lock.underruns().value(), 0.0);
    EXPECT_EQ(h.lock.relocks().value(), 3.0);
    EXPECT_NEAR(h.lock.measured().value(), 0.035, 1e-6);
    EXPECT_LT(h.maxError, errorFor(s, 0.0001));
}

TEST(LatencyLockScenario, CaptureGapStarvesFadesAndRelocks) {
    LockScenario s;
    LockHarness h(s);
    std::int64_t silentFrames = 0;
    h.onRender = [&](const float*, int, double, double, std::int64_t) {
        silentFrames += h.lock.lastRenderStarvedFrames();
    };
    h.runUntil(12.0);
    ASSERT_EQ(h.lock.relocks().value(), 1.0);
    h.captureDelivering = false;
    h.runUntil(12.2);
    h.captureDelivering = true;
    h.runUntil(14.0);

    const auto events = h.lock.eventLog().snapshot();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].kind, LatencyLock::kindStarvation);
    EXPECT_EQ(events[1].reasonCode, LatencyLock::reasonNoData);
    EXPECT_GT(events[1].shortfallUs, 0.0);
    EXPECT_EQ(events[1].reasonValue, events[1].shortfallUs);
    EXPECT_EQ(events[2].kind, LatencyLock::kindStarvation);
    EXPECT_EQ(events[2].reasonCode, LatencyLock::reasonOverflowGap);
    EXPECT_EQ(h.lock.underruns().value(), 1.0);
    EXPECT_EQ(h.lock.relocks().value(), 2.0);
    // Silent from the loss of lock until the capture came back, about 200 ms.
    EXPECT_NEAR(static_cast<double>(silentFrames) / 48000.0, 0.2, 0.03);
    EXPECT_EQ(h.refusedWrites, 0);

    // Locked again at the target.
    h.maxError = 0.0;
    h.runUntil(16.0);
    EXPECT_LT(h.maxError, errorFor(s, 0.0001));
    EXPECT_NEAR(h.lock.measured().value(), 0.04, 1e-6);
}

TEST(LatencyLockScenario, StarvationReportsTheTargetThatWouldHold) {
    // 20 ms cannot hold with a 10.7 ms capture chunk, 10.7 ms output block,
    // 1 ms write lag, 5 ms output lead and the 64-frame lookahead.
    LockScenario s;
    s.target = 0.020;
    LockHarness h(s);
    h.runUntil(20.0);
    EXPECT_GT(h.lock.underruns().value(), 10.0);
    const double minimum = h.lock.minimumTarget().value();
    EXPECT_GT(minimum, 0.025);
    EXPECT_LT(minimum, 0.045);

    const double underruns = h.lock.underruns().value();
    h.lock.target().setValue(minimum);
    h.runUntil(80.0);
    EXPECT_EQ(h.lock.underruns().value(), underruns);
    EXPECT_EQ(h.lock.minimumTarget().value(), minimum);
}

namespace {
// The acquisition as the router drives it on its 20 Hz poll: raise the pending
// target by any shortfall (never above 1000 ms), publish after 32 clean
// callbacks with the margin.
struct Acquisition {
    double targetMs;
    double marginMs = 3.5;
    bool published = false;
    int raises = 0;

    void poll(LatencyLock& lock) {
        if (published) return;
        const double shortfall = lock.acquisitionShortfall();
        if (shortfall > 0.0) {
            targetMs = LatencyAcquisition::raisedPendingTargetMilliseconds(targetMs, shortfall);
            lock.target().setValue(targetMs / 1000.0);
            lock.resetAcquisitionDryRun();
            ++raises;
        } else if (lock.acquisitionCleanCallbacks() >= 32) {
            targetMs = LatencyAcquisition::publishedTargetMilliseconds(targetMs, marginMs);
            lock.target().setValue(targetMs / 1000.0);
            lock.setAcquisitionReady(true);
            published = true;
        }
    }
};
}  // namespace

TEST(LatencyLockScenario, HistoryStaysCurrentWhileWaitingForTheTarget) {
    // The bus starts writing at once, but the target is acquired only later:
    // 5 s before the dry run begins and 5 s during it. The history must keep
    // accepting writes and keep its newest frame current, so the dry run
    // measures the real need instead of an ever-growing one.
    LockScenario s;
    s.ready = false;
    s.target = 0.010;
    LockHarness h(s);
    double t = 10.0;
    for (; t < 15.0; t += 0.05) h.runUntil(t);
    EXPECT_EQ(h.refusedWrites, 0);
    EXPECT_LT(h.lock.fillFrames(), static_cast<std::int64_t>(1.02 * 48000) + 256 + 512);

    Acquisition acquisition{10.0};
    h.lock.target().setValue(0.010);
    h.lock.beginAcquisitionDryRun();
    // Only the dry run, for 5 s: never published.
    for (; t < 20.0; t += 0.05) {
        h.runUntil(t);
        if (acquisition.published) continue;
        const bool clean = h.lock.acquisitionCleanCallbacks() >= 32;
        if (!clean) acquisition.poll(h.lock);
    }
    EXPECT_EQ(h.refusedWrites, 0);
    EXPECT_GE(acquisition.raises, 1);
    // The need is about 29 ms (see above); the pending target settles close to it.
    EXPECT_GT(acquisition.targetMs, 25.0);
    EXPECT_LT(acquisition.targetMs, 45.0);
    EXPECT_GE(h.lock.acquisitionCleanCallbacks(), 32);
    EXPECT_EQ(h.lock.acquisitionShortfall(), 0.0);

    // Publication: audio at the published target from the history kept.
    acquisition.poll(h.lock);
    ASSERT_TRUE(acquisition.published);
    for (; t < 25.0; t += 0.05) h.runUntil(t);
    EXPECT_EQ(h.lock.underruns().value(), 0.0);
    EXPECT_EQ(h.lock.relocks().value(), 1.0);
    EXPECT_NEAR(h.lock.measured().value(), acquisition.targetMs / 1000.0, 1e-6);
    EXPECT_LT(h.maxError, errorFor(s, 0.0001));
    EXPECT_EQ(h.refusedWrites, 0);
}

TEST(LatencyLockScenario, LargestTargetIsServedFromTheHistoryKeptWhileWaiting) {
    // A 1000 ms target, the largest the router accepts, renders from the
    // history kept while not ready.
    LockScenario s;
    s.ready = false;
    s.target = 1.0;
    LockHarness h(s);
    double t = 10.0;
    for (; t < 14.0; t += 0.05) h.runUntil(t);
    h.lock.beginAcquisitionDryRun();
    Acquisition acquisition{1000.0};
    for (; t < 15.0; t += 0.05) {
        h.runUntil(t);
        acquisition.poll(h.lock);
    }
    ASSERT_TRUE(acquisition.published);
    EXPECT_EQ(acquisition.targetMs, 1000.0);
    for (; t < 18.0; t += 0.05) h.runUntil(t);
    EXPECT_EQ(h.refusedWrites, 0);
    EXPECT_EQ(h.lock.underruns().value(), 0.0);
    EXPECT_EQ(h.lock.relocks().value(), 1.0);
    EXPECT_NEAR(h.lock.measured().value(), 1.0, 1e-6);
    EXPECT_LT(h.maxError, errorFor(s, 0.0001));
}

TEST(LatencyLockScenario, SinesAcrossTheBandComeThroughClean) {
    // THD+N of the rendered sine: the residual after the best-fitting sine at
    // the signal's frequency, over half a second once locked, relative to it.
    struct Case {
        double sourceRate, outputRate, outputPpm, hz;
    };
    for (const Case& c : {Case{48000, 48000, 80, 1000}, Case{48000, 48000, 80, 10000}, Case{48000, 48000, 80, 18000},
                          Case{44100, 48000, -30, 1000}, Case{44100, 48000, -30, 10000},
                          Case{44100, 48000, -30, 18000}}) {
        SCOPED_TRACE(::testing::Message() << c.hz << " Hz, " << c.sourceRate << " -> " << c.outputRate);
        LockScenario s;
        s.channels = 2;
        s.sourceRate = c.sourceRate;
        s.outputRate = c.outputRate;
        s.outputPpm = c.outputPpm;
        s.signalHz = c.hz;
        LockHarness h(s);
        double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0, xx = 0;
        std::int64_t frames = 0;
        h.onRender = [&](const float* out, int n, double presentation, double period, std::int64_t rendered) {
            if (rendered != n || presentation < 11.0 || presentation > 11.5) return;
            for (int i = 0; i < n; ++i) {
                const double w = 2.0 * std::numbers::pi * c.hz * (presentation + i * period);
                const double sn = std::sin(w), cs = std::cos(w), x = out[static_cast<std::size_t>(i * s.channels)];
                ss += sn * sn, sc += sn * cs, cc += cs * cs, xs += x * sn, xc += x * cs, xx += x * x;
            }
            frames += n;
        };
        h.runUntil(11.6);
        ASSERT_GT(frames, 20000);
        const double det = ss * cc - sc * sc;
        const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
        // Fitted energy, and the residual's as what is left of the output's.
        const double fitted = a * xs + b * xc;
        const double thdPlusNoiseDb = 10.0 * std::log10((xx - fitted) / fitted);
        EXPECT_LT(thdPlusNoiseDb, -110.0);
        EXPECT_EQ(h.lock.relocks().value(), 1.0);
    }
}
