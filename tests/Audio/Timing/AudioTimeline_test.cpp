/*
 * Feeds hand-made timestamps to three layers of audio timing. AudioHostClock turns host ticks into
 * seconds and a rate scalar into a frame period; AudioTimeline measures the period between two
 * stamps; CaptureTimelineModel predicts when the next block should start and decides whether a
 * stamp continues that line, bridges a reported loss or restarts it. The last two keep state
 * between calls, so the order of the stamps is part of a case and a fresh object begins a new one.
 * Capture blocks are 512 frames at 48 kHz, about 10.67 ms.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Audio/Timing/AudioHostClock.hpp"
#include "Audio/Timing/AudioTimeline.hpp"
#include "Audio/Timing/CaptureTimelineModel.hpp"

using namespace veltro;

namespace {
constexpr std::uint32_t kAll =
    AudioTimeStamp::kSampleTimeValid | AudioTimeStamp::kHostTimeValid;

AudioTimeStamp stamp(double sampleTime, double hostSeconds, std::uint32_t flags = kAll, double scalar = 1.0) {
    AudioTimeStamp t;
    t.mSampleTime = sampleTime;
    // Ticks are nanoseconds; the added 0.5 rounds a non-negative time to the nearest tick, where a
    // bare cast could drop one.
    t.mHostTime = static_cast<std::uint64_t>(hostSeconds * 1e9 + 0.5);
    t.mRateScalar = scalar;
    t.mFlags = flags;
    return t;
}
}  // namespace

TEST(AudioHostClock, SecondsNeedAValidNonZeroHostTime) {
    VirtualClock virtualClock(5'000'000'000);
    AudioHostClock clock(virtualClock);
    EXPECT_EQ(clock.secondsPerTick(), 1e-9);
    EXPECT_DOUBLE_EQ(clock.nowSeconds(), 5.0);
    EXPECT_DOUBLE_EQ(clock.seconds(std::uint64_t{2'500'000'000}), 2.5);
    EXPECT_DOUBLE_EQ(*clock.seconds(stamp(0, 1.25)), 1.25);
    EXPECT_FALSE(clock.seconds(stamp(0, 1.25, AudioTimeStamp::kSampleTimeValid)).has_value());
    // The flag is set here, but a host time of 0 still counts as missing.
    EXPECT_FALSE(clock.seconds(stamp(0, 0.0)).has_value());
}

TEST(AudioHostClock, PeriodUsesOnlyAPlausibleRateScalar) {
    const std::uint32_t withScalar = kAll | AudioTimeStamp::kRateScalarValid;
    struct Case {
        double scalar;
        std::uint32_t flags;
        double expected;
    };
    // A scalar of 1.0001 gives 48000 * 1.0001 = 48004.8 frames a second. 1.2, 0.9 and infinity are
    // too far off, and in the last case the scalar is plausible but not flagged valid, so the
    // nominal rate stays.
    for (const Case& c : {Case{1.0001, withScalar, 1.0 / 48004.8}, Case{1.2, withScalar, 1.0 / 48000.0},
                          Case{std::numeric_limits<double>::infinity(), withScalar, 1.0 / 48000.0},
                          Case{0.9, withScalar, 1.0 / 48000.0}, Case{1.0001, kAll, 1.0 / 48000.0}}) {
        EXPECT_DOUBLE_EQ(AudioHostClock::period(stamp(0, 1, c.flags, c.scalar), 48000.0), c.expected) << c.scalar;
    }
}

TEST(AudioTimeline, MeasuresPeriodOnlyNearNominal) {
    AudioHostClock clock;
    {
        AudioTimeline t;
        EXPECT_DOUBLE_EQ(t.period(stamp(0, 1.0), clock, 48000), 1.0 / 48000);
        // Host ticks are whole nanoseconds: exact to the tick.
        EXPECT_NEAR(t.period(stamp(480, 1.01), clock, 48000), 0.01 / 480, 1e-17);
        // 0.2 % long: nominal.
        EXPECT_DOUBLE_EQ(t.period(stamp(960, 1.01 + 0.01002), clock, 48000), 1.0 / 48000);
        // 0.05 % long: measured.
        const double r = t.period(stamp(1440, 1.02002 + 0.010005), clock, 48000);
        EXPECT_NEAR(r, 0.010005 / 480, 1e-15);
        EXPECT_NE(r, 1.0 / 48000);
    }
    {
        AudioTimeline t;  // a step of a second of frames or more is not measured
        t.period(stamp(0, 1.0), clock, 48000);
        // 48000 frames in 0.9996 s is just 0.04 % short, close enough to be measured, so it is the
        // length of the step that rules it out.
        EXPECT_DOUBLE_EQ(t.period(stamp(48000, 1.9996), clock, 48000), 1.0 / 48000);
        // Without a host time nothing is remembered.
        EXPECT_DOUBLE_EQ(t.period(stamp(48480, 2.0, AudioTimeStamp::kSampleTimeValid), clock, 48000), 1.0 / 48000);
        // The long step was remembered although it was not measured; the stamp at 48480 was not.
        EXPECT_EQ(*t.previousSample(), 48000.0);
    }
    {
        AudioTimeline t;  // a valid scalar always wins
        const std::uint32_t f = kAll | AudioTimeStamp::kRateScalarValid;
        t.period(stamp(0, 1.0, f, 1.0), clock, 48000);
        // 480 frames in 10.0001 ms is 0.001 % long and would be measured, but the flagged scalar
        // of 1.0 gives the nominal period exactly.
        EXPECT_DOUBLE_EQ(t.period(stamp(480, 1.0100001, f, 1.0), clock, 48000), 1.0 / 48000);
    }
}

TEST(CaptureTimelineModel, SeedsThenFollowsThePredictedLine) {
    AudioHostClock clock;
    CaptureTimelineModel m;
    auto r = m.update(stamp(0, 100.0), clock, 48000, 512);
    // The first block has no prediction to miss: its own host time and the nominal period start
    // the line, and that is no discontinuity.
    EXPECT_EQ(r, (CaptureChunkTiming{100.0, 1.0 / 48000, false}));
    EXPECT_DOUBLE_EQ(m.nextHostTime(), 100.0 + 512.0 / 48000);

    // Within tolerance but 0.1 % late: reported at the prediction, period moves 5 % towards it.
    const double measured = 512.0 / 48000 * 1.001;
    r = m.update(stamp(512, 100.0 + measured), clock, 48000, 512);
    EXPECT_FALSE(r.discontinuity);
    EXPECT_DOUBLE_EQ(r.firstHostTime, 100.0 + 512.0 / 48000);
    EXPECT_NEAR(r.period, 1.0 / 48000 + 0.05 * (measured / 512 - 1.0 / 48000), 1e-13);  // 1 ns tick
    EXPECT_DOUBLE_EQ(m.nextHostTime(), r.firstHostTime + r.period * 512);
}

TEST(CaptureTimelineModel, GapsAndOverlapsReseedFromTheBlocksOwnTime) {
    const double block = 512.0 / 48000;
    struct Case {
        const char* name;
        double sampleTime;
        double hostOffset;  // from the previous block's host time
    };
    // The prediction is one block after 100.0. These stamps miss it by 0.8 block early, by more
    // than a whole block, by 0.6 block late, and by two sample frames at the right host time.
    for (const Case& c : {Case{"too early", 512, 0.2 * block}, Case{"before previous", 512, -0.001},
                          Case{"too late", 512, 1.6 * block}, Case{"sample jump", 514, block}}) {
        AudioHostClock clock;
        CaptureTimelineModel m;
        m.update(stamp(0, 100.0), clock, 48000, 512);
        const auto r = m.update(stamp(c.sampleTime, 100.0 + c.hostOffset), clock, 48000, 512);
        EXPECT_TRUE(r.discontinuity) << c.name;
        EXPECT_NEAR(r.firstHostTime, 100.0 + c.hostOffset, 1e-9) << c.name;
    }
    {
        AudioHostClock clock;  // sample-time slip of one frame is tolerated
        CaptureTimelineModel m;
        m.update(stamp(0, 100.0), clock, 48000, 512);
        EXPECT_FALSE(m.update(stamp(513, 100.0 + block), clock, 48000, 512).discontinuity);
    }
}

TEST(CaptureTimelineModel, ReportedLostCyclesAreBridgedWhenTheTimesAgree) {
    const double block = 512.0 / 48000;
    struct Case {
        const char* name;
        bool lostBefore;
        double sampleTime;  // the block after one of 512 frames at 0
        double hostOffset;  // from the previous block's host time
        std::int64_t gap;   // bridged frames; 0 = a discontinuity
    };
    // The gap is the sample time less the 512 frames already delivered: 2048 - 512 = 1536. Host
    // time has to agree, and 3.6 blocks instead of 4 still does. A gap of 4801 frames agrees as
    // well and is refused for its length; 4800 frames are 0.1 s.
    for (const Case& c : {Case{"one lost cycle", true, 1024, 2 * block, 512},
                          Case{"three lost cycles, early within tolerance", true, 2048, 4 * block - 0.4 * block, 1536},
                          Case{"loss not reported", false, 1024, 2 * block, 0},
                          Case{"host time disagrees", true, 1024, 1.0 * block, 0},
                          Case{"longer than the bridged span", true, 512 + 4800 + 1, block + 4801.0 / 48000, 0},
                          Case{"skip backwards", true, 256, block, 0}}) {
        AudioHostClock clock;
        CaptureTimelineModel m;
        m.update(stamp(0, 100.0), clock, 48000, 512);
        const auto r = m.update(stamp(c.sampleTime, 100.0 + c.hostOffset), clock, 48000, 512, c.lostBefore);
        EXPECT_EQ(r.gapFrames, c.gap) << c.name;
        EXPECT_EQ(r.discontinuity, c.gap == 0) << c.name;
        if (c.gap > 0) {
            // On the line, after the lost frames; the next block follows on.
            EXPECT_NEAR(r.firstHostTime, 100.0 + block + static_cast<double>(c.gap) * r.period, 1e-9) << c.name;
            // Sent without the loss flag and, in the early case, still 0.4 block ahead of the
            // line, yet reported on the line.
            const auto next = m.update(stamp(c.sampleTime + 512, 100.0 + c.hostOffset + block), clock, 48000, 512);
            EXPECT_FALSE(next.discontinuity) << c.name;
            EXPECT_EQ(next.gapFrames, 0) << c.name;
            EXPECT_NEAR(next.firstHostTime, r.firstHostTime + 512 * r.period, 1e-9) << c.name;
        }
    }
}

TEST(CaptureTimelineModel, BlocksWithoutHostTime) {
    AudioHostClock clock;
    {
        CaptureTimelineModel m;
        const auto r = m.update(stamp(0, 0, AudioTimeStamp::kSampleTimeValid), clock, 48000, 512);
        // With no host time and no line yet there is nothing to predict from: time 0 and a
        // discontinuity.
        EXPECT_EQ(r, (CaptureChunkTiming{0.0, 1.0 / 48000, true}));
    }
    {
        // Seeded, then a sample jump with no host time: the line restarts at the prediction.
        CaptureTimelineModel m;
        m.update(stamp(0, 100.0), clock, 48000, 512);
        const auto r = m.update(stamp(4096, 0, AudioTimeStamp::kSampleTimeValid), clock, 48000, 512);
        EXPECT_TRUE(r.discontinuity);
        EXPECT_DOUBLE_EQ(r.firstHostTime, 100.0 + 512.0 / 48000);
        // No host time and no jump: continues on the line.
        const auto next = m.update(stamp(4608, 0, AudioTimeStamp::kSampleTimeValid), clock, 48000, 512);
        EXPECT_FALSE(next.discontinuity);
        // 1024 frames are the two blocks since 100.0; the jump moved the sample position but not
        // the host prediction.
        EXPECT_DOUBLE_EQ(next.firstHostTime, 100.0 + 1024.0 / 48000);
    }
}
