#include "Views/Widgets/Controls/Core/RemovalQuestions.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Models/OutputBusConfig.hpp"

using namespace veltro;

// The question names what goes with the bus, in a sentence whose verb agrees with it.
TEST(RemovalQuestions, TheBusQuestionNamesWhatGoesWithItGrammatically) {
    struct Case {
        bool eq, delay;
        const char* message;
    };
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
        const widgets::RemovalQuestion question = widgets::busRemovalQuestion(bus);
        EXPECT_EQ(question.title, "Delete 'Left Speaker'?");
        EXPECT_EQ(question.message, c.message);
    }
}
