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
#include "Measurement/Session/CorrectionDesign.hpp"
#include "Measurement/Session/DiagnosticRun.hpp"
#include "Measurement/Session/LevelMonitor.hpp"
#include "Measurement/Session/MeasurementControllerDelegate.hpp"
#include "Measurement/Session/MeasurementPhase.hpp"
#include "Measurement/Session/MicrophoneCheck.hpp"
#include "Measurement/Session/PositionMeasurement.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Async/Observable.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Audio/AudioInput.hpp"
#include "Platform/Core/Logger.hpp"

namespace veltro {

class AudioRouter;
class Settings;
struct MeasurementSessionTestAccess;

// The one object every measurement workflow runs through: it keeps the
// selection, the phase, the operation guard and the protected playback, and
// hands the rest to one type per workflow, each owning its published state
// (the operations are described there). Main thread only; observables with
// equality notify on a change, the others on every write. Shared-owned: a
// running operation holds its session. Bound to its controller when made.
class MeasurementSession : public std::enable_shared_from_this<MeasurementSession> {
public:
    // `input` is the machine's microphone input; it outlives the session.
    static std::shared_ptr<MeasurementSession> make(AudioInput& input) {
        return std::shared_ptr<MeasurementSession>(new MeasurementSession(input));
    }
    MeasurementSession(const MeasurementSession&) = delete;
    MeasurementSession& operator=(const MeasurementSession&) = delete;
    // --- published state: the selection, the phase and the guard ---
    Observable<MeasurementPhase>& phase() { return phase_; }
    Observable<std::optional<Uuid>>& selectedBusID() { return selectedBusID_; }
    Observable<float>& signalLevelDb() { return signalLevelDb_; }
    Observable<std::optional<Uuid>>& operationID() { return operationID_; }
    Observable<std::optional<AudioInputDevice>>& selectedInputDevice() { return selectedInputDevice_; }
    Observable<int>& selectedInputChannel() { return selectedInputChannel_; }
    Observable<std::vector<AudioInputDevice>>& inputDevices() { return inputDevices_; }
    // --- published state of the workflows ---
    Observable<float>& inputLevelDb() { return level_.inputLevelDb; }
    Observable<float>& sweepDurationSecs() { return position_.sweepDurationSecs; }
    Observable<float>& sweepStartFreq() { return position_.sweepStartFreq; }
    Observable<float>& sweepEndFreq() { return position_.sweepEndFreq; }
    Observable<std::vector<MeasurementPosition>>& positions() { return position_.positions; }
    Observable<std::optional<FrequencyResponse>>& averagedRawResponse() { return position_.averagedRawResponse; }
    Observable<std::optional<FrequencyResponse>>& averagedSmoothedResponse() { return position_.averagedSmoothedResponse; }
    Observable<std::optional<float>>& lastCaptureSNRDb() { return position_.lastCaptureSNRDb; }
    Observable<bool>& hasAppliedCorrection() { return correction_.hasAppliedCorrection; }
    Observable<CorrectionType>& correctionType() { return correction_.correctionType; }
    Observable<CorrectionConfig>& correctionConfig() { return correction_.correctionConfig; }
    Observable<std::optional<std::vector<float>>>& correctionFIR() { return correction_.correctionFIR; }
    Observable<std::optional<std::vector<CorrectionBand>>>& correctionPEQBands() { return correction_.correctionPEQBands; }
    Observable<std::optional<FrequencyResponse>>& correctedResponse() { return correction_.correctedResponse; }
    Observable<nlohmann::json>& diagnosticResult() { return diagnostic_.diagnosticResult; }
    Observable<MicCalibrationState>& micCalibration() { return microphone_.micCalibration; }
    Observable<std::vector<BusSweepResult>>& busSweepResults() { return sweep_.busSweepResults; }
    Observable<std::optional<FrequencyResponse>>& combinedSixthOctave() { return sweep_.combinedSixthOctave; }
    Observable<std::optional<AlignmentProposal>>& alignmentProposal() { return sweep_.alignmentProposal; }
    Observable<std::optional<FrequencyResponse>>& proposalBefore() { return sweep_.proposalBefore; }
    Observable<std::optional<FrequencyResponse>>& proposalAfter() { return sweep_.proposalAfter; }
    Observable<bool>& proposalApplied() { return sweep_.proposalApplied; }
    // True from a trial of the proposal until Keep or a reset: the buses as they were before it are
    // held, and a Discard while `proposalApplied` restores them.
    Observable<bool>& hasProposalBaseline() { return sweep_.hasProposalBaseline; }
    // The buses a stopped test signal muted, oldest first; a bus leaves the list when it is
    // unmuted here or found unmuted or gone (`forgetUnmutedBuses`).
    Observable<std::vector<Uuid>>& signalMutedBuses() { return signalMutedBuses_; }

