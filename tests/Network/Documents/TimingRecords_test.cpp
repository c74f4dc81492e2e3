/*
 * Feeds JSON text to TimingRecords::read and checks what reaches the table, the single record and
 * the sample rate. The first two tests go through onlyRecord, which wraps a fragment of fields in
 * a one-bus document; the last passes whole documents, since it is about their outer shape.
 */
#include "Network/Documents/TimingRecords.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace veltro {
namespace {

const std::string kBus = "6F1C7A52-3C4B-4D8E-9A0B-1C2D3E4F5A6B";

// `fields` is spliced in straight after the id, so a non-empty one must begin with a comma. A
// table without exactly one record fails the expectation, and an absent or empty one yields a
// default record, so begin() is not dereferenced on an empty table.
TimingRecord onlyRecord(const std::string& fields) {
    const TimingRecords read = TimingRecords::read(R"({"buses":[{"id":")" + kBus + "\"" + fields + "}]}");
    EXPECT_TRUE(read.timing && read.timing->size() == 1);
    return read.timing && !read.timing->empty() ? read.timing->begin()->second : TimingRecord{};
}

TEST(TimingRecords, FiguresKeepWholeNumbersWholeAndReadOtherKindsAsAbsent) {
    const TimingRecord record = onlyRecord(
        R"(,"latencyTargetMs":40,"latencyMeasuredMs":40.125,"latencyRelocks":18446744073709551615,)"
        R"("latencyUnderruns":true,"safetyRaises":"2","sourceRate":48000,"x":[1])");
    EXPECT_EQ(record.latencyTargetMs, std::optional<TimingNumber>(std::int64_t{40}));
    EXPECT_EQ(record.latencyMeasuredMs, std::optional<TimingNumber>(40.125));
    EXPECT_EQ(record.latencyRelocks, std::optional<TimingNumber>(18446744073709551615.0)) << "beyond int64: a double";
    EXPECT_FALSE(record.latencyUnderruns);
    EXPECT_FALSE(record.safetyRaises);
    EXPECT_EQ(onlyRecord(R"(,"latencyTargetMs":null,"latencyMeasuredMs":[0.1])"), TimingRecord{});
}

TEST(TimingRecords, EventsAreReadOnlyFromAListOfObjects) {
    // The second event has a wrong kind in each field; it stays in the list as a default event.
    EXPECT_EQ(onlyRecord(R"(,"events":[{"time":1.5,"kind":"starvation","reason":"no-data","reasonValue":2,)"
                         R"("reasonValueUnit":"us"},{"time":"12","kind":4,"reason":null,"reasonValue":true,)"
                         R"("reasonValueUnit":7}])")
                  .events,
              (std::vector<TimingEvent>{{1.5, "starvation", "no-data", 2.0, "us"}, {}}));
    // In the second text the valid first event is dropped too: one entry that is no object empties
    // the whole list.
    for (const char* events : {R"(,"events":"none")", R"(,"events":[{"time":1},2])", R"(,"events":{})"})
        EXPECT_TRUE(onlyRecord(events).events.empty()) << events;
}

TEST(TimingRecords, TheTableAndRateComeFromAnObjectWithAListOfObjectsUnderBuses) {
    for (const char* text : {R"({"buses":[)", "[]", R"({"bus":[]})", R"({"buses":{}})", R"({"buses":[{},3]})"}) {
        const TimingRecords read = TimingRecords::read(text);
        EXPECT_FALSE(read.timing) << text;
        EXPECT_FALSE(read.sampleRate) << text;
    }
    // "bus-1" and 7 give no table entry, which leaves one key for the two kBus records.
    const TimingRecords read = TimingRecords::read(R"({"buses":[{"id":"bus-1","sourceRate":96000},{"id":7},)"
                                                   R"({"id":")" + kBus + R"(","latencyRelocks":1},{"id":")" + kBus +
                                                   R"(","latencyRelocks":2}]})");
    ASSERT_TRUE(read.timing);
    ASSERT_EQ(read.timing->size(), 1u);
    EXPECT_EQ(read.timing->begin()->second.latencyRelocks, std::optional<TimingNumber>(std::int64_t{2}))
        << "a repeated id keeps its last record";
    EXPECT_EQ(read.sampleRate, 96000.0) << "the first record's rate, even without a UUID";
    for (const char* rate : {"0", "-1", R"("44100")"}) {
        EXPECT_FALSE(TimingRecords::read(std::string(R"({"buses":[{"sourceRate":)") + rate + "}]}").sampleRate) << rate;
    }
    EXPECT_FALSE(TimingRecords::read(R"({"buses":[]})").sampleRate);
    // An empty list still gives a table, unlike the malformed texts above, which give none.
    EXPECT_TRUE(TimingRecords::read(R"({"buses":[]})").timing->empty());
}

}  // namespace
}  // namespace veltro
