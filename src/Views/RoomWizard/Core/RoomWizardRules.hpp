#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Measurement/Session/MeasurementPhase.hpp"
#include "Views/Support/Core/DrawPlan.hpp"

namespace veltro {

// The room-correction wizard without widgets: its steps and their texts, the gates of Next and the
// step indicators, the header's look for a current step, the status colour and the sizes.
namespace roomwizard {

inline constexpr int kTotalSteps = 6;

// The wizard's steps in order, numbered from 1. Any other number is a step outside 1…6, which
// shows an empty page.
enum class WizardStep : int { devices = 1, levels, measure, review, tune, apply };
constexpr int stepNumber(WizardStep step) { return static_cast<int>(step); }

// "Devices" … "Apply" for 1 to 6; any other step shows its number.
std::string stepLabel(WizardStep step);

// Each step page opens with its title and subtitle, shown verbatim.
struct StepHeading {
    std::string title;
    std::string subtitle;
};
std::optional<StepHeading> stepHeading(WizardStep step);

// What the gates read of the session; the presenter publishes it.
struct SessionResults {
    bool busChosen = false;
    bool microphoneChosen = false;
    bool hasPositions = false;
    bool hasAverage = false;
    bool hasFIR = false;
    bool hasBands = false;
    bool hasCorrected = false;
    bool operator==(const SessionResults&) const = default;
};

// Whether a step indicator may be clicked: each step looks only at the results it shows, so a step
// whose results exist stays reachable from anywhere; 1 and steps outside 1…6 always are.
bool stepIsReachable(WizardStep step, const SessionResults& results);
// Whether Next is enabled on the current step.
bool canAdvanceFromStep(WizardStep step, const SessionResults& results);

// The status dot's colour for a phase; the badge's text is the phase's own display name.
ColorRole phaseColor(const MeasurementPhase& phase);

// One step indicator and the connector after it, as the header shows them for a current step.
struct IndicatorLook {
    enum class State { Completed, Current, Later };
    int step = 1;  // the indicator's number
    State state = State::Later;
    PlanColor circle;
    bool checkmark = false;   // a white checkmark instead of the number
    std::string number;       // the glyph's text when there is no checkmark
    PlanColor glyphColor;
    std::string label;
    std::string name;  // as a screen reader reads it: "Measure step" beside the tab and button "Measure"
    PlanColor labelColor;
    FontWeight labelWeight = FontWeight::Regular;
    std::optional<PlanColor> connector;  // after every step but the last
};

struct HeaderLook {
    std::vector<IndicatorLook> indicators;
    bool showsBack = false;
    bool showsNext = false;
};
HeaderLook headerLook(WizardStep currentStep);
// What assistive technology says of an indicator besides its label: "Step 2 of 6, current", "…, done"
// or "…, not done".
std::string indicatorDescription(const IndicatorLook& look);

// Indicator geometry: a 28 × 28 circle, 3 px gap, a 9-px label in a 56-px column.
inline constexpr double kCircleSize = 28.0;
inline constexpr double kCircleLabelGap = 3.0;
inline constexpr int kLabelPixelSize = 9;
inline constexpr double kLabelColumn = 56.0;
inline constexpr double kConnectorHeight = 2.0;
inline constexpr double kLabelLineHeight = 12.0;
inline constexpr double kIndicatorHeight = kCircleSize + kCircleLabelGap + kLabelLineHeight;

// The header row's split of `rowWidth`: label columns of 56 px when six fit, otherwise shrunk
// evenly but never below `widestLabel`; the five connectors share what is left (never negative).
struct HeaderColumns {
    double column = kLabelColumn;
    double connector = 0.0;
};
HeaderColumns headerColumns(double rowWidth, double widestLabel);

// The indicator's drawing in a box `columnWidth` wide from the top: circle, number (not the
// checkmark, which is a symbol painted on top of `glyphBox`) and label.
DrawPlan indicatorPlan(const IndicatorLook& look, double columnWidth);
RectF glyphBox(double columnWidth);

// Layout figures.
inline constexpr int kHeaderPaddingH = 16;
inline constexpr int kHeaderPaddingV = 10;
inline constexpr int kFooterPaddingH = 16;
inline constexpr int kFooterPaddingV = 8;
inline constexpr int kWizardContentPadding = 24;
inline constexpr int kWizardContentMaxWidth = 560;  // padding included
inline constexpr int kSplitContentPadding = 16;      // the default padding
inline constexpr int kStepSpacing = 16;
inline constexpr int kTitleSpacing = 4;
inline constexpr int kLabelIconSpacing = 4;
inline constexpr int kBadgeDotSize = 6;
inline constexpr int kWarningSpacing = 8;
inline constexpr int kWarningPadding = 10;
inline constexpr double kWarningRadius = 6.0;
inline constexpr double kWarningOpacity = 0.08;
inline constexpr int kLeftPaneMinWidth = 420;
inline constexpr int kChartPadding = 8;
inline constexpr int kChartMinHeight = 200;
inline constexpr int kPositionsMinHeight = 100;
inline constexpr int kPositionsMaxHeight = 180;
inline constexpr int kRightPaneMinWidth = 340;
inline constexpr int kRightPaneMaxWidth = 380;

inline constexpr const char* kBack = "Back";
inline constexpr const char* kNext = "Next";
inline constexpr const char* kBackSymbol = "chevron.left";
inline constexpr const char* kNextSymbol = "chevron.right";
inline constexpr const char* kCheckmarkSymbol = "checkmark";

}  // namespace roomwizard
}  // namespace veltro
