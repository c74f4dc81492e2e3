/*
 * Checks the wording of the questions asked before something of a bus goes, and when such a
 * question becomes outdated. One test builds a bus for each mix of EQ and delay and compares the
 * whole text. The other asks about one of two buses with the same name, then sets a new list
 * without the bus asked about. askedAboutGoneBus receives just the question, so the question
 * itself has to lead back to the observable list it was built with.
 */
#include "Views/Widgets/Controls/Core/RemovalQuestions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Models/OutputBusConfig.hpp"
#include "Platform/Async/Observable.hpp"

using namespace veltro;

// The question names what goes with the bus, in a sentence whose verb agrees with it.
TEST(RemovalQuestions, TheBusQuestionNamesWhatGoesWithItGrammatically) {
    struct Case {
        bool eq, delay;
        const char* message;
    };
    // The limiter is named just when the bus has neither EQ nor delay. Otherwise the first clause
    // names these, and its verb follows their number: "Its EQ goes", but "Its EQ and delay go".
    const Case cases[] = {
        {false, false, "Its level, limiter and output assignment go with it. This cannot be undone."},
        {true, false, "Its EQ goes with it, as do its level and output assignment. This cannot be undone."},
        {false, true, "Its delay goes with it, as do its level and output assignment. This cannot be undone."},
        {true, true, "Its EQ and delay go with it, as do its level and output assignment. This cannot be undone."},
    };
    for (const Case& c : cases) {
        OutputBusConfig bus("Left Speaker", "sim:desk");
        if (c.eq) bus.userBands = PEQBandText(R"([{"type":"peaking","freq":1000,"gain":3,"q":1}])");
        if (c.delay) bus.delayMs = 2.5;
        Observable<std::vector<OutputBusConfig>> buses(std::vector<OutputBusConfig>{bus});
        const widgets::RemovalQuestion question = widgets::busRemovalQuestion(bus, buses);
        EXPECT_EQ(question.title, "Delete 'Left Speaker'?");
        EXPECT_EQ(question.message, c.message);
    }
}

// Every question about one bus is about it by its id: it goes once that bus is no longer listed,
// while another bus of the same name stays, and not before.
TEST(RemovalQuestions, EveryQuestionAboutABusGoesWithThatBusNotWithItsName) {
    using Build = std::function<widgets::RemovalQuestion(const OutputBusConfig&, widgets::BusList&)>;
    struct Row {
        const char* question;
        Build build;
    };
    const Row rows[] = {
        {"delete the bus", [](const OutputBusConfig& bus, widgets::BusList& list) { return widgets::busRemovalQuestion(bus, list); }},
        {"remove its correction filter",
         [](const OutputBusConfig& bus, widgets::BusList& list) { return widgets::correctionRemovalQuestion(bus, list); }},
        {"replace its correction filter",
         [](const OutputBusConfig& bus, widgets::BusList& list) { return widgets::correctionReplacementQuestion(bus, list, "Room.wav"); }},
    };
    for (const Row& row : rows) {
        // The two buses share their name and differ in device and id, so a question that matched
        // by name would confuse them.
        const OutputBusConfig asked("Left Speaker", "sim:desk");
        const OutputBusConfig namesake("Left Speaker", "sim:other");
        Observable<std::vector<OutputBusConfig>> buses(std::vector<OutputBusConfig>{asked, namesake});
        const widgets::RemovalQuestion question = row.build(asked, buses);
        // Asserted rather than expected, because the next line dereferences it.
        ASSERT_TRUE(question.about.has_value()) << row.question;
        EXPECT_EQ(question.about->id, asked.id) << row.question;
        EXPECT_FALSE(widgets::askedAboutGoneBus(question)) << row.question;
        // A bus named "Left Speaker" is still listed after this, so a lookup by name would succeed
        // and the check below would fail.
        buses.set({namesake});
        EXPECT_TRUE(widgets::askedAboutGoneBus(question)) << row.question << ": the namesake keeps it asked";
    }
    // A question about a profile is tied to no bus, so no bus list can outdate it.
    EXPECT_FALSE(widgets::askedAboutGoneBus(widgets::profileReplacementQuestion("Club")));
}
