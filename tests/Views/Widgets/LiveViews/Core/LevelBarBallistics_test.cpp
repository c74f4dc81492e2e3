#include "Views/Widgets/LiveViews/Core/LevelBarBallistics.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "Models/UserPreferences.hpp"
#include "Platform/Files/Settings.hpp"

namespace veltro {
namespace {

namespace Key = UserPreferences::Key;
constexpr double kStart = 100.0;

class LevelBarBallisticsTest : public ::testing::Test {
protected:
    // One step `dt` seconds after the previous one.
    void step(float level, double dt) {
        now += dt;
        bar.step(level, now, settings);
    }

    InMemorySettings settings;
    double now = kStart;
    LevelBarBallistics bar{kStart};
};

TEST_F(LevelBarBallisticsTest, ARisingLevelShowsAtOnceAndAFallingOneDecaysButNotBelowIt) {
    step(0.8f, 0.1);
    EXPECT_FLOAT_EQ(bar.displayed(), 0.8f);
    step(0.0f, 0.5);
    EXPECT_FLOAT_EQ(bar.displayed(), 0.5f);
    step(0.45f, 0.5);  // would fall to 0.2, the level holds it at 0.45
    EXPECT_FLOAT_EQ(bar.displayed(), 0.45f);
    step(-1.0f, 10.0);
    EXPECT_FLOAT_EQ(bar.displayed(), 0.0f);
}

TEST_F(LevelBarBallisticsTest, ALongPauseOnlyUsesUpAHoldThatWasStillRunning) {
    step(0.9f, 0.1);
    EXPECT_FLOAT_EQ(bar.peakHoldRemaining(), 1.5f);
    step(0.3f, 5.0);  // the bar falls the whole pause, to the level; the peak only loses hold time
    EXPECT_FLOAT_EQ(bar.displayed(), 0.3f);
    EXPECT_FLOAT_EQ(bar.peakLevel(), 0.9f);
    EXPECT_FLOAT_EQ(bar.peakHoldRemaining(), -3.5f);
    step(0.2f, 0.5);  // and starts falling one step later
    EXPECT_FLOAT_EQ(bar.peakLevel(), 0.6f);
}

TEST_F(LevelBarBallisticsTest, AFallingPeakMaySinkBelowTheBarUntilALevelReachesIt) {
    step(0.5f, 0.1);
    step(0.45f, 1.5);  // hold used up
    step(0.44f, 0.5);
    EXPECT_FLOAT_EQ(bar.peakLevel(), 0.2f);
    EXPECT_FLOAT_EQ(bar.displayed(), 0.44f);  // the peak line now lies below the bar's top
    step(0.3f, 0.1);
    EXPECT_FLOAT_EQ(bar.peakLevel(), 0.3f);
    EXPECT_FLOAT_EQ(bar.peakHoldRemaining(), 1.5f);
}

// The shortest times the Settings page offers hold the peak and the clip for that long, not less.
TEST_F(LevelBarBallisticsTest, StoredZeroTimesHoldForTheShortestTimesOffered) {
    settings.setDouble(Key::peakHoldSeconds, 0.0);
    settings.setInt(Key::clipLatchSeconds, 0);
    step(1.0f, 0.1);
    EXPECT_TRUE(bar.clipLatched());
    step(0.5f, 0.1);
    EXPECT_FLOAT_EQ(bar.peakLevel(), 1.0f);
    EXPECT_FLOAT_EQ(bar.peakHoldRemaining(), 0.4f);
    step(0.5f, 0.95);
    EXPECT_FALSE(bar.clipLatched());
}

TEST_F(LevelBarBallisticsTest, TheClipLatchesAtTheThresholdAndCountsDownOnlyBelowIt) {
    step(0.989f, 0.1);
    EXPECT_FALSE(bar.clipLatched());
    step(0.99f, 0.1);
    EXPECT_TRUE(bar.clipLatched());
    for (int i = 0; i < 50; ++i) step(i % 2 == 0 ? 1.0f : 0.995f, 1.0);
    EXPECT_TRUE(bar.clipLatched());
    EXPECT_FLOAT_EQ(bar.clipRemaining(), 3.0f);
    step(0.5f, 2.0);
    EXPECT_TRUE(bar.clipLatched());
    step(1.0f, 2.0);  // re-armed in full
    step(0.5f, 2.9);
    EXPECT_TRUE(bar.clipLatched());
    step(0.4f, 0.2);
    EXPECT_FALSE(bar.clipLatched());
}

TEST_F(LevelBarBallisticsTest, HoldAndLatchTimesAreReadAtTheStepThatNeedsThem) {
    // Each case stores its values through a function: a table of optional setting values trips a
    // false "maybe uninitialized" warning of the compiler in the sanitizer build.
    const struct {
        std::function<void(Settings&)> store;
        float holdSeconds, latchSeconds;
    } cases[] = {
        {[](Settings&) {}, 1.5f, 3.0f},
        {[](Settings& s) {
             s.setDouble(Key::peakHoldSeconds, 2.5);
             s.setInt(Key::clipLatchSeconds, 7);
         },
         2.5f, 7.0f},
        {[](Settings& s) {
             s.setString(Key::peakHoldSeconds, "2.5");
             s.setBool(Key::clipLatchSeconds, true);
         },
         1.5f, 3.0f},
        // Bounded to what the Settings page offers, 0.5...5 s and 1...10 s.
        {[](Settings& s) {
             s.setDouble(Key::peakHoldSeconds, 3600.0);
             s.setInt(Key::clipLatchSeconds, 1'000'000);
         },
         5.0f, 10.0f},
        {[](Settings& s) {
             s.setDouble(Key::peakHoldSeconds, -2.0);
             s.setDouble(Key::clipLatchSeconds, 0.25);
         },
         0.5f, 1.0f},
        {[](Settings& s) {
             s.setDouble(Key::peakHoldSeconds, std::numeric_limits<double>::quiet_NaN());
             s.setDouble(Key::clipLatchSeconds, std::numeric_limits<double>::infinity());
         },
         1.5f, 10.0f},
    };
    for (const auto& c : cases) {
        InMemorySettings store;
        c.store(store);
        LevelBarBallistics meter(kStart);
        meter.step(1.0f, kStart + 0.1, store);
        EXPECT_FLOAT_EQ(meter.peakHoldRemaining(), c.holdSeconds);
        EXPECT_FLOAT_EQ(meter.clipRemaining(), c.latchSeconds);
    }
    // A change made elsewhere counts from the next step that arms a time.
    step(0.7f, 0.1);
    settings.setDouble(Key::peakHoldSeconds, 4.0);
    step(0.6f, 0.1);
    EXPECT_FLOAT_EQ(bar.peakHoldRemaining(), 1.4f);
    step(0.8f, 0.1);
    EXPECT_FLOAT_EQ(bar.peakHoldRemaining(), 4.0f);
}

TEST_F(LevelBarBallisticsTest, AppearingShowsTheLevelAndLeavesTheRestAlone) {
    step(0.9f, 0.1);
    bar.appear(0.2f);
    EXPECT_FLOAT_EQ(bar.displayed(), 0.2f);
    EXPECT_FLOAT_EQ(bar.peakLevel(), 0.9f);
    EXPECT_FLOAT_EQ(bar.peakHoldRemaining(), 1.5f);
}

TEST_F(LevelBarBallisticsTest, AnEarlierTimeCountsAsNoTime) {
    step(1.0f, 0.1);
    step(0.5f, 2.0);  // hold left 1.5 - 2 < 0, clip left 1.0
    const float displayed = bar.displayed(), peak = bar.peakLevel(), clip = bar.clipRemaining();
    step(0.1f, -30.0);
    EXPECT_FLOAT_EQ(bar.displayed(), displayed);
    EXPECT_FLOAT_EQ(bar.peakLevel(), peak);
    EXPECT_FLOAT_EQ(bar.clipRemaining(), clip);
    EXPECT_TRUE(bar.clipLatched());
    step(0.7f, -1.0);  // a rising level still shows at once
    EXPECT_FLOAT_EQ(bar.displayed(), 0.7f);
    // Time runs on from the latest time seen.
    bar.step(0.0f, kStart + 2.1 + 0.5, settings);
    EXPECT_FLOAT_EQ(bar.displayed(), 0.4f);
}

}  // namespace
}  // namespace veltro
