/*
 * Derives the texts, button states and rows of the measuring step and the bus-sweep panel. The
 * inputs are plain values, configured buses or the wizard's readings, and nothing is kept between
 * calls, so a caller asks again after a change. The row builders join stored results to the
 * current bus list by id, which keeps names current and drops buses that are gone. The button
 * rules work on plain flags, with separate functions that collect those flags from the readings.
 */
#include "Views/RoomWizard/Core/RoomWizardMeasureTexts.hpp"

#include <algorithm>
#include <set>

#include "Measurement/Analysis/BusSweepAnalysis.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Views/Support/Core/ProgramMuteLook.hpp"
#include "Views/Support/Core/ViewTexts.hpp"
#include "Views/Support/Core/QuantityText.hpp"

namespace veltro::roomwizard {

std::string measureSweepText(float seconds) { return support::wholeNumber(seconds) + "s"; }

std::string measureLevelText(float db) { return support::fullScaleText(static_cast<double>(db), 0); }

std::string measureProgressText(double progress) { return support::wholeNumber(progress * 100.0) + "%"; }

std::string measureCountText(std::size_t positions) {
    return numtext::integer(static_cast<long long>(positions)) + " measurement(s) taken";
}

// Takes a snapshot: the observables are read once, at the call. The caller supplies isMeasuring,
// which is kept apart from the session's own running operation; either one disables both buttons.
MeasureButtonInputs measureButtonInputsOf(const RoomWizardReadings& state, bool isMeasuring) {
    MeasureButtonInputs in;
    in.busChosen = state.selectedBusID.get().has_value();
    in.microphoneChosen = state.selectedInputDevice.get().has_value();
    in.calibrationPassed = state.micCalibration.get().isPassed();
    in.isMeasuring = isMeasuring;
    in.operationRunning = state.operationActive();
    return in;
}

bool measureEnabled(const MeasureButtonInputs& in) {
    return in.busChosen && in.microphoneChosen && !in.isMeasuring && !in.operationRunning;
}

bool measureAllEnabled(const MeasureButtonInputs& in) {
    return in.calibrationPassed && in.microphoneChosen && !in.isMeasuring && !in.operationRunning;
}

std::string captureWarningsText(const std::vector<std::string>& warnings) {
    std::string text;
    // The line break goes in front of a warning once there is text before it, so two warnings are
    // joined by one break and none trails at the end.
    for (const std::string& warning : warnings) text += (text.empty() ? "" : "\n") + warning;
    return text;
}

std::string busSweepSNRText(float snrDb) {
    return "SNR " + support::levelText(static_cast<double>(snrDb));
}

ColorRole busSweepSNRColor(float snrDb) {
    // Equality counts as acceptable, and a NaN fails the comparison and shows red.
    return snrDb >= BusSweepAnalysis::minimumSNRDb ? ColorRole::Green : ColorRole::Red;
}

std::vector<AlignmentGainRow> alignmentGainRows(const AlignmentProposal& proposal,
                                                const std::vector<OutputBusConfig>& buses) {
    std::vector<AlignmentGainRow> rows;
    std::set<Uuid> shown;
    for (const OutputBusConfig& bus : buses) {
        // The first bus of an id names its row.
        if (!shown.insert(bus.id).second) continue;
        // The lookup is by id, so a renamed bus keeps its offset, and an offset whose bus has left
        // the list is never reached.
        const auto offset = proposal.gainOffsetsDb.find(bus.id);
        if (offset == proposal.gainOffsetsDb.end() || offset->second == 0.0f) continue;
        // Concatenated: the name is outside text and never a format.
        rows.push_back({bus.id, bus.name + ": " + support::gainText(static_cast<double>(offset->second))});
    }
    return rows;
}

std::vector<SignalMutedRow> signalMutedRows(const std::vector<ProgramMute>& muted,
                                            const std::vector<OutputBusConfig>& buses) {
    std::vector<SignalMutedRow> rows;
    std::set<Uuid> shown;
    for (const ProgramMute& mute : muted) {
        const Uuid& id = mute.bus;
        // The id is marked before the bus is looked up, so the first entry for an id decides:
        // later ones are skipped even when the first gave no row.
        if (!shown.insert(id).second) continue;
        // The first bus of an id, as the controller finds it.
        const auto bus = std::find_if(buses.begin(), buses.end(), [&](const OutputBusConfig& b) { return b.id == id; });
        // The end test must come first, because the iterator may not be dereferenced when the bus
        // is gone. A bus unmuted since then drops out here too.
        if (bus == buses.end() || !bus->isMuted) continue;
        rows.push_back({id, mute.noteFor(bus->name, bus->isSoloed), support::unmuteName(bus->name)});
    }
    return rows;
}

float alignmentBandMean(const FrequencyResponse& response) {
    // The fallback makes a response without a mean look the same as one whose mean really is 0 dB.
    return BusSweepAnalysis::meanLevelDb(response.frequencies, response.magnitudesDb, kMeanFromHz, kMeanToHz)
        .value_or(0.0f);
}

std::string alignmentBeforeAfterText(const FrequencyResponse& before, const FrequencyResponse& after) {
    return "Before/after mean 100 Hz\u20138 kHz: " + support::levelText(static_cast<double>(alignmentBandMean(before))) +
           " \u2192 " + support::levelText(static_cast<double>(alignmentBandMean(after)));
}

AlignmentButtonStates alignmentButtonStates(bool proposalApplied, bool operationRunning, bool trialPending) {
    // Keep and Discard do not look at operationRunning. With a proposal applied, a sweep running
    // and the trial pending, Apply and Re-measure are off while Keep and Discard stay on.
    return {.apply = !proposalApplied && !operationRunning,
            .remeasure = proposalApplied && !operationRunning,
            .keep = trialPending,
            .discard = trialPending};
}

bool alignmentTrialPending(bool proposalApplied, bool hasProposalBaseline, bool controllerTrial) {
    return proposalApplied && hasProposalBaseline && controllerTrial;
}

bool alignmentTrialPending(const RoomWizardReadings& state) {
    // Each flag is read from its own observable, so whoever shows the result has to listen to all
    // three.
    return alignmentTrialPending(state.proposalApplied.get(), state.hasProposalBaseline.get(), state.busTrial.get());
}

}  // namespace veltro::roomwizard
