#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Measurement/Analysis/AlignmentProposal.hpp"
#include "Measurement/Analysis/BusSweepResult.hpp"
#include "Measurement/Analysis/CorrectionBand.hpp"
#include "Measurement/Analysis/FrequencyResponse.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Measurement/Session/SessionObservable.hpp"
#include "Platform/Async/Task.hpp"

namespace veltro {

class CorrectionDesign;
class MeasurementSessionCore;
class MicrophoneCheck;
class PositionMeasurement;

// The bus sweep: every enabled bus measured alone in turn, the responses
// combined, and the level and EQ alignment proposal with its trial on the live
// buses. Part of a MeasurementSession; main thread only.
class BusSweep {
public:
    // Measures each bus as a position, checks the microphone's calibration and designs the
    // proposal's cuts with the correction's settings.
    BusSweep(MeasurementSessionCore& session, PositionMeasurement& positions, MicrophoneCheck& microphone,
             CorrectionDesign& correction)
        : session_(session), positions_(positions), microphone_(microphone), correction_(correction) {}
    BusSweep(const BusSweep&) = delete;
    BusSweep& operator=(const BusSweep&) = delete;

    SessionObservable<std::vector<BusSweepResult>> busSweepResults;
    SessionObservable<std::optional<FrequencyResponse>> combinedSixthOctave;
    SessionObservable<std::optional<AlignmentProposal>> alignmentProposal;
    SessionObservable<std::optional<FrequencyResponse>> proposalBefore;
    SessionObservable<std::optional<FrequencyResponse>> proposalAfter;
    // True while the proposal is on the live buses.
    SessionObservable<bool> proposalApplied{false};
    // True while the baseline below is held.
    SessionObservable<bool> hasProposalBaseline{false};

    // Measures every enabled bus alone in turn (a passed calibration needed),
    // keeps a sixth-octave response per bus, combines them and proposes level
    // offsets and cuts; each bus is heard alone through the controller's isolation, which ends
    // with the sweep, so the user's solos and mutes never change. A
    // completed sweep sets `proposalBefore` unless the proposal is on trial.
    Task<void> measureAll();
    // Level offsets over the crossover overlaps of low-/high-passed pairs of
    // `buses` (in sweep order), cuts per result and one note per examined pair,
    // from `busSweepResults`.
    AlignmentProposal makeAlignmentProposal(const std::vector<OutputBusConfig>& buses) const;
    // The sweep's refusal of a capture's SNR (-120 dB when unset) below 20 dB; none when it passes.
    static std::optional<std::string> busSweepSNRRefusal(const std::string& busName, std::optional<float> snrDb);
    // A designed band as the proposal uses it: q within 0.7...4, gain within
    // -6...0 dB; none unless the gain is below -0.5 dB.
    static std::optional<CorrectionBand> alignmentCut(const CorrectionBand& designed);
    // Tries the proposal on the live buses, beside what the user set (never stored unless kept),
    // noting the buses and the master as they were.
    void applyProposal();
    // Puts back every bus's volume and EQ text on trial, and the master as it was before the trial.
    void discardProposal();
    // Keeps the buses as they are (the trial becomes what the user set) and forgets the state before it.
    void keepProposal();
    void recordProposalAfter();

    // Forgets the baseline; the buses stay as they are.
    void forgetBaseline();
    // The buses and the master level as they were before the trial.
    std::optional<std::vector<OutputBusConfig>>& baselineBuses() { return proposalBaselineBuses_; }
    std::optional<float>& baselineMaster() { return proposalBaselineMaster_; }

private:
    MeasurementSessionCore& session_;
    PositionMeasurement& positions_;
    MicrophoneCheck& microphone_;
    CorrectionDesign& correction_;
    std::optional<std::vector<OutputBusConfig>> proposalBaselineBuses_;
    std::optional<float> proposalBaselineMaster_;
};

}  // namespace veltro
