/*
 * Pins the texts and records that the timing page's free functions give, with tables of inputs and
 * expected results. The tests share nothing and each builds its own values. The last one repeats a
 * few of the number formats under a decimal comma locale to show that the point stays.
 */
#include "Views/MixerPages/Timing/Core/ConsoleTimingTexts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "support/DecimalCommaLocale.hpp"

namespace veltro::mixerpages {
namespace {

// With a unit, whole numbers and doubles both get two decimals, so 40.123 reads "40.12 ms".
// Without one the held type decides: an int64 3 gives "3", a double 3.0 gives "3.0". No value
// gives the dash alone, with the unit dropped.
TEST(ConsoleTimingTexts, MetricValuesShowNumbersOnly) {
    const struct {
        std::optional<TimingNumber> value;
        const char* unit;
        const char* text;
    } cases[] = {
        {std::int64_t{40}, "ms", "40.00 ms"},
        {40.123, "ms", "40.12 ms"},
        {std::int64_t{3}, "", "3"},
        {3.0, "", "3.0"},  // a double keeps its fraction
        {2.5, "", "2.5"},
        {std::int64_t{-2}, "", "-2"},
        {std::nullopt, "ms", "\u2014"},
        {std::nullopt, "", "\u2014"},
    };
    for (const auto& c : cases) EXPECT_EQ(metricValueText(c.value, c.unit), c.text) << c.text;
}

TEST(ConsoleTimingTexts, RecordsOfTheTableAndMissingRecords) {
    const Uuid bus = Uuid::random();
    // The second entry is an empty record under another id, so the lookup has to go by id to find
    // the 3.
    const TimingTable timing{{bus, {.latencyRelocks = 3}}, {Uuid::random(), {}}};
    EXPECT_EQ(timingRecord(timing, bus).latencyRelocks, std::optional<TimingNumber>(std::int64_t{3}));
    EXPECT_FALSE(timingRecord(timing, bus).latencyUnderruns);
    EXPECT_EQ(timingRecord(timing, Uuid::random()), TimingRecord{});
}

// Fields left out fall back one by one: the time to 0.000, both names to "unknown", the figure to
// 0.00. The space stays even with an empty unit, hence the label that ends in a blank.
TEST(ConsoleTimingTexts, EventLabelsUseDefaultsAndKeepTheSpaceBeforeTheUnit) {
    const struct {
        TimingEvent event;
        const char* label;
    } cases[] = {
        {{12345.678901, "starvation", "no-data", 1.5, "us"}, "12345.679  \u00b7  starvation  /  no-data  \u00b7  1.50 us"},
        {{.time = 2.5}, "2.500  \u00b7  unknown  /  unknown  \u00b7  0.00 "},
        {{}, "0.000  \u00b7  unknown  /  unknown  \u00b7  0.00 "},
        {{-80.0, "soft-relock", "boundary-step", -3.0, "samples"},
         "-80.000  \u00b7  soft-relock  /  boundary-step  \u00b7  -3.00 samples"},
    };
    for (const auto& c : cases) EXPECT_EQ(eventLabel(c.event), c.label) << c.label;
}

TEST(ConsoleTimingTexts, RecoveryTextShowsTheTimeInUtcAndTheResult) {
    using namespace std::chrono_literals;
    EXPECT_EQ(recoveryText({std::chrono::sys_days{2025y / 1 / 1}, "IO resumed"}),
              "LAST RECOVERY  \u00b7  at: 2025-01-01T00:00:00Z \u00b7 result: IO resumed");
    EXPECT_EQ(recoveryText({std::chrono::sys_days{2026y / 12 / 14} + 23h + 59min + 59s, ""}),
              "LAST RECOVERY  \u00b7  at: 2026-12-14T23:59:59Z \u00b7 result: ");
}

TEST(ConsoleTimingTexts, RecentEventsAreTheLastFour) {
    const auto events = [](int n) {
        TimingRecord record;
        for (int i = 1; i <= n; ++i) record.events.push_back({.time = static_cast<double>(i)});
        return record;
    };
    const auto times = [](const std::vector<TimingEvent>& shown) {
        std::vector<int> out;
        for (const auto& e : shown) out.push_back(static_cast<int>(*e.time));
        return out;
    };
    // Events 1 to 6 leave 3 to 6, still oldest first; with four or fewer none is dropped.
    EXPECT_EQ(times(recentEvents(events(6))), (std::vector<int>{3, 4, 5, 6}));
    EXPECT_EQ(times(recentEvents(events(1))), (std::vector<int>{1}));
    EXPECT_EQ(times(recentEvents(events(4))), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(recentEvents(events(0)).empty());
}

TEST(ConsoleTimingTexts, FiguresIgnoreTheProcessLocale) {
    const test::DecimalCommaLocale locale;
    // Without that locale the checks below would prove nothing, so the test is skipped and not
    // passed.
    if (!locale.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    EXPECT_EQ(metricValueText(40.5, "ms"), "40.50 ms");
    EXPECT_EQ(metricValueText(2.5, ""), "2.5");
    EXPECT_EQ(eventLabel({.time = 1.25}), "1.250  \u00b7  unknown  /  unknown  \u00b7  0.00 ");
}

}  // namespace
}  // namespace veltro::mixerpages