    // The controller whose buses are measured; held weakly, set once by whoever makes the session.
    void setController(std::weak_ptr<MeasurementControllerDelegate> controller) { controller_ = std::move(controller); }
    std::shared_ptr<MeasurementControllerDelegate> controller() const { return controller_.lock(); }
    // Where the tasks the session starts itself run (test tone, diagnostic run); none: not started.
    void setTaskSurroundings(Executor& executor, WorkerPool& pool);
    AudioInput& audioInput() const { return input_; }
    const MeasurementEngine& engine() const { return engine_; }
    // --- lifecycle and operation guard ---
    bool isOperationActive() const { return operationID_.get().has_value(); }
    // Stops whatever runs (muting the bus under test while a signal plays) and shows idle. Never fails.
    void cancel();
    // cancel(), then forgets every result; selections, settings, calibration and diagnostics stay.
    void reset();
    // Throws TaskCancelled when the task was cancelled or `operation` no longer holds the guard.
    void checkOperation(const Uuid& operation, const TaskContext* task = nullptr) const;
    // An operation's last step: clears `operationID` while it still holds `token`.
    void finishOperation(const Uuid& token);
    // Mutes the bus under test through the controller (never unmutes); a bus it muted joins
    // `signalMutedBuses`.
    void silenceMeasurementOutput();
    // Unmutes, through the controller, a bus of `signalMutedBuses` that is still muted, and forgets it.
    void unmuteSignalMutedBus(const Uuid& id);
    // Forgets the buses of `signalMutedBuses` that are no longer muted or configured.
    void forgetUnmutedBuses();
    // The user-facing description of an error the session's operations throw.
    static std::string describe(const std::exception_ptr& error);
    // --- input devices and microphone access ---
    void refreshInputDevices();  // logs "Found N input device(s)"; never fails
    std::vector<AudioInputDevice> enumerateInputDevices();
    // Returns when the microphone may be used; throws MeasurementFailure otherwise.
    Task<void> requireMicrophonePermission();
    // Binds `engine` to the device and prepares it; throws DSPError::deviceConfigError.
    void configureInputDevice(std::uint32_t device, AudioRecordingEngine& engine);
    // --- route, snapshot and protected playback ---
    // The running router and the selected bus; throws MeasurementFailure with the first failed check.
    std::pair<AudioRouter*, Uuid> measurementRoute() const;
    // The bus's configuration JSON followed by the master and solo state; throws MeasurementFailure.
    std::string configurationSnapshot(const Uuid& busID) const;
    // Plays `signal` once through the bus alone while `input` records, watching both ends;
    // the recording (empty without `input`). Throws MeasurementFailure or TaskCancelled.
    Task<std::vector<float>> playProtectedSignal(std::vector<float> signal, double sampleRate, AudioRouter& router,
                                                 Uuid busID, std::optional<AudioInputDevice> input, Uuid operation,
                                                 float maximumFrequency);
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
    Observable<std::optional<PositionMeasurement::LoadProgress>>& impulseResponseLoadProgress() {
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
    void startDiagnostic(nlohmann::json options);
    // The captures' root (empty: the default) and the settings holding the export folder.
    void setDiagnosticSurroundings(Settings* settings, std::filesystem::path root);
    std::filesystem::path diagnosticRoot() const;

private:
    friend class LevelMonitor;
    friend class PositionMeasurement;
    friend class CorrectionDesign;
    friend class MicrophoneCheck;
    friend class BusSweep;
    friend class DiagnosticRun;
    friend struct MeasurementSessionTestAccess;

    explicit MeasurementSession(AudioInput& input) : input_(input) {}

    AudioInput& input_;
    std::weak_ptr<MeasurementControllerDelegate> controller_;
    Executor* executor_ = nullptr;
    WorkerPool* pool_ = nullptr;
    Logger logger_{"MeasurementSession"};
    const MeasurementEngine engine_;

    Observable<MeasurementPhase> phase_;
    Observable<std::optional<Uuid>> selectedBusID_;
    Observable<float> signalLevelDb_{-30.0f};
    Observable<std::optional<Uuid>> operationID_;
    Observable<std::optional<AudioInputDevice>> selectedInputDevice_;
    Observable<int> selectedInputChannel_{0};
    Observable<std::vector<AudioInputDevice>> inputDevices_;
    Observable<std::vector<Uuid>> signalMutedBuses_;

    // The protected playback's claim: token, router and its owner, and the recording.
    std::optional<Uuid> activeSignalID_;
    AudioRouter* activeRouter_ = nullptr;
    std::weak_ptr<MeasurementControllerDelegate> activeRouterOwner_;
    std::shared_ptr<AudioRecordingEngine> measurementAudioEngine_;

    LevelMonitor level_{*this};
    PositionMeasurement position_{*this};
    CorrectionDesign correction_{*this};
    MicrophoneCheck microphone_{*this};
    BusSweep sweep_{*this};
    DiagnosticRun diagnostic_{*this};
};

}  // namespace veltro
