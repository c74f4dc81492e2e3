#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Measurement/Analysis/CorrectionBand.hpp"
#include "Measurement/Session/MeasurementPhase.hpp"
#include "Views/Widgets/Kit/Core/SteppedScale.hpp"
#include "Views/Support/Core/Theme.hpp"

namespace veltro {

// The wizard's correction settings and apply steps without widgets: their texts, slider scales,
// enable rules, the correction summary and what apply says it did.
namespace roomwizard {

// The page's fixed texts.
struct RoomWizardCorrectionTexts {
    // ---- Settings step
    const char* typeGroup = "Correction Type";
    const char* typeLabel = "Type";
    const char* smoothingGroup = "Smoothing";
    const char* smoothingHelp =
        "Lower = smoother curve (less detail). 1/3 octave is standard for room correction.";
    const char* compute = "Compute Correction";
    const char* computeSymbol = "wand.and.stars";
    const char* maxBands = "Max Bands";
    const char* threshold = "Threshold";
    const char* defaultQ = "Default Q";
    const char* peqHelp =
        "Auto-PEQ identifies peaks in the room response and generates cut-only correction bands. Narrow Q values "
        "target specific resonances; wider Q values smooth broader regions.";
    const char* filterLength = "Filter Length";
    const char* regularization = "Regularization";
    // ---- Apply step
    const char* curvesGroup = "Response Curves";
    const char* measured = "Measured";
    const char* correctedPreview = "Corrected (preview)";
    const char* applyGroup = "Apply to Bus";
    const char* noBuses = "No output buses configured. Add one in the Routing tab.";
    const char* noBusesSymbol = "exclamationmark.triangle";
    const char* targetBus = "Target Bus";
    const char* selectBus = "Select bus...";
    const char* apply = "Apply Correction";
    const char* applySymbol = "checkmark.circle.fill";
    const char* resetAll = "Reset All";
    // The two Reset All buttons, named by their place: the Apply step's and the positions list's.
    const char* resetAllName = "Apply step reset all";
    const char* positionsResetAllName = "Positions list reset all";
    const char* resetSymbol = "arrow.counterclockwise";
    const char* resetQuestion = "Reset all measurements and corrections?";
    const char* reset = "Reset";
    const char* resetCancel = "Cancel";
    const char* computeFirst = "Go to Step 5 and compute a correction first.";
    const char* computeFirstSymbol = "info.circle";
    const char* targetGone =
        "Correction not applied: the measured bus no longer exists. Measure a bus again, then apply.";
    const char* notRunning =
        "Correction not loaded: the target bus is not running. Start processing, then apply it again.";
    // What the room wizard's filter is called where the bus shows it.
    const char* correctionSource = "Room correction wizard";
};
inline constexpr RoomWizardCorrectionTexts kRoomWizardCorrectionTexts{};

inline constexpr int kTypeSpacing = 10;
inline constexpr int kCorrectionPanelSpacing = 8;
inline constexpr int kSmoothingSpacing = 6;

struct FilterLengthOption {
    const char* text;
    int length;
};
inline constexpr std::array<FilterLengthOption, 5> kFilterLengths = {{{"1024 (low latency)", 1024},
                                                                       {"2048", 2048},
                                                                       {"4096 (balanced)", 4096},
                                                                       {"8192 (precise)", 8192},
                                                                       {"16384 (maximum)", 16384}}};
// The option of a length; none for a length that is not offered.
std::optional<std::size_t> filterLengthIndex(std::int64_t length);

// "1/3 octave": N is the fraction truncated toward zero.
std::string smoothingText(float fraction);
std::string maxBandsText(std::int64_t bands);     // "8"
std::string thresholdText(float db);               // "2.0 dB"
std::string defaultQText(float q);                 // "4.0"
std::string filterLengthText(std::int64_t taps);   // "4096 taps"
std::string regularizationText(float value);       // "0.010"
// The delay a correction of this length adds (half its length and the convolver's block) in ms at
// 48 kHz, "%.1f", whatever rate the buses run at: 4096 -> "53.3".
std::string latencyFigure(std::int64_t taps);
std::string firHelpText(std::int64_t taps);

SteppedScale maxBandsScale();        // 1…16 by 1
SteppedScale thresholdScale();       // 1.0…6.0 by 0.5
SteppedScale defaultQScale();        // 0.5…12.0 by 0.5
SteppedScale regularizationScale();  // 0.001…0.1 by 0.001
SteppedScale smoothingScale();       // 1…12 by 1
// The band count a Max Bands slider value stores: truncated toward zero.
std::int64_t maxBandsFromSlider(double value);

// Compute is offered with an averaged response, except while a sweep plays or a result is computed.
bool canComputeCorrection(bool hasAverage, const MeasurementPhase& phase);


inline constexpr int kCurvesSpacing = 6;
inline constexpr int kApplySpacing = 10;
inline constexpr int kLegendDotSize = 8;
inline constexpr int kBandFrequencyWidth = 65;
inline constexpr int kBandQWidth = 45;

// Apply is offered for a chosen target that exists (with the bus it was measured on) while nothing
// was applied and a correction exists, of either kind whatever the chosen type.
bool canApplyCorrection(bool hasTarget, bool alreadyApplied, bool hasFIR, bool hasBands);

// "3 PEQ Correction Bands:"
std::string bandsHeader(std::size_t count);
// One band as its summary row shows it.
struct BandSummaryRow {
    std::string frequency;  // "125 Hz"
    std::string q;          // "Q 4.0"
    std::string gain;       // "-3.5 dB"
    ColorRole gainRole;     // red for a cut, green otherwise
};
BandSummaryRow bandSummaryRow(const CorrectionBand& band);
std::string firTapsText(std::size_t taps);     // "FIR Filter: 4096 taps"
std::string firLatencyText(std::size_t taps);  // "Latency: 53.3 ms at 48 kHz, other outputs delayed to match"

// The FIR taps a bus running at `busRate` takes for a correction designed at `designRate`: the
// same filter, converted and held at its level; the taps as they are when the rates agree.
std::vector<float> tapsForBusRate(const std::vector<float>& taps, double designRate, double busRate);


// "Applied 3 cuts to Main" (one: "Applied 1 cut to Main").
std::string appliedCutsText(std::size_t cuts, const std::string& busName);
// "Applied a 4096-tap correction filter to Main".
std::string appliedFilterText(std::size_t taps, const std::string& busName);
// What an apply of bands over the bus's own offers to undo: "Room correction replaced the 3 EQ
// bands of 'Main'." (one: "the EQ band").
std::string bandsReplacedUndoText(std::size_t replaced, const std::string& busName);

}  // namespace roomwizard
}  // namespace veltro
