/*
 * Binds one struct of references to the observables that the session's workflows and the
 * controller own, so widgets follow live state with nothing copied or kept in step here.
 */
#include "Views/RoomWizard/Core/RoomWizardReadings.hpp"

#include "Measurement/Session/BusSweep.hpp"
#include "Measurement/Session/CorrectionDesign.hpp"
#include "Measurement/Session/LevelMonitor.hpp"
#include "Measurement/Session/MeasurementSessionCore.hpp"
#include "Measurement/Session/MicrophoneCheck.hpp"

namespace veltro::roomwizard {

// The three observables passed in come from outside the workflows; all the others are reached
// through `w`.
RoomWizardReadings RoomWizardReadings::of(const MeasurementWorkflows& w,
                                          ReadOnlyObservable<std::vector<OutputBusConfig>>& buses,
                                          ReadOnlyObservable<std::vector<ProgramMute>>& programMutes,
                                          ReadOnlyObservable<bool>& busTrial) {
    // A non-const reference out of a const `w` works because const on the struct does not reach
    // what its reference members refer to.
    MeasurementSessionCore& core = w.core;
    // Values are matched to fields by position, so this order must follow the declaration in the
    // header. Neighbours of one type, such as `proposalBefore` and `proposalAfter`, would still
    // compile if swapped and show each other's data.
    return RoomWizardReadings{
        core.phase(),
        core.operationID(),
        core.selectedBusID(),
        core.selectedInputDevice(),
        core.selectedInputChannel(),
        core.inputDevices(),
        programMutes,
        core.signalLevelDb(),
        w.level.inputLevelDb,
        w.microphone.micCalibration,
        w.positions.sweepDurationSecs,
        w.positions.positions,
        w.positions.averagedSmoothedResponse,
        w.positions.lastCaptureWarnings,
        w.positions.loadProgress,
        w.correction.correctionType,
        w.correction.correctionConfig,
        w.correction.correctionFIR,
        w.correction.correctionPEQBands,
        w.correction.correctedResponse,
        w.correction.hasAppliedCorrection,
        w.sweep.busSweepResults,
        w.sweep.alignmentProposal,
        w.sweep.proposalBefore,
        w.sweep.proposalAfter,
        w.sweep.proposalApplied,
        w.sweep.hasProposalBaseline,
        buses,
        busTrial,
    };
}

}  // namespace veltro::roomwizard
