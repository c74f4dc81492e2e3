#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Measurement/Analysis/AlignmentProposal.hpp"
#include "Measurement/Analysis/FrequencyResponse.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/ProgramMute.hpp"
#include "Models/Uuid.hpp"
#include "Views/RoomWizard/Core/RoomWizardReadings.hpp"
#include "Views/Support/Core/Theme.hpp"

namespace veltro {


// The wizard's measuring step and its bus-sweep panel without widgets: value texts, the enabling
// of their buttons, the proposal's gain rows and its before/after line.
namespace roomwizard {

// The page's fixed texts.
struct RoomWizardMeasureTexts {
    // Fixed texts.
    const char* sweepDuration = "Sweep Duration";
    const char* sweepCaption = "Longer sweeps improve signal-to-noise ratio. 5 seconds is recommended.";
    const char* signalLevel = "Signal Level";
    const char* levelCaption =
        "Start quiet. Master and bus gain also apply; this level is not calibrated sound pressure.";
    const char* positionLabel = "Position Label";
    const char* positionPlaceholder = "e.g., Center, Left, Seat 2";
    const char* measure = "Measure";
    // The Measure button as a screen reader reads it: the step indicator and the Operator window's
    // tab read "Measure".
    const char* measureName = "Measure this position";
    const char* measuring = "Measuring...";
    const char* measureSymbol = "waveform.path.ecg";
    const char* measureAll = "Measure all buses";
    const char* measureAllHelp =
        "Solo each bus, play a log sweep, store IR + 1/6-oct response. Requires a calibrated mic. SNR < 20 dB refuses "
        "the capture.";
    const char* measureCancel = "Cancel & Mute Test Bus";
    const char* placementHint =
        "Place the microphone at your primary listening position. Keep the room quiet during measurement.";
    const char* placementSymbol = "info.circle";
    const char* captureWarningSymbol = "exclamationmark.triangle";
    const char* perBusSweeps = "Per-bus sweeps";
    const char* proposalCaption =
        "Proposed attenuating gain offsets and cut-only PEQ (applied to a live copy; Keep or Discard).";
    const char* applyToCopy = "Apply to copy";
    const char* remeasure = "Re-measure";
    const char* keep = "Keep";
    const char* discard = "Discard";
    const char* trialStays =
        "The tried proposal stays on the buses until you keep or discard it.";
    const char* unmute = "Unmute";
    const char* signalMutedSymbol = "speaker.slash.fill";
};
inline constexpr RoomWizardMeasureTexts kRoomWizardMeasureTexts{};

// Slider ranges.
inline constexpr double kSweepLower = 2.0;
inline constexpr double kSweepUpper = 10.0;
inline constexpr double kSweepStep = 1.0;
inline constexpr double kLevelLower = -60.0;
inline constexpr double kLevelUpper = -18.0;
inline constexpr double kLevelStep = 1.0;

// The before/after means' band, Hz.
inline constexpr float kMeanFromHz = 100.0f;
inline constexpr float kMeanToHz = 8000.0f;

// Layout figures.
inline constexpr int kMeasureGroupSpacing = 12;
inline constexpr int kButtonRowSpacing = 12;
inline constexpr int kMeasurePanelSpacing = 6;
inline constexpr int kProposalButtonSpacing = 6;  // the default spacing
inline constexpr int kLabelFieldMaxWidth = 180;

// Whole numbers truncated toward zero: "5s", "-30 dBFS", "45%"; "N measurement(s) taken".
std::string measureSweepText(float seconds);
std::string measureLevelText(float db);
std::string measureProgressText(double progress);
std::string measureCountText(std::size_t positions);

// What the two measuring buttons read.
struct MeasureButtonInputs {
    bool busChosen = false;
    bool microphoneChosen = false;
    bool calibrationPassed = false;
    bool isMeasuring = false;
    bool operationRunning = false;
};
MeasureButtonInputs measureButtonInputsOf(const RoomWizardReadings& state, bool isMeasuring);
// Measure needs a bus and a microphone; "Measure all buses" a passed calibration and a microphone,
// no bus. Neither while a run is awaited or any operation runs.
bool measureEnabled(const MeasureButtonInputs& in);
bool measureAllEnabled(const MeasureButtonInputs& in);

// The last capture's warnings, one line each; empty without any.
std::string captureWarningsText(const std::vector<std::string>& warnings);

// "SNR 34.2 dB", green from the sweep's least acceptable SNR up (on the unrounded value), else red.
std::string busSweepSNRText(float snrDb);
ColorRole busSweepSNRColor(float snrDb);

// One gain row of the proposal: a bus still configured with a non-zero offset, in the order of
// `buses`, showing its current name and the offset ("Sub: -2.5 dB").
struct AlignmentGainRow {
    Uuid busID;
    std::string text;
};
std::vector<AlignmentGainRow> alignmentGainRows(const AlignmentProposal& proposal,
                                                const std::vector<OutputBusConfig>& buses);

// The mean level from 100 Hz to 8 kHz; 0 when there is none.
float alignmentBandMean(const FrequencyResponse& response);
// "Before/after mean 100 Hz–8 kHz: %.1f dB → %.1f dB".
std::string alignmentBeforeAfterText(const FrequencyResponse& before, const FrequencyResponse& after);

// A bus a stopped test signal muted, said with its reason (ProgramMute::noteFor), for the buses of
// `muted` still configured and muted, in the order of `muted`, by their current names.
struct SignalMutedRow {
    Uuid busID;
    std::string text;
    std::string unmuteName;  // its Unmute, as a screen reader reads it: "Unmute Sub"
};
std::vector<SignalMutedRow> signalMutedRows(const std::vector<ProgramMute>& muted,
                                            const std::vector<OutputBusConfig>& buses);

// The proposal's four buttons.
struct AlignmentButtonStates {
    bool apply = false;
    bool remeasure = false;
    bool keep = false;
    bool discard = false;
    bool operator==(const AlignmentButtonStates&) const = default;
};
// Keep and Discard only while the trial is pending: they go with it, whatever ended it.
AlignmentButtonStates alignmentButtonStates(bool proposalApplied, bool operationRunning, bool trialPending);
// A tried proposal not yet kept or discarded: the buses as they were before it are held, and the
// controller still holds the trial on the buses (a new bus list, a profile's, ends it).
bool alignmentTrialPending(bool proposalApplied, bool hasProposalBaseline, bool controllerTrial);
bool alignmentTrialPending(const RoomWizardReadings& state);

}  // namespace roomwizard
}  // namespace veltro
