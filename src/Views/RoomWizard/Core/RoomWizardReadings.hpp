#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Measurement/Analysis/AlignmentProposal.hpp"
#include "Measurement/Analysis/BusSweepResult.hpp"
#include "Measurement/Analysis/CorrectionBand.hpp"
#include "Measurement/Analysis/CorrectionConfig.hpp"
#include "Measurement/Analysis/CorrectionType.hpp"
#include "Measurement/Analysis/FrequencyResponse.hpp"
#include "Measurement/Files/MicCalibration.hpp"
#include "Measurement/Recording/AudioInputDevice.hpp"
#include "Measurement/Session/MeasurementPhase.hpp"
#include "Measurement/Session/MeasurementPosition.hpp"
#include "Measurement/Session/MeasurementWorkflows.hpp"
#include "Measurement/Session/PositionMeasurement.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/ProgramMute.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Async/ReadOnlyObservable.hpp"

namespace veltro::roomwizard {

// What the wizard's widgets read and follow, read-only: its session's published state and the
// controller's buses. The presenter publishes it; each field lives as long as the session (and
// the bus list as long as the controller). Changes go through the presenter's operations.
struct RoomWizardReadings {
    // The selection, the phase and the guard.
    ReadOnlyObservable<MeasurementPhase>& phase;
    ReadOnlyObservable<std::optional<Uuid>>& operationID;
    ReadOnlyObservable<std::optional<Uuid>>& selectedBusID;
    ReadOnlyObservable<std::optional<AudioInputDevice>>& selectedInputDevice;
    ReadOnlyObservable<int>& selectedInputChannel;
    ReadOnlyObservable<std::vector<AudioInputDevice>>& inputDevices;
    // The mutes the program set (the controller's, whichever session set them), with their causes.
    ReadOnlyObservable<std::vector<ProgramMute>>& programMutes;
    // Levels and the microphone.
    ReadOnlyObservable<float>& signalLevelDb;
    ReadOnlyObservable<float>& inputLevelDb;
    ReadOnlyObservable<MicCalibrationState>& micCalibration;
    // Positions.
    ReadOnlyObservable<float>& sweepDurationSecs;
    ReadOnlyObservable<std::vector<MeasurementPosition>>& positions;
    ReadOnlyObservable<std::optional<FrequencyResponse>>& averagedSmoothedResponse;
    ReadOnlyObservable<std::vector<std::string>>& lastCaptureWarnings;
    ReadOnlyObservable<std::optional<PositionMeasurement::LoadProgress>>& loadProgress;
    // The correction.
    ReadOnlyObservable<CorrectionType>& correctionType;
    ReadOnlyObservable<CorrectionConfig>& correctionConfig;
    ReadOnlyObservable<std::optional<std::vector<float>>>& correctionFIR;
    ReadOnlyObservable<std::optional<std::vector<CorrectionBand>>>& correctionPEQBands;
    ReadOnlyObservable<std::optional<FrequencyResponse>>& correctedResponse;
    ReadOnlyObservable<bool>& hasAppliedCorrection;
    // The bus sweeps and the alignment proposal.
    ReadOnlyObservable<std::vector<BusSweepResult>>& busSweepResults;
    ReadOnlyObservable<std::optional<AlignmentProposal>>& alignmentProposal;
    ReadOnlyObservable<std::optional<FrequencyResponse>>& proposalBefore;
    ReadOnlyObservable<std::optional<FrequencyResponse>>& proposalAfter;
    ReadOnlyObservable<bool>& proposalApplied;
    ReadOnlyObservable<bool>& hasProposalBaseline;
    // The controller's buses, in order.
    ReadOnlyObservable<std::vector<OutputBusConfig>>& outputBusConfigs;
    // The controller holds a trial on the buses (BusEditor::trialHeld).
    ReadOnlyObservable<bool>& busTrial;

    // Whether an operation of the session runs.
    bool operationActive() const { return operationID.get().has_value(); }
    // Positions or bus-sweep results: the page shows the split layout.
    bool hasAnyMeasurement() const { return !positions.get().empty() || !busSweepResults.get().empty(); }

    // The readings of `workflows`, `buses`, `programMutes` and `busTrial`.
    static RoomWizardReadings of(const MeasurementWorkflows& workflows,
                                 ReadOnlyObservable<std::vector<OutputBusConfig>>& buses,
                                 ReadOnlyObservable<std::vector<ProgramMute>>& programMutes,
                                 ReadOnlyObservable<bool>& busTrial);
};

}  // namespace veltro::roomwizard
