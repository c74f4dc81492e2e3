// Long deterministic runs of the latency lock against drifting clocks, with
// synthetic timestamps and no threads.
#include <gtest/gtest.h>

#include <cmath>

#include "LatencyLockHarness.hpp"

using namespace veltro;
using veltro::locktest::LockHarness;
using veltro::locktest::LockScenario;

namespace {
// Amplitude error that corresponds to a timing error of `seconds` on the test signal.
double errorFor(const LockScenario& s, double seconds) {
    // A sine changes fastest at its zero crossing, by 2 pi * frequency * amplitude per second, so
    // multiplying that slope by the time shift bounds the error a small shift can cause.
    return 2.0 * 3.141592653589793 * s.signalHz * s.amplitude * seconds;
}
}  // namespace

TEST(LatencyLockScenario, DriftingOutputClockHoldsTheTargetForTenMinutes) {
    struct Case {
        double outputPpm;
        double capturePpm;
        double sourceRate, outputRate;
        double minutes;
    };
    for (const Case& c : {Case{+100, 0, 48000, 48000, 10}, Case{-100, 0, 48000, 48000, 10},
                          Case{+30, -20, 44100, 48000, 2}}) {
        SCOPED_TRACE(testing::Message() << c.outputPpm << " ppm, " << c.sourceRate << " -> " << c.outputRate);
        LockScenario s;
        s.channels = 1;
        s.outputPpm = c.outputPpm;
        s.capturePpm = c.capturePpm;
        s.sourceRate = c.sourceRate;
        s.outputRate = c.outputRate;
        s.jitter = 50e-6;
        LockHarness h(s);
        double worstMeasured = 0.0;
        // Renders before the first relock are left out: until the lock has acquired its target, a
        // distance from that target says nothing about how well it holds.
        h.onRender = [&](const float*, int, double, double, std::int64_t rendered) {
            if (rendered > 0 && h.lock.relocks().value() >= 1)
                worstMeasured = std::max(worstMeasured, std::fabs(h.lock.measured().value() - s.target));
        };
        // The ten seconds on top leave room for acquisition, since checkedFrames must still pass
        // 99 % of c.minutes: 28,512,000 of 28,800,000 frames in the ten-minute cases.
        h.runUntil(10.0 + c.minutes * 60.0);

        EXPECT_EQ(h.lock.relocks().value(), 1.0);
        EXPECT_EQ(h.lock.underruns().value(), 0.0);
        EXPECT_EQ(h.lock.softRelocks().value(), 0.0);
        EXPECT_EQ(h.refusedWrites, 0);
        EXPECT_LT(worstMeasured, 0.0001);
        EXPECT_GT(h.checkedFrames, std::int64_t(c.minutes * 60 * c.outputRate * 0.99));
        EXPECT_LT(h.maxError, errorFor(s, 0.0001));
        // Corrections: one per source frame of drift between the two clocks.
        const double drift = std::fabs((1 + c.outputPpm * 1e-6) / (1 + c.capturePpm * 1e-6) - 1.0);
        // At +100 ppm and 48000 Hz over ten minutes this is 0.0001 * 48000 * 600 = 2880
        // corrections, with a tolerance of 2880 * 0.02 + 3 = 60.6. The 44100 Hz case has about 50
        // ppm between its clocks and expects about 265 in two minutes.
        const double expected = drift * c.sourceRate * c.minutes * 60.0;
        EXPECT_NEAR(h.lock.corrections().value(), expected, expected * 0.02 + 3.0);
        const auto events = h.lock.eventLog().snapshot();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, LatencyLock::kindAcquisition);
        EXPECT_EQ(events[0].reasonCode, LatencyLock::reasonAcquisition);
    }
}
