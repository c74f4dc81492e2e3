/*
 * Checks the functions that turn timing records, held as loosely typed JSON, into the texts of the
 * console. The lookups record() and field() give empty results for missing data, recentEvents()
 * picks the events to show, and the formatters write numbers and labels. The common rule is that
 * absent or wrongly typed data gives a dash, a default or an empty list instead of an error.
 */
#include "Views/MixerPages/Core/ConsoleTimingTexts.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/DecimalCommaLocale.hpp"

namespace veltro::timingtext {
namespace {

using nlohmann::json;

// With a unit, numbers get two decimals, so 40.123 becomes "40.12 ms"; without one they stay
// short, as 2.5 does. Booleans and numeric strings such as "40" do not count as numbers and give
// the dash.
TEST(ConsoleTimingTexts, MetricValuesShowNumbersOnly) {
    const struct {
        json value;
        const char* unit;
        const char* text;
    } cases[] = {
        {40, "ms", "40.00 ms"},
        {40.123, "ms", "40.12 ms"},
        {3, "", "3"},
        {2.5, "", "2.5"},
        {-2, "", "-2"},
        {7u, "", "7"},
        {true, "", "\u2014"},
        {false, "ms", "\u2014"},
        {json(), "ms", "\u2014"},  // absent
        {"40", "", "\u2014"},
        {json::array({40}), "", "\u2014"},
        {json::object({{"v", 40}}), "ms", "\u2014"},
    };
    for (const auto& c : cases) EXPECT_EQ(metricValueText(c.value, c.unit), c.text) << c.value.dump();
}

TEST(ConsoleTimingTexts, FieldsOfARecordAndMissingRecords) {
    const Uuid bus = Uuid::random();
    // The second entry holds an array where a record is expected; only the first is looked up.
    const std::map<Uuid, json> timing{{bus, {{"latencyRelocks", 3}}}, {Uuid::random(), json::array()}};
    EXPECT_EQ(field(record(timing, bus), "latencyRelocks"), json(3));
    EXPECT_TRUE(field(record(timing, bus), "latencyUnderruns").is_null());
    EXPECT_EQ(record(timing, Uuid::random()), json::object());
    // Asking an array for a named field gives null and does not throw.
    EXPECT_TRUE(field(json::array({1}), "events").is_null());
}

// Time is rounded to three decimals and the value to two, so 12345.678901 reads 12345.679. With no
// unit the label ends in a space.
TEST(ConsoleTimingTexts, EventLabelsUseDefaultsAndKeepTheSpaceBeforeTheUnit) {
    const struct {
        json event;
        const char* label;
    } cases[] = {
        {{{"time", 12345.678901}, {"kind", "starvation"}, {"reason", "no-data"}, {"reasonValue", 1.5}, {"reasonValueUnit", "us"}},
         "12345.679  \u00b7  starvation  /  no-data  \u00b7  1.50 us"},
        {{{"time", 2.5}}, "2.500  \u00b7  unknown  /  unknown  \u00b7  0.00 "},
        {json::object(), "0.000  \u00b7  unknown  /  unknown  \u00b7  0.00 "},
        // Fields of another kind read as missing.
        {{{"time", "12"}, {"kind", 4}, {"reason", nullptr}, {"reasonValue", true}, {"reasonValueUnit", 7}},
         "0.000  \u00b7  unknown  /  unknown  \u00b7  0.00 "},
        {{{"time", -80}, {"kind", "soft-relock"}, {"reason", "boundary-step"}, {"reasonValue", -3}, {"reasonValueUnit", "samples"}},
         "-80.000  \u00b7  soft-relock  /  boundary-step  \u00b7  -3.00 samples"},
    };
    for (const auto& c : cases) EXPECT_EQ(eventLabel(c.event), c.label) << c.event.dump();
}

TEST(ConsoleTimingTexts, RecoveryTextSortsKeysByTheirBytes) {
    EXPECT_EQ(recoveryText({{"result", "IO resumed"}, {"at", "2025-01-01T00:00:00Z"}}),
              "LAST RECOVERY  \u00b7  at: 2025-01-01T00:00:00Z \u00b7 result: IO resumed");
    EXPECT_EQ(recoveryText({}), "LAST RECOVERY  \u00b7  ");
    EXPECT_EQ(recoveryText({{"b", "2"}, {"\u00e9", "3"}, {"B", "1"}}),
              "LAST RECOVERY  \u00b7  B: 1 \u00b7 b: 2 \u00b7 \u00e9: 3");
}

TEST(ConsoleTimingTexts, RecentEventsAreTheLastFourOfAListOfRecords) {
    const auto events = [](int n) {
        json list = json::array();
        for (int i = 1; i <= n; ++i) list.push_back({{"time", i}});
        return list;
    };
    const auto times = [](const std::vector<json>& shown) {
        std::vector<int> out;
        for (const auto& e : shown) out.push_back(e.at("time").get<int>());
        return out;
    };
    // Of the times 1 to 6 the last four, 3 to 6, remain and keep their order.
    EXPECT_EQ(times(recentEvents({{"events", events(6)}})), (std::vector<int>{3, 4, 5, 6}));
    EXPECT_EQ(times(recentEvents({{"events", events(1)}})), (std::vector<int>{1}));
    EXPECT_EQ(times(recentEvents({{"events", events(4)}})), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(recentEvents({{"events", events(0)}}).empty());
    EXPECT_TRUE(recentEvents(json::object()).empty());
    EXPECT_TRUE(recentEvents({{"events", "none"}}).empty());
    // A single element that is not a record, here the 2, discards the whole list, including the
    // valid record before it.
    EXPECT_TRUE(recentEvents({{"events", {{{"time", 1}}, 2}}}).empty()) << "not a list of records";
}

TEST(ConsoleTimingTexts, FiguresIgnoreTheProcessLocale) {
    // Stays in force until the test ends. Formatting that followed the process locale would write
    // "40,50" here.
    const test::DecimalCommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    EXPECT_EQ(metricValueText(40.5, "ms"), "40.50 ms");
    EXPECT_EQ(metricValueText(2.5, ""), "2.5");
    EXPECT_EQ(eventLabel({{"time", 1.25}}), "1.250  \u00b7  unknown  /  unknown  \u00b7  0.00 ");
}

}  // namespace
}  // namespace veltro::timingtext
