#include "Views/RoomWizard/Core/RoomWizardRules.hpp"

#include <algorithm>

#include "Measurement/Session/MeasurementSession.hpp"

namespace veltro::roomwizard {

std::string stepLabel(int step) {
    switch (step) {
        case 1: return "Devices";
        case 2: return "Levels";
        case 3: return "Measure";
        case 4: return "Review";
        case 5: return "Tune";
        case 6: return "Apply";
        default: return std::to_string(step);
    }
}

std::optional<StepHeading> stepHeading(int step) {
    switch (step) {
        case 1: return StepHeading{"Select Audio Devices", "Choose the output to measure and the microphone to use."};
        case 2: return StepHeading{"Calibrate Levels", "Verify your microphone is picking up signal at a good level."};
        case 3:
            return StepHeading{"Run Measurement",
                               "A log sine sweep will play through your speakers. The microphone records the room response."};
        case 4:
            return StepHeading{"Frequency Response",
                               "The measured room response. Take additional measurements at different positions for better accuracy."};
        case 5: return StepHeading{"Configure Correction", "Choose correction method and adjust parameters."};
        case 6: return StepHeading{"Apply Correction", "Review the corrected response and apply to an output bus."};
        default: return std::nullopt;
    }
}

SessionResults resultsOf(MeasurementSession& session) {
    SessionResults r;
    r.busChosen = session.selectedBusID().get().has_value();
    r.microphoneChosen = session.selectedInputDevice().get().has_value();
    r.hasPositions = !session.positions().get().empty();
    r.hasAverage = session.averagedSmoothedResponse().get().has_value();
    r.hasFIR = session.correctionFIR().get().has_value();
    r.hasBands = session.correctionPEQBands().get().has_value();
    r.hasCorrected = session.correctedResponse().get().has_value();
    return r;
}

bool stepIsReachable(int step, const SessionResults& r) {
    switch (step) {
        case 2:
        case 3: return r.busChosen && r.microphoneChosen;
        case 4: return r.hasPositions;
        case 5: return r.hasAverage;
        case 6: return r.hasFIR || r.hasBands;
        default: return true;
    }
}

bool canAdvanceFromStep(int step, const SessionResults& r) {
    switch (step) {
        case 1: return r.busChosen && r.microphoneChosen;
        case 3: return r.hasPositions;
        case 4: return r.hasAverage;
        case 5: return r.hasCorrected || r.hasFIR || r.hasBands;
        default: return true;
    }
}

bool hasAnyMeasurement(MeasurementSession& session) {
    return !session.positions().get().empty() || !session.busSweepResults().get().empty();
}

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

HeaderLook headerLook(int currentStep) {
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
        if (completed) {
            look.glyphColor = PlanColor::named(ColorRole::White);
        } else {
            look.number = std::to_string(step);
            look.glyphColor = PlanColor::named(current ? ColorRole::Primary : ColorRole::Secondary);
        }
        look.label = stepLabel(step);
        look.labelColor = PlanColor::named(current ? ColorRole::Primary : ColorRole::Tertiary);
        look.labelWeight = current ? FontWeight::Semibold : FontWeight::Regular;
        if (step < kTotalSteps)
            look.connector = step < currentStep ? PlanColor::named(ColorRole::Accent) : PlanColor::named(ColorRole::Grey, 0.3);
        header.indicators.push_back(std::move(look));
    }
    return header;
}

HeaderColumns headerColumns(double rowWidth, double widestLabel) {
    HeaderColumns columns;
    const double width = std::max(rowWidth, 0.0);
    if (width < kTotalSteps * kLabelColumn) columns.column = std::max(widestLabel, width / kTotalSteps);
    columns.connector = std::max(0.0, (width - kTotalSteps * columns.column) / (kTotalSteps - 1));
    return columns;
}

RectF glyphBox(double columnWidth) { return {(columnWidth - kCircleSize) / 2.0, 0.0, kCircleSize, kCircleSize}; }

DrawPlan indicatorPlan(const IndicatorLook& look, double columnWidth) {
    DrawPlan plan;
    const RectF circle = glyphBox(columnWidth);
    plan.shape(PlanPath().addEllipse(circle), PlanFill{look.circle, std::nullopt});
    if (!look.checkmark) {
        PlanText number;
        number.box = circle;
        number.text = look.number;
        number.style = TextStyle::Caption;
        number.weight = FontWeight::Bold;
        number.alignment = AlignCenter;
        number.color = look.glyphColor;
        plan.text(std::move(number));
    }
    PlanText label;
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
