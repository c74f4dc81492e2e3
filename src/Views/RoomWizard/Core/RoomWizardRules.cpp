/*
 * Turns a wizard step and the session's results into what the frame shows: texts, gates, colours,
 * sizes and drawing orders. The functions keep no state, so the same input gives the same answer
 * and a change in the session has to be asked for again. For the header, headerLook settles the
 * look of the indicators for the shown step, headerColumns splits the row's width, and
 * indicatorPlan draws one look in a column of that width. Steps are compared by number, so the
 * order of the WizardStep values carries meaning here.
 */
#include "Views/RoomWizard/Core/RoomWizardRules.hpp"

#include <algorithm>

namespace veltro::roomwizard {

std::string stepLabel(WizardStep step) {
    switch (step) {
        case WizardStep::devices: return "Devices";
        case WizardStep::levels: return "Levels";
        case WizardStep::measure: return "Measure";
        case WizardStep::review: return "Review";
        case WizardStep::tune: return "Tune";
        case WizardStep::apply: return "Apply";
        // Reached by a number cast to WizardStep outside the named ones: WizardStep{7} gives "7",
        // so a caller has a text to show in every case.
        default: return std::to_string(stepNumber(step));
    }
}

std::optional<StepHeading> stepHeading(WizardStep step) {
    switch (step) {
        case WizardStep::devices: return StepHeading{"Select Audio Devices", "Choose the output to measure and the microphone to use."};
        case WizardStep::levels: return StepHeading{"Calibrate Levels", "Verify your microphone is picking up signal at a good level."};
        case WizardStep::measure:
            return StepHeading{"Run Measurement",
                               "A log sine sweep will play through your speakers. The microphone records the room response."};
        case WizardStep::review:
            return StepHeading{"Frequency Response",
                               "The measured room response. Take additional measurements at different positions for better accuracy."};
        case WizardStep::tune: return StepHeading{"Configure Correction", "Choose correction method and adjust parameters."};
        case WizardStep::apply: return StepHeading{"Apply Correction", "Review the corrected response and apply to an output bus."};
        default: return std::nullopt;
    }
}

// The results are tested one by one, not as a chain: with hasPositions set, review opens even when
// no bus or microphone is chosen. Levels and measure share one test because both need the two
// devices.
bool stepIsReachable(WizardStep step, const SessionResults& r) {
    switch (step) {
        case WizardStep::levels:
        case WizardStep::measure: return r.busChosen && r.microphoneChosen;
        case WizardStep::review: return r.hasPositions;
        case WizardStep::tune: return r.hasAverage;
        case WizardStep::apply: return r.hasFIR || r.hasBands;
        default: return true;
    }
}

// Asks about the step being left, where stepIsReachable asks about the one being entered. Levels
// falls to the default, as leaving it needs no result; apply does too, but headerLook shows no
// Next there.
bool canAdvanceFromStep(WizardStep step, const SessionResults& r) {
    switch (step) {
        case WizardStep::devices: return r.busChosen && r.microphoneChosen;
        case WizardStep::measure: return r.hasPositions;
        case WizardStep::review: return r.hasAverage;
        case WizardStep::tune: return r.hasCorrected || r.hasFIR || r.hasBands;
        default: return true;
    }
}

// The switch has no default, so a compiler that checks enum switches can point out a new phase
// without a colour. The return after it covers a value that matches no case.
ColorRole phaseColor(const MeasurementPhase& phase) {
    using Case = MeasurementPhase::Case;
    switch (phase.phaseCase()) {
        case Case::idle: return ColorRole::Secondary;
        case Case::configuringDevices:
        case Case::calibratingLevels:
        case Case::playingSweep:
        case Case::computing: return ColorRole::Orange;
        case Case::analysisReady:
        case Case::correctionReady: return ColorRole::Green;
        case Case::error: return ColorRole::Red;
    }
    return ColorRole::Secondary;
}

// With step 3 shown, 1 and 2 are Completed, 3 is Current and 4 to 6 are Later. A number outside
// the range still gives six indicators: 0 makes them all Later without Back, 7 makes them all
// Completed without Next.
HeaderLook headerLook(WizardStep shown) {
    const int currentStep = stepNumber(shown);
    HeaderLook header;
    header.showsBack = currentStep > 1;
    header.showsNext = currentStep < kTotalSteps;
    for (int step = 1; step <= kTotalSteps; ++step) {
        IndicatorLook look;
        look.step = step;
        look.state = step < currentStep    ? IndicatorLook::State::Completed
                     : step == currentStep ? IndicatorLook::State::Current
                                           : IndicatorLook::State::Later;
        const bool completed = look.state == IndicatorLook::State::Completed;
        const bool current = look.state == IndicatorLook::State::Current;
        look.circle = completed ? PlanColor::named(ColorRole::Accent)
                      : current ? PlanColor::named(ColorRole::Accent, 0.3)
                                : PlanColor::named(ColorRole::Grey, 0.15);
        look.checkmark = completed;
        // Either the checkmark or the number is filled in. A completed step leaves `number` empty,
        // and indicatorPlan relies on `checkmark` to skip that text.
        if (completed) {
            look.glyphColor = PlanColor::named(ColorRole::White);
        } else {
            look.number = std::to_string(step);
            look.glyphColor = PlanColor::named(current ? ColorRole::Primary : ColorRole::Secondary);
        }
        look.label = stepLabel(WizardStep{step});
        look.name = look.label + " step";
        look.labelColor = PlanColor::named(current ? ColorRole::Primary : ColorRole::Tertiary);
        look.labelWeight = current ? FontWeight::Semibold : FontWeight::Regular;
        // A connector belongs to the step before it and takes the accent once that step is
        // completed: with step 3 shown, those after 1 and 2 are accented and those after 3, 4 and
        // 5 are grey.
        if (step < kTotalSteps)
            look.connector = step < currentStep ? PlanColor::named(ColorRole::Accent) : PlanColor::named(ColorRole::Grey, 0.3);
        header.indicators.push_back(std::move(look));
    }
    return header;
}

// Six columns of 56 need 336. A row of 436 keeps them and gives each connector (436 - 336) / 5 =
// 20. A row of 300 shrinks the columns to 50 with connectors of 0; if the widest label is 52, the
// columns stay at 52 and take 312, more than the row has.
HeaderColumns headerColumns(double rowWidth, double widestLabel) {
    HeaderColumns columns;
    // A negative width counts as 0, which leaves columns as wide as the widest label.
    const double width = std::max(rowWidth, 0.0);
    if (width < kTotalSteps * kLabelColumn) columns.column = std::max(widestLabel, width / kTotalSteps);
    columns.connector = std::max(0.0, (width - kTotalSteps * columns.column) / (kTotalSteps - 1));
    return columns;
}

// Centres the circle: a column of 56 puts it at x = 14. In a column narrower than the circle x
// turns negative, so it overhangs both sides equally.
RectF glyphBox(double columnWidth) { return {(columnWidth - kCircleSize) / 2.0, 0.0, kCircleSize, kCircleSize}; }

DrawPlan indicatorPlan(const IndicatorLook& look, double columnWidth) {
    DrawPlan plan;
    const RectF circle = glyphBox(columnWidth);
    plan.shape(PlanPath().addEllipse(circle), PlanFill{look.circle, std::nullopt});
    if (!look.checkmark) {
        PlanText number;
        // The number is centred in the circle's own box, so it follows the circle at any column
        // width.
        number.box = circle;
        number.text = look.number;
        number.style = TextStyle::Caption;
        number.weight = FontWeight::Bold;
        number.alignment = AlignCenter;
        number.color = look.glyphColor;
        plan.text(std::move(number));
    }
    PlanText label;
    // The label starts at 28 + 3 = 31 and ends at 43, which is kIndicatorHeight; a change to one
    // of these sizes has to keep that sum.
    label.box = {0.0, kCircleSize + kCircleLabelGap, columnWidth, kLabelLineHeight};
    label.text = look.label;
    label.style = TextStyle::Caption;
    label.pixelSize = kLabelPixelSize;
    label.weight = look.labelWeight;
    label.alignment = AlignHCenter | AlignVCenter;
    label.color = look.labelColor;
    plan.text(std::move(label));
    return plan;
}

std::string indicatorDescription(const IndicatorLook& look) {
    const char* state = look.state == IndicatorLook::State::Current     ? "current"
                        : look.state == IndicatorLook::State::Completed ? "done"
                                                                        : "not done";
    return "Step " + std::to_string(look.step) + " of " + std::to_string(kTotalSteps) + ", " + state;
}

}  // namespace veltro::roomwizard
