#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Measurement/Analysis/MeasurementEngine.hpp"
#include "Measurement/Recording/AudioInputDevice.hpp"
#include "Measurement/Session/BusSweep.hpp"
#include "Measurement/Session/CorrectionApplication.hpp"
#include "Measurement/Session/CorrectionDesign.hpp"
#include "Measurement/Session/DiagnosticRun.hpp"
#include "Measurement/Session/LevelMonitor.hpp"
#include "Measurement/Session/MeasurementControllerDelegate.hpp"
#include "Measurement/Session/MeasurementPhase.hpp"
#include "Measurement/Session/MeasurementSessionCore.hpp"
#include "Measurement/Session/MeasurementWorkflows.hpp"
#include "Measurement/Session/MicrophoneCheck.hpp"
#include "Measurement/Session/PositionMeasurement.hpp"
#include "Models/Uuid.hpp"
#include "Measurement/Session/SessionObservable.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Audio/AudioInput.hpp"
#include "Platform/Core/Logger.hpp"

namespace veltro {

class AudioRouter;
class Settings;
struct MeasurementSessionTestAccess;

// The one object every measurement workflow runs through: its core keeps the
// selection, the phase, the operation guard and the protected playback, and
// each workflow type owns its published state (the operations are described
// there); the session builds them on the core and forwards to them. Main
// thread only. Shared-owned: a running operation holds its session. Bound to
// its controller when made.
class MeasurementSession final : public MeasurementSessionCore, public MeasurementLifecycle {
public:
    // `input` is the machine's microphone input; it outlives the session.
    static std::shared_ptr<MeasurementSession> make(AudioInput& input) {
        return std::shared_ptr<MeasurementSession>(new MeasurementSession(input));
    }
    // --- the workflows: a view takes the one it drives ---
    LevelMonitor& levelMonitor() { return level_; }
    PositionMeasurement& positionMeasurement() { return position_; }
    CorrectionDesign& correctionDesign() { return correction_; }
    CorrectionApplication& correctionApplication() { return application_; }
    MicrophoneCheck& microphoneCheck() { return microphone_; }
    BusSweep& busSweep() { return sweep_; }
    DiagnosticRun& diagnosticRun() { return diagnostic_; }

    // --- published state of the workflows ---
    SessionObservable<float>& inputLevelDb() { return level_.inputLevelDb; }
    SessionObservable<float>& sweepDurationSecs() { return position_.sweepDurationSecs; }
    SessionObservable<float>& sweepStartFreq() { return position_.sweepStartFreq; }
    SessionObservable<float>& sweepEndFreq() { return position_.sweepEndFreq; }
    SessionObservable<std::vector<MeasurementPosition>>& positions() { return position_.positions; }
    SessionObservable<std::optional<FrequencyResponse>>& averagedRawResponse() { return position_.averagedRawResponse; }
    SessionObservable<std::optional<FrequencyResponse>>& averagedSmoothedResponse() { return position_.averagedSmoothedResponse; }
    SessionObservable<std::optional<float>>& lastCaptureSNRDb() { return position_.lastCaptureSNRDb; }
    SessionObservable<std::vector<std::string>>& lastCaptureWarnings() { return position_.lastCaptureWarnings; }
    SessionObservable<bool>& hasAppliedCorrection() { return correction_.hasAppliedCorrection; }
    SessionObservable<CorrectionType>& correctionType() { return correction_.correctionType; }
    SessionObservable<CorrectionConfig>& correctionConfig() { return correction_.correctionConfig; }
    SessionObservable<std::optional<std::vector<float>>>& correctionFIR() { return correction_.correctionFIR; }
    SessionObservable<std::optional<std::vector<CorrectionBand>>>& correctionPEQBands() { return correction_.correctionPEQBands; }
    SessionObservable<std::optional<FrequencyResponse>>& correctedResponse() { return correction_.correctedResponse; }
    SessionObservable<nlohmann::json>& diagnosticResult() { return diagnostic_.diagnosticResult(); }
    SessionObservable<MicCalibrationState>& micCalibration() { return microphone_.micCalibration; }
    SessionObservable<std::vector<BusSweepResult>>& busSweepResults() { return sweep_.busSweepResults; }
    SessionObservable<std::optional<FrequencyResponse>>& combinedSixthOctave() { return sweep_.combinedSixthOctave; }
    SessionObservable<std::optional<AlignmentProposal>>& alignmentProposal() { return sweep_.alignmentProposal; }
    SessionObservable<std::optional<FrequencyResponse>>& proposalBefore() { return sweep_.proposalBefore; }
    SessionObservable<std::optional<FrequencyResponse>>& proposalAfter() { return sweep_.proposalAfter; }
    SessionObservable<bool>& proposalApplied() { return sweep_.proposalApplied; }
    // True from a trial of the proposal until Keep or a reset: the buses as they were before it are
    // held, and a Discard while `proposalApplied` restores them.
    SessionObservable<bool>& hasProposalBaseline() { return sweep_.hasProposalBaseline; }

