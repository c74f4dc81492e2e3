/*
 * Checks the texts that summarise a room's frequency response, along with the count, progress and
 * failure messages around them. Table rows pair raw bins with the strings a user would read, so
 * filtering, statistics, formatting and verdict are tested in one pass through summarizeResponse.
 * A separate test reads the unformatted numbers from responseStats, where rounding cannot hide a
 * wrong bin count or mean. Expected wording is spelled out here, so a change of wording must be
 * made in both places.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Core/PlatformError.hpp"
#include "Views/RoomWizard/Core/RoomWizardReviewTexts.hpp"

namespace veltro::roomwizard {
namespace {

// Expected for spreads up to and including 6 dB, and also when no bin is left to judge.
const ResponseVerdict kGood{"Good -- room response is relatively flat", "checkmark.circle", ColorRole::Green};
const ResponseVerdict kModerate{"Moderate variance -- correction should improve clarity", "info.circle", ColorRole::Yellow};
// Takes the spread as whole-dB text, because the verdict rounds it while the variance field keeps
// one decimal: 12.7 dB appears as "13" here.
ResponseVerdict high(const char* spread) {
    return {std::string("High variance (") + spread + " dB) -- room has significant resonances", "exclamationmark.triangle",
            ColorRole::Orange};
}

TEST(RoomWizardReviewTexts, StatisticsAndVerdictOfTheAudibleBand) {
    struct Case {
        const char* what;
        std::vector<float> hz;
        std::vector<float> db;
        ResponseSummary shown;
    };
    // In the band-edge row 4, -2 and -8.7 survive: their mean is -6.7 / 3 = -2.23, shown as -2.2,
    // and the spread is 4 + 8.7 = 12.7. Spread comes from the raw levels, not the shown texts, so
    // a valley printed as "-inf dB" still gives a finite 0.1 or 20.0 dB.
    const std::vector<Case> cases = {
        {"no bins", {}, {}, {"+0.0 dB", "+0.0 dB", "+0.0 dB", "0.0 dB", kGood}},
        {"no bin in the band", {19.9f, 20000.5f}, {30.0f, -30.0f},
         {"+0.0 dB", "+0.0 dB", "+0.0 dB", "0.0 dB", kGood}},
        {"both band edges count, the bins beside them do not", {19.9f, 20.0f, 1000.0f, 20000.0f, 20000.5f},
         {50.0f, 4.0f, -2.0f, -8.7f, -50.0f},
         {"-2.2 dB", "+4.0 dB", "-8.7 dB", "12.7 dB", high("13")}},
        {"a spread of exactly 12 dB is moderate", {100.0f, 200.0f}, {6.0f, -6.0f},
         {"+0.0 dB", "+6.0 dB", "-6.0 dB", "12.0 dB", kModerate}},
        {"a spread of exactly 6 dB is good", {100.0f, 200.0f}, {3.0f, -3.0f},
         {"+0.0 dB", "+3.0 dB", "-3.0 dB", "6.0 dB", kGood}},
        {"+0.04 dB keeps its sign", {100.0f}, {0.04f}, {"+0.0 dB", "+0.0 dB", "+0.0 dB", "0.0 dB", kGood}},
        {"-60 dB is -inf, -59.9 dB is not", {100.0f, 200.0f, 300.0f}, {-60.0f, -59.9f, -59.9f},
         {"-59.9 dB", "-59.9 dB", "-inf dB", "0.1 dB", kGood}},
        {"an average of exactly -60 dB", {100.0f, 200.0f}, {-50.0f, -70.0f},
         {"-inf dB", "-50.0 dB", "-inf dB", "20.0 dB", high("20")}},
        {"lists of unequal length are walked to the shorter", {100.0f, 200.0f, 300.0f}, {1.0f, 9.0f},
         {"+5.0 dB", "+9.0 dB", "+1.0 dB", "8.0 dB", kModerate}},
        {"more levels than frequencies", {100.0f}, {2.5f, 40.0f},
         {"+2.5 dB", "+2.5 dB", "+2.5 dB", "0.0 dB", kGood}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ResponseSummary s = summarizeResponse(FrequencyResponse(c.hz, c.db, 48000.0));
        // Fields are compared one by one so that a failure names the text that differs.
        EXPECT_EQ(s.average, c.shown.average);
        EXPECT_EQ(s.peak, c.shown.peak);
        EXPECT_EQ(s.valley, c.shown.valley);
        EXPECT_EQ(s.variance, c.shown.variance);
        EXPECT_EQ(s.verdict.text, c.shown.verdict.text);
        EXPECT_EQ(s.verdict.color, c.shown.verdict.color);
        EXPECT_EQ(s.verdict.symbol, c.shown.verdict.symbol);
    }
}

TEST(RoomWizardReviewTexts, TheAverageIsTheMeanOfTheKeptBinsOnly) {
    // The outer bins are large on purpose: counting them would give a mean of 9 / 5 = 1.8 instead
    // of (1 + 2 + 6) / 3 = 3.
    const ResponseStats s = responseStats(FrequencyResponse({10.0f, 20.0f, 40.0f, 80.0f, 30000.0f},
                                                            {-100.0f, 1.0f, 2.0f, 6.0f, 100.0f}, 48000.0));
    EXPECT_EQ(s.binCount, 3u);
    EXPECT_FLOAT_EQ(s.average, 3.0f);
    EXPECT_EQ(s.peak, 6.0f);
    EXPECT_EQ(s.valley, 1.0f);
    EXPECT_EQ(s.spread, 5.0f);
}

TEST(RoomWizardReviewTexts, CountTextsHaveNoSingularForm) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The texts are built while the table is, so the loop only compares strings. The last row also
    // pins that large counts get no thousands separator.
    for (const Case& c : std::vector<Case>{{positionCountText(0), "0 position(s)"},
                                           {positionCountText(1), "1 position(s)"},
                                           {positionCountText(3), "3 position(s)"},
                                           {sampleCountText(0), "0 samples"},
                                           {sampleCountText(1), "1 samples"},
                                           {sampleCountText(580000), "580000 samples"}})
        EXPECT_EQ(c.text, c.expected);
}

TEST(RoomWizardReviewTexts, FailuresReadAsTheSessionDescribesThem) {
    // The domain "POSIX" and the code 20 must not show up in the text; only the message follows
    // the prefix.
    const auto platform = std::make_exception_ptr(PlatformFailure({"POSIX", 20, "Cannot write a.json: Not a directory", {}}));
    EXPECT_EQ(folderFailureText(kRoomWizardReviewTexts.saveFailed, platform), "Could not save impulse responses: Cannot write a.json: Not a directory");
    // The first argument counts from zero, so index 0 of 3 reads as response 1.
    EXPECT_EQ(loadProgressText(0, 3), "Loading impulse response 1 of 3\u2026");
    EXPECT_EQ(loadProgressText(2, 3), "Loading impulse response 3 of 3\u2026");
    // An ordinary standard exception contributes its what() text after the same kind of prefix.
    EXPECT_EQ(folderFailureText(kRoomWizardReviewTexts.loadFailed, std::make_exception_ptr(std::runtime_error("bad"))),
              "Could not load impulse responses: bad");
}

}  // namespace
}  // namespace veltro::roomwizard
