/*
 * Pins the wording of a time span given in seconds, cut to at most one or two units with the
 * largest first. Rests are truncated, never rounded up, and negative, NaN and infinite input reads
 * "0 sec".
 */
#include "Views/Support/Core/RelativeTimeText.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace veltro {
namespace {

TEST(RelativeTimeText, LargestUnitsFirstTruncated) {
    constexpr double kDay = 86400;
    struct Case {
        double seconds;
        const char* one;
        const char* two;
    };
    // 7500 s is 2 hours and 300 s, so two units give "2 hr, 5 min" and one gives "2 hr". A second
    // unit of zero is dropped, as for 7200 s. 400 days leave about 35 after the year, hence "1 yr,
    // 1 mo".
    const Case cases[] = {
        {0, "0 sec", "0 sec"},
        {0.9, "0 sec", "0 sec"},
        {45, "45 sec", "45 sec"},
        {59, "59 sec", "59 sec"},
        {60, "1 min", "1 min"},
        {300, "5 min", "5 min"},
        {3599, "59 min", "59 min, 59 sec"},
        {7200, "2 hr", "2 hr"},
        {7500, "2 hr", "2 hr, 5 min"},
        {kDay, "1 day", "1 day"},
        {kDay + 3600, "1 day", "1 day, 1 hr"},
        {2 * kDay, "2 days", "2 days"},
        {9 * kDay, "1 wk", "1 wk, 2 days"},
        {21 * kDay, "3 wk", "3 wk"},
        {120 * kDay, "4 mo", "4 mo"},
        {400 * kDay, "1 yr", "1 yr, 1 mo"},
        {-5, "0 sec", "0 sec"},
        {std::numeric_limits<double>::quiet_NaN(), "0 sec", "0 sec"},
        {std::numeric_limits<double>::infinity(), "0 sec", "0 sec"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(relativeTimeText(c.seconds, 1), c.one) << c.seconds;
        EXPECT_EQ(relativeTimeText(c.seconds, 2), c.two) << c.seconds;
    }
}

}  // namespace
}  // namespace veltro
