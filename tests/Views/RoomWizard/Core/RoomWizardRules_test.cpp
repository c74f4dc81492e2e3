/*
 * Pins the wizard's rules for navigation, header appearance and phase badges without opening a
 * window. Steps 1 to 6 are the real pages; 0, 7 and numbers further out are fed in as well, to fix
 * what the rules answer outside that range. Gate rules are compared as strings of ones and zeros,
 * and header states as strings of letters, so one failed comparison shows the whole row. The
 * drawing tests go from headerLook to indicatorPlan and check the resulting primitives by
 * position.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Views/RoomWizard/Core/RoomWizardRules.hpp"

namespace veltro::roomwizard {
namespace {

// One character per step 0 to 7: '1' when the rule holds.
template <typename Rule>
std::string overSteps(Rule rule, const SessionResults& results) {
    std::string out;
    // The conditional is evaluated before the append, so each step adds one character and the
    // string index equals the step number.
    for (int step = 0; step <= 7; ++step) out += rule(WizardStep{step}, results) ? '1' : '0';
    return out;
}

TEST(RoomWizardRulesTest, StepLabelsAndHeadings) {
    // Numbers outside 1 to 6 have no name and fall back to their decimal digits, hence "0" and "7"
    // at the ends.
    const std::vector<std::string> labels = {"0", "Devices", "Levels", "Measure", "Review", "Tune", "Apply", "7"};
    for (int step = 0; step <= 7; ++step) EXPECT_EQ(stepLabel(WizardStep{step}), labels[static_cast<std::size_t>(step)]) << step;
    EXPECT_EQ(stepLabel(WizardStep{-1}), "-1");
    EXPECT_EQ(stepHeading(WizardStep::devices)->title, "Select Audio Devices");
    EXPECT_EQ(stepHeading(WizardStep::apply)->subtitle, "Review the corrected response and apply to an output bus.");
    // Steps without a page give an empty heading rather than a placeholder text.
    EXPECT_FALSE(stepHeading(WizardStep{0}));
    EXPECT_FALSE(stepHeading(WizardStep{7}));
}

TEST(RoomWizardRulesTest, ReachableStepsAndNextFollowOnlyTheResultsThatExist) {
    struct Case {
        const char* what;
        SessionResults results;
        const char* reachable;  // steps 0..7
        const char* next;       // steps 0..7
    };
    // Read each string by index. With bus and microphone chosen, "11110001" opens steps 2 and 3,
    // and "11100011" lets step 1 advance. Positions open step 4 and let step 3 advance; the
    // average does the same for steps 5 and 4. Bands or a FIR open step 6 and let step 5 advance,
    // whereas a corrected response alone only lets step 5 advance.
    const Case cases[] = {
        {"nothing", {}, "11000001", "10100011"},
        {"bus only", {.busChosen = true}, "11000001", "10100011"},
        {"microphone only", {.microphoneChosen = true}, "11000001", "10100011"},
        {"bus and microphone", {.busChosen = true, .microphoneChosen = true}, "11110001", "11100011"},
        {"positions without a selection", {.hasPositions = true}, "11001001", "10110011"},
        {"positions and average", {.busChosen = true, .microphoneChosen = true, .hasPositions = true, .hasAverage = true},
         "11111101", "11111011"},
        {"bands", {.hasBands = true}, "11000011", "10100111"},
        {"FIR", {.hasFIR = true}, "11000011", "10100111"},
        {"corrected only", {.hasCorrected = true}, "11000001", "10100111"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(overSteps(stepIsReachable, c.results), c.reachable) << c.what;
        EXPECT_EQ(overSteps(canAdvanceFromStep, c.results), c.next) << c.what;
    }
    // Far outside the range both rules hold even with empty results, just as they do for steps 0
    // and 7.
    EXPECT_TRUE(stepIsReachable(WizardStep{-3}, {}));
    EXPECT_TRUE(canAdvanceFromStep(WizardStep{100}, {}));
}

TEST(RoomWizardRulesTest, HeaderLookForACurrentStep) {
    using State = IndicatorLook::State;
    struct Case {
        int current;
        const char* states;  // steps 1..6: c completed, o current, l later
        bool back, next;
    };
    // With step 4 current, 1 to 3 are completed and 5 and 6 come later: "cccoll". At 0 and 7 no
    // indicator is current, so the row is all later or all completed. Back is hidden up to step 1,
    // and next from step 6 on.
    const Case cases[] = {
        {1, "olllll", false, true},
        {4, "cccoll", true, true},
        {0, "llllll", false, true},
        {7, "cccccc", true, false},
        {6, "ccccco", true, false},
    };
    for (const Case& c : cases) {
        const HeaderLook header = headerLook(WizardStep{c.current});
        EXPECT_EQ(header.showsBack, c.back) << c.current;
        EXPECT_EQ(header.showsNext, c.next) << c.current;
        // Stops the test on a wrong count, since the state string and the checks on the last step
        // assume six entries.
        ASSERT_EQ(header.indicators.size(), 6u);
        std::string states;
        for (const IndicatorLook& look : header.indicators)
            states += look.state == State::Completed ? 'c' : look.state == State::Current ? 'o' : 'l';
        EXPECT_EQ(states, c.states) << c.current;
        for (const IndicatorLook& look : header.indicators) {
            // Names both the current step and the indicator, because the checks below run for
            // every pair of them.
            SCOPED_TRACE(::testing::Message() << "current " << c.current << ", step " << look.step);
            EXPECT_EQ(look.label, stepLabel(WizardStep{look.step}));
            switch (look.state) {
                case State::Completed:
                    EXPECT_EQ(look.circle, PlanColor::named(ColorRole::Accent));
                    EXPECT_TRUE(look.checkmark);
                    EXPECT_EQ(look.glyphColor, PlanColor::named(ColorRole::White));
                    break;
                case State::Current:
                    EXPECT_EQ(look.circle, PlanColor::named(ColorRole::Accent, 0.3));
                    EXPECT_EQ(look.number, std::to_string(look.step));
                    EXPECT_EQ(look.glyphColor, PlanColor::named(ColorRole::Primary));
                    break;
                case State::Later:
                    EXPECT_EQ(look.circle, PlanColor::named(ColorRole::Grey, 0.15));
                    EXPECT_FALSE(look.checkmark);
                    EXPECT_EQ(look.glyphColor, PlanColor::named(ColorRole::Secondary));
                    break;
            }
            const bool current = look.state == State::Current;
            EXPECT_EQ(look.labelWeight, current ? FontWeight::Semibold : FontWeight::Regular);
            EXPECT_EQ(look.labelColor, PlanColor::named(current ? ColorRole::Primary : ColorRole::Tertiary));
            // Connectors sit between indicators, so the last step has none to its right.
            if (look.step == 6) {
                EXPECT_FALSE(look.connector);
            } else {
                // The connector belongs to the step on its left and is accented once that step is
                // passed: with step 4 current, those after 1 to 3 are accented and those after 4
                // and 5 are grey.
                EXPECT_EQ(look.connector, look.step < c.current ? PlanColor::named(ColorRole::Accent)
                                                                : PlanColor::named(ColorRole::Grey, 0.3));
            }
        }
    }
}

TEST(RoomWizardRulesTest, IndicatorPlanDrawsTheLabelAtNinePixels) {
    // Step 2 is current here, so indicators[1] is the current one and indicators[0] is completed;
    // one header covers both drawings.
    const HeaderLook header = headerLook(WizardStep::levels);
    const DrawPlan current = indicatorPlan(header.indicators[1], 56.0);
    // Must hold before primitives 1 and 2 are read by index below.
    ASSERT_EQ(current.size(), 3u);  // circle, number, label
    // std::get throws if the primitive is not a text, so the drawing order is checked along with
    // the content.
    const auto& number = std::get<PlanText>(current.primitives()[1]);
    EXPECT_EQ(number.text, "2");
    EXPECT_EQ(number.weight, FontWeight::Bold);
    const auto& label = std::get<PlanText>(current.primitives()[2]);
    EXPECT_EQ(label.text, "Levels");
    EXPECT_EQ(label.pixelSize, 9);
    EXPECT_EQ(label.weight, FontWeight::Semibold);
    EXPECT_EQ(label.box.width, 56.0);
    // A completed step draws no number: its checkmark is a symbol painted on the glyph box.
    const DrawPlan completed = indicatorPlan(header.indicators[0], 56.0);
    EXPECT_EQ(completed.size(), 2u);
    // The 28-pixel glyph box is centred in the column: (56 - 28) / 2 = 14.
    EXPECT_EQ(glyphBox(56.0), (RectF{14.0, 0.0, 28.0, 28.0}));
}

TEST(RoomWizardRulesTest, HeaderColumnsShrinkEvenlyButNotBelowTheWidestLabel) {
    struct Case {
        double row, widest, column, connector;
    };
    // Six columns share the row with five connectors. At 600 the columns take 6 * 56 = 336,
    // leaving 264 / 5 = 52.8 for each connector. At 180 an even share would be 30, below the
    // widest label, so the column stays at 40 and the total exceeds the row. A negative width ends
    // at the same minimum.
    const Case cases[] = {
        {600.0, 40.0, 56.0, 52.8},   // room: 56-px columns, connectors share the rest
        {336.0, 40.0, 56.0, 0.0},    // exactly six columns
        {308.0, 40.0, 308.0 / 6, 0.0},  // the right pane at its narrowest: columns shrink evenly
        {180.0, 40.0, 40.0, 0.0},    // never below the widest label
        {-5.0, 40.0, 40.0, 0.0},
    };
    for (const Case& c : cases) {
        const HeaderColumns columns = headerColumns(c.row, c.widest);
        EXPECT_DOUBLE_EQ(columns.column, c.column) << c.row;
        EXPECT_DOUBLE_EQ(columns.connector, c.connector) << c.row;
    }
}

TEST(RoomWizardRulesTest, BadgeColourAndTextForEveryPhase) {
    struct Case {
        MeasurementPhase phase;
        ColorRole color;
        const char* text;
    };
    // Progress is a fraction and its percentage is cut, not rounded: 0.456 reads 45%. Phases at
    // work share orange, finished results are green, and an error carries its message into the
    // text.
    const Case cases[] = {
        {MeasurementPhase::idle(), ColorRole::Secondary, "Ready"},
        {MeasurementPhase::configuringDevices(), ColorRole::Orange, "Configuring Devices"},
        {MeasurementPhase::calibratingLevels(), ColorRole::Orange, "Calibrating Levels"},
        {MeasurementPhase::playingSweep(0.456), ColorRole::Orange, "Measuring (45%)"},
        {MeasurementPhase::computing(), ColorRole::Orange, "Computing"},
        {MeasurementPhase::analysisReady(), ColorRole::Green, "Analysis Complete"},
        {MeasurementPhase::correctionReady(), ColorRole::Green, "Correction Ready"},
        {MeasurementPhase::error("No microphone selected"), ColorRole::Red, "Error: No microphone selected"},
    };
    for (const Case& c : cases) {
        // The colour comes from the wizard's rule and the text from the phase itself, so the two
        // can break independently.
        EXPECT_EQ(phaseColor(c.phase), c.color) << c.text;
        EXPECT_EQ(c.phase.displayName(), c.text);
    }
}

}  // namespace
}  // namespace veltro::roomwizard
