/*
 * Checks the peak, hold and clip state of a stereo level meter by feeding it levels with explicit
 * times in seconds, so nothing waits on a real clock. Each test builds its own meter at
 * kMeterStart and calls update(), whose step is the time since the latest time seen. The channels
 * share one hold of 1.5 s, and the left is worked out before the right. A channel below its peak
 * takes the step off the hold, and once the hold is used up that channel's peak falls by 0.5 a
 * second.
 */
#include "Views/Widgets/LiveViews/Core/LevelMeterBallistics.hpp"

#include <gtest/gtest.h>

namespace veltro {
namespace {

constexpr double kMeterStart = 100.0;

// The pair at 0.989 stays dark, so the channels are judged singly and not summed. The silent
// update 100 s later shows that the latch has no timeout.
TEST(LevelMeterBallistics, ClipLightsAtTheThresholdOnEitherChannelAndNeverClears) {
    const struct {
        float left, right;
        bool lit;
    } cases[] = {{0.99f, 0.0f, true}, {0.0f, 0.99f, true}, {0.989f, 0.989f, false}, {1.2f, 0.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.left << " " << c.right);
        LevelMeterBallistics meter(kMeterStart);
        meter.update(c.left, c.right, kMeterStart + 0.1);
        EXPECT_EQ(meter.clipLatched(), c.lit);
        meter.update(0.0f, 0.0f, kMeterStart + 100.0);
        EXPECT_EQ(meter.clipLatched(), c.lit);
    }
}

TEST(LevelMeterBallistics, ANewPeakOnEitherChannelRestartsTheSharedHold) {
    LevelMeterBallistics meter(kMeterStart);
    meter.update(0.5f, 0.3f, kMeterStart);
    EXPECT_FLOAT_EQ(meter.holdTimer(), 1.5f);
    // The left is below its peak and takes the hold from 1.5 to 0.5; the right then rises from 0.3
    // to 0.6 and sets it back to 1.5.
    meter.update(0.4f, 0.6f, kMeterStart + 1.0);
    EXPECT_FLOAT_EQ(meter.holdTimer(), 1.5f);
    EXPECT_FLOAT_EQ(meter.peakLeft(), 0.5f);
    EXPECT_FLOAT_EQ(meter.peakRight(), 0.6f);
}

TEST(LevelMeterBallistics, LeftStepWithTheHoldExpiredFallsByDecayTimesDt) {
    LevelMeterBallistics meter(kMeterStart);
    meter.update(0.5f, 0.5f, kMeterStart);
    meter.update(0.49f, 0.49f, kMeterStart + 0.75);  // both below: the left keeps it, the right runs it out
    EXPECT_FLOAT_EQ(meter.peakLeft(), 0.5f);
    EXPECT_LE(meter.holdTimer(), 0.0f);
    // The left comes first, so it meets a hold already used up and falls 0.5 × 0.1 = 0.05,
    // whatever the right does afterwards.
    meter.update(0.2f, 0.49f, kMeterStart + 0.85);
    EXPECT_NEAR(meter.peakLeft(), 0.45f, 1e-6);
}

TEST(LevelMeterBallistics, BothChannelsBelowRunOutAHoldInHalfItsTime) {
    LevelMeterBallistics meter(kMeterStart);
    meter.update(0.8f, 0.8f, kMeterStart);
    meter.update(0.1f, 0.1f, kMeterStart + 0.25);
    meter.update(0.1f, 0.1f, kMeterStart + 0.5);
    EXPECT_FLOAT_EQ(meter.holdTimer(), 0.5f);
    EXPECT_FLOAT_EQ(meter.peakLeft(), 0.8f);
    EXPECT_FLOAT_EQ(meter.peakRight(), 0.8f);
    meter.update(0.1f, 0.1f, kMeterStart + 0.75);  // the left takes it to 0.25, the right to 0 and falls
    EXPECT_FLOAT_EQ(meter.holdTimer(), 0.0f);
    EXPECT_FLOAT_EQ(meter.peakLeft(), 0.8f);
    EXPECT_FLOAT_EQ(meter.peakRight(), 0.8f - 0.125f);
    meter.update(0.1f, 0.1f, kMeterStart + 1.0);
    EXPECT_FLOAT_EQ(meter.peakLeft(), 0.8f - 0.125f);
    EXPECT_FLOAT_EQ(meter.peakRight(), 0.8f - 0.25f);
}

TEST(LevelMeterBallistics, APauseIsOneLongStep) {
    LevelMeterBallistics meter(kMeterStart);
    meter.update(2.0f, 3.0f, kMeterStart);
    // Peaks are kept above full scale. The left takes the hold to 1.5 - 3 = -1.5 and falls 0.5 × 3
    // = 1.5 in the same step, from 2.0 to 0.5.
    meter.update(0.1f, 0.1f, kMeterStart + 3.0);
    EXPECT_FLOAT_EQ(meter.peakLeft(), 0.5f);
    EXPECT_FLOAT_EQ(meter.peakRight(), 1.5f);
    meter.update(0.0f, 0.0f, kMeterStart + 6.0);
    EXPECT_FLOAT_EQ(meter.peakLeft(), 0.0f);
    EXPECT_FLOAT_EQ(meter.peakRight(), 0.0f);
}

TEST(LevelMeterBallistics, AnEarlierTimeCountsAsNoTime) {
    LevelMeterBallistics meter(kMeterStart);
    meter.update(0.6f, 0.6f, kMeterStart);
    meter.update(0.3f, 0.3f, kMeterStart + 1.0);  // the hold ran out; the right peak fell to 0.1
    const float left = meter.peakLeft(), right = meter.peakRight(), hold = meter.holdTimer();
    meter.update(0.05f, 0.05f, kMeterStart - 50.0);
    EXPECT_FLOAT_EQ(meter.peakLeft(), left);
    EXPECT_FLOAT_EQ(meter.peakRight(), right);
    EXPECT_FLOAT_EQ(meter.holdTimer(), hold);
    meter.update(0.9f, 0.05f, kMeterStart - 40.0);  // a rising level still shows at once
    EXPECT_FLOAT_EQ(meter.peakLeft(), 0.9f);
    EXPECT_FLOAT_EQ(meter.holdTimer(), 1.5f);
    // Time runs on from the latest time seen.
    meter.update(0.05f, 0.05f, kMeterStart + 1.1);
    // The step runs from kMeterStart + 1.0, so both channels take 0.1 off 1.5. Counted from the
    // earlier time of -40 it would be 41.1 s and would use up the hold.
    EXPECT_NEAR(meter.holdTimer(), 1.3f, 1e-5);
}

}  // namespace
}  // namespace veltro