    // --- lifecycle ---
    // Stops whatever runs (muting the bus under test while a signal plays) and shows idle. Never fails.
    void cancel() override;
    // cancel(), then forgets every result; selections, settings, calibration and diagnostics stay.
    void reset() override;
    // --- level monitor and test tone ---
    Task<void> startLevelMonitor();
    void stopLevelMonitor();
    void playTestTone();
    static float rmsLevelDb(const float* samples, std::size_t count);
    // --- positions, averaging and impulse-response files ---
    Task<void> runMeasurement(std::string positionLabel, bool continueOperation = false,
                              bool allowDifferentBus = false);
    // `topFadeSeconds` is the played sweep's end fade, the inverse's start.
    static std::vector<float> scaledInverseFilter(const std::vector<float>& sweep, const std::vector<float>& played,
                                                  const std::vector<float>& rawInverse, float levelDb,
                                                  double sampleRate,
                                                  double topFadeSeconds = MeasurementSignal::kFadeSeconds);
    FrequencyRange correctionRangeFor(const Uuid& busID) const;
    FrequencyResponse applyCalibration(FrequencyResponse response) const;
    static FrequencyResponse applyCalibration(FrequencyResponse response, const MicCalibrationCurve& curve);
    void updateAveragedResponses();
    void removePosition(const Uuid& id);
    void saveImpulseResponses(const std::filesystem::path& folder);
    void loadImpulseResponses(const std::filesystem::path& folder);
    Task<void> loadImpulseResponsesInBackground(std::filesystem::path folder);
    SessionObservable<std::optional<PositionMeasurement::LoadProgress>>& impulseResponseLoadProgress() {
        return position_.loadProgress;
    }
    // --- correction ---
    Task<void> computeCorrection();
    bool applyMeasuredCorrection();
    void computeCorrectedPreview();
    std::optional<std::string> correctionPEQJSON() const;
    // --- microphone calibration checks ---
    void noteInputSelectionChanged();
    Task<void> loadMicCalibrationFile(std::filesystem::path file);
    Task<void> runPinkSanityCheck();
    static MicCalibrationState pinkNoiseVerdict(const FrequencyResponse& spectrum);
    // --- bus sweeps and alignment proposal ---
    Task<void> measureAllBuses();
    AlignmentProposal makeAlignmentProposal(const std::vector<OutputBusConfig>& buses) const;
    static std::optional<std::string> busSweepSNRRefusal(const std::string& busName, std::optional<float> snrDb);
    static std::optional<CorrectionBand> alignmentCut(const CorrectionBand& designed);
    void applyAlignmentProposal();
    void discardAlignmentProposal();
    void keepAlignmentProposal();
    void recordProposalAfter();
    // --- diagnostic capture ---
    Task<void> runDiagnostic(nlohmann::json options);
    // DiagnosticRun::start and accept: the run's id, none when the session is busy.
    std::optional<std::string> startDiagnostic(nlohmann::json options);
    std::optional<std::string> acceptDiagnostic(nlohmann::json options);
    // The captures' root (empty: the default) and the settings holding the export folder.
    void setDiagnosticSurroundings(Settings* settings, std::filesystem::path root);
    std::filesystem::path diagnosticRoot() const;

    // --- the operator preview ---
    // A scene for the preview's captures: one bus sweep's result, one position with `smoothed` as
    // its average, and `phase` shown.
    void showPreviewScene(BusSweepResult sweepResult, MeasurementPosition position, FrequencyResponse smoothed,
                          MeasurementPhase phase);

private:
    friend struct MeasurementSessionTestAccess;

    explicit MeasurementSession(AudioInput& input) : MeasurementSessionCore(input) {}

    // Each on the core and the workflows it uses (references to those declared later are only
    // kept, not used, while the session is made).
    LevelMonitor level_{*this};
    PositionMeasurement position_{*this, level_, microphone_, correction_};
    CorrectionDesign correction_{*this, position_, microphone_};
    CorrectionApplication application_{*this, position_, correction_};
    MicrophoneCheck microphone_{*this};
    BusSweep sweep_{*this, position_, microphone_, correction_};
    DiagnosticRun diagnostic_{*this};
};

}  // namespace veltro
