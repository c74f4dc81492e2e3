/*
 * Checks the arithmetic that turns timing needs in seconds into a latency target in milliseconds.
 * A target is the sum of the needs plus a margin, rounded up to the next 0.5 ms and held between
 * 10 and 1000 ms. The functions are called without an object, so each case stands alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "Audio/Timing/LatencyAcquisition.hpp"

using veltro::LatencyAcquisition;

TEST(LatencyAcquisition, PublishedTargetRoundsAndClamps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double need, margin, expected;
    };
    // 12.2 + 3.5 = 15.7 becomes 16.0. A NaN need gives the minimum, and a margin of -1 counts as
    // 0, or 12.0 would drop to 11.0.
    const Case cases[] = {
        {12.3, 0, 12.5},  {0, 0, 10},          {1500, 0, 1000},    {12.5, 3.5, 16.0}, {12.2, 3.5, 16.0},
        {996, 3.5, 999.5}, {998, 3.5, 1000},   {-5, 3.5, 10},      {nan, 3.5, 10},    {12.0, -1, 12.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(LatencyAcquisition::publishedTargetMilliseconds(c.need, c.margin), c.expected)
            << c.need << " + " << c.margin;
}

TEST(LatencyAcquisition, NeedSumsNonNegativeFiniteParts) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_DOUBLE_EQ(LatencyAcquisition::unroundedNeedMilliseconds(0.004, 0.003, 0.002, 0.001), 10.0);
    EXPECT_DOUBLE_EQ(LatencyAcquisition::unroundedNeedMilliseconds(-0.004, inf, 0.002, 0), 2.0);
    EXPECT_DOUBLE_EQ(LatencyAcquisition::targetMilliseconds(0.0121, 0, 0, 0), 12.5);
    // 10.1 + 5 + 2 + 3.5 = 20.6, rounded up to 21.0.
    EXPECT_DOUBLE_EQ(LatencyAcquisition::targetMilliseconds(0.0101, 0.005, 0.002), 21.0);  // default margin 3.5 ms
    EXPECT_DOUBLE_EQ(LatencyAcquisition::targetMilliseconds(0, 0, 0, 0), 10.0);
    EXPECT_DOUBLE_EQ(LatencyAcquisition::targetMilliseconds(2.0, 0, 0, 0), 1000.0);
}

TEST(LatencyAcquisition, DryRunRaiseAndSafetyRaise) {
    EXPECT_DOUBLE_EQ(LatencyAcquisition::raisedPendingTargetMilliseconds(12.5, 0.0012), 14.5);
    EXPECT_DOUBLE_EQ(LatencyAcquisition::raisedPendingTargetMilliseconds(998.0, 0.004), 1000.0);

    struct Case {
        double minimum, published;
        std::optional<double> raised;
    };
    // An excess of 0.1 ms or less raises nothing, nor does a minimum above 1000.
    const Case cases[] = {
        {16.05, 16.0, std::nullopt}, {16.2, 16.0, 17.5}, {1000.5, 16.0, std::nullopt},
        {16.1, 16.0, std::nullopt},  {0.0, 16.0, std::nullopt}, {20.0, 16.0, 21.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LatencyAcquisition::safetyRaiseMilliseconds(c.minimum, c.published), c.raised) << c.minimum;
}
