#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Measurement/Analysis/AlignmentProposal.hpp"
#include "Measurement/Recording/AudioInputDevice.hpp"
#include "Measurement/Analysis/BusSweepResult.hpp"
#include "Measurement/Analysis/CorrectionBand.hpp"
#include "Measurement/Analysis/CorrectionConfig.hpp"
#include "Measurement/Analysis/CorrectionType.hpp"
#include "Measurement/Analysis/FrequencyResponse.hpp"
#include "Measurement/Session/MeasurementControllerDelegate.hpp"
#include "Measurement/Analysis/MeasurementEngine.hpp"
#include "Measurement/Session/MeasurementPhase.hpp"
#include "Measurement/Session/MeasurementPosition.hpp"
#include "Measurement/Files/MicCalibration.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Audio/AudioInput.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Async/Observable.hpp"
#include "Platform/Async/Task.hpp"

namespace veltro {

class AudioRouter;
class Settings;

// The one object every measurement workflow runs through: the selected bus and
// microphone, signal settings, positions and averages, the correction, the bus
// sweeps and proposal, the calibration, the diagnostic result and the phase.
//
// Main thread only. Published fields are observable: those whose type has
// equality notify only on a change (set()); positions, responses, the
// correction configuration and bands, sweep results, proposal, baselines and
// the diagnostic result notify on every write (setAlways()). Sessions are
// shared-owned: a running operation holds its session until it ends.
class MeasurementSession : public std::enable_shared_from_this<MeasurementSession> {
public:
    // `input` is the machine's microphone input; it outlives the session.
    static std::shared_ptr<MeasurementSession> make(AudioInput& input) {
        return std::shared_ptr<MeasurementSession>(new MeasurementSession(input));
    }
    MeasurementSession(const MeasurementSession&) = delete;
    MeasurementSession& operator=(const MeasurementSession&) = delete;

    // --- published state ---
    Observable<MeasurementPhase> phase;
    Observable<std::optional<Uuid>> selectedBusID;
    Observable<float> signalLevelDb{-30.0f};
    Observable<bool> hasAppliedCorrection{false};
    Observable<std::optional<Uuid>> operationID;
    Observable<std::optional<AudioInputDevice>> selectedInputDevice;
    Observable<int> selectedInputChannel{0};
    Observable<std::vector<AudioInputDevice>> inputDevices;
    Observable<float> inputLevelDb{-100.0f};
    Observable<float> sweepDurationSecs{5.0f};
    Observable<float> sweepStartFreq{20.0f};
    Observable<float> sweepEndFreq{20000.0f};
    Observable<std::vector<MeasurementPosition>> positions;
    Observable<std::optional<FrequencyResponse>> averagedRawResponse;
    Observable<std::optional<FrequencyResponse>> averagedSmoothedResponse;
    Observable<CorrectionType> correctionType{CorrectionType::peq};
    Observable<CorrectionConfig> correctionConfig;
    Observable<std::optional<std::vector<float>>> correctionFIR;
    Observable<std::optional<std::vector<CorrectionBand>>> correctionPEQBands;
    Observable<std::optional<FrequencyResponse>> correctedResponse;
    Observable<nlohmann::json> diagnosticResult{nlohmann::json::object()};
    Observable<MicCalibrationState> micCalibration;
    Observable<std::vector<BusSweepResult>> busSweepResults;
    Observable<std::optional<FrequencyResponse>> combinedSixthOctave;
    Observable<std::optional<AlignmentProposal>> alignmentProposal;
    Observable<std::optional<FrequencyResponse>> proposalBefore;
    Observable<std::optional<FrequencyResponse>> proposalAfter;
    Observable<bool> proposalApplied{false};
    Observable<std::optional<float>> lastCaptureSNRDb;

    // The controller whose buses are measured; held weakly.
    void setController(std::weak_ptr<MeasurementControllerDelegate> controller) { controller_ = std::move(controller); }
    std::shared_ptr<MeasurementControllerDelegate> controller() const { return controller_.lock(); }

    bool isOperationActive() const { return operationID.get().has_value(); }

    // Stops whatever runs: mutes the bus under test while a signal plays, drops
    // the operation, ends the signal, stops the recording engine and the level
    // monitor, and shows idle. Never fails.
    void cancel();
    // cancel(), then forgets every result (not the selections, settings,
    // calibration or diagnostic fields; no live bus is touched).
    void reset();
    void stopLevelMonitor();

    // --- input devices and microphone access ---
    // Re-enumerates the input devices; logs "Found N input device(s)". Never fails.
    void refreshInputDevices();
    std::vector<AudioInputDevice> enumerateInputDevices();
    // Returns when the microphone may be used; throws MeasurementFailure otherwise.
    Task<void> requireMicrophonePermission();
    // Binds `engine` to the device and prepares it; throws DSPError::deviceConfigError.
    void configureInputDevice(std::uint32_t device, AudioRecordingEngine& engine);

    // --- route and snapshot ---
    // The running router and the selected bus when a measurement means something;
    // throws MeasurementFailure with the first failed check's sentence.
    std::pair<AudioRouter*, Uuid> measurementRoute() const;
    // The bus's configuration JSON followed by the master and solo state; throws
    // MeasurementFailure "Measurement output is no longer available".
    std::string configurationSnapshot(const Uuid& busID) const;

    // --- protected playback, level monitor and test tone ---
    // Plays `signal` (mono, at its test level, at `sampleRate`) once through the
    // bus alone while the microphone `input` records, watching both ends; mutes
    // the bus when the run fails while its claim is the session's. The recording
    // at `sampleRate`, empty without `input`. Throws MeasurementFailure, the
    // errors of the steps it runs, or TaskCancelled.
    Task<std::vector<float>> playProtectedSignal(std::vector<float> signal, double sampleRate, AudioRouter& router,
                                                 Uuid busID, std::optional<AudioInputDevice> input, Uuid operation,
                                                 float maximumFrequency);
    // (Re)starts the level monitor on the selected microphone; failures show in `phase`.
    Task<void> startLevelMonitor();
    // Plays a 1 kHz tone of 1.5 s at the test level on the selected bus in a task
    // of its own on the main executor; returns at once.
    void playTestTone();
    // The executor and pool of the tasks the session starts itself (the test
    // tone's); without them playTestTone() does nothing.
    void setTaskSurroundings(Executor& executor, WorkerPool& pool) {
        executor_ = &executor;
        pool_ = &pool;
    }
    // --- diagnostic capture ---
    // One capture described by the request body `options`: plays the tone,
    // sweep or music excerpt through the requested bus, writes the bus's
    // output, the source and the microphone as WAV files into the folder under
    // the measurements root and exports them when an export folder is stored.
    // Does nothing while an operation runs; every outcome goes to
    // `diagnosticResult` and `phase`. Main executor; never throws.
    Task<void> runDiagnostic(nlohmann::json options);
    // runDiagnostic() in a task of its own on the main executor; returns at once.
    // Without the task surroundings it does nothing.
    void startDiagnostic(nlohmann::json options);
    // Where captures may write (MeasurementDirectory::defaultURL() unless set)
    // and the settings holding the export folder (none: never exported).
    void setDiagnosticSurroundings(Settings* settings, std::filesystem::path root) {
        diagnosticSettings_ = settings;
        diagnosticRoot_ = std::move(root);
    }
    std::filesystem::path diagnosticRoot() const;

    // An operation's last step: clears `operationID` while it still holds `token`.
    void finishOperation(const Uuid& token);
    // The user-facing description of an error the session's operations throw.
    static std::string describe(const std::exception_ptr& error);
    // 20 log10(rms), -100 at or below an rms of 1e-20, minus infinity without samples.
    static float rmsLevelDb(const float* samples, std::size_t count);

    // --- microphone calibration checks ---
    // A Continuity microphone just selected fails the calibration and empties the curve.
    void noteInputSelectionChanged();
    // Replaces the calibration curve with the file's (a readable UTF-8 text file
    // of frequency/dB rows) and shows it passed; a bad file only fails the state.
    void loadMicCalibrationFile(const std::filesystem::path& file);
    // Plays 3 s of pink noise on the selected bus and passes the microphone when
    // the recording's third-octave band powers from 100 Hz lie within 3 dB of
    // their mean; failures show in `micCalibration` and `phase`.
    Task<void> runPinkSanityCheck();
    // The pink-noise check's verdict on a recording's spectrum: passed with the
    // deviation up to 3 dB, failed above it or with fewer than three bands.
    static MicCalibrationState pinkNoiseVerdict(const FrequencyResponse& spectrum);

    // --- bus sweeps and alignment proposal ---
    // Measures every enabled bus alone in turn (a passed calibration needed),
    // keeps a sixth-octave response per bus, combines them and proposes level
    // offsets and cuts; every bus's solo flag is put back at the end.
    Task<void> measureAllBuses();
    // Level offsets over the crossover overlaps of low-/high-passed pairs of
    // `buses` (in sweep order), cuts per result and one note per examined pair,
    // from `busSweepResults`.
    AlignmentProposal makeAlignmentProposal(const std::vector<OutputBusConfig>& buses) const;
    // The sweep's refusal of a capture's SNR (-120 dB when unset) below 20 dB; none when it passes.
    static std::optional<std::string> busSweepSNRRefusal(const std::string& busName, std::optional<float> snrDb);
    // A designed band as the proposal uses it: q within 0.7...4, gain within
    // -6...0 dB; none unless the gain is below -0.5 dB.
    static std::optional<CorrectionBand> alignmentCut(const CorrectionBand& designed);
    // Tries the proposal on the live buses, keeping the buses and the master as they were.
    void applyAlignmentProposal();
    // Puts back every bus's volume and EQ text and the master as they were before the trial.
    void discardAlignmentProposal();
    // Keeps the buses as they are and forgets the state before the trial.
    void keepAlignmentProposal();
    void recordProposalAfter();

    // --- positions and averaging ---
    // The response with the microphone's own deviation (the calibration curve)
    // taken out of its levels; unchanged without a curve.
    FrequencyResponse applyCalibration(FrequencyResponse response) const;
    // The same with a given curve; for work off the main thread.
    static FrequencyResponse applyCalibration(FrequencyResponse response, const MicCalibrationCurve& curve);
    // Rebuilds both averages from `positions` (raw first, then smoothed).
    void updateAveragedResponses();
    // Removes the position (if any) and rebuilds the averages; removing the
    // last one also forgets the snapshot and the correction and shows idle.
    void removePosition(const Uuid& id);

    // --- position measurement ---
    // Measures one microphone position on the selected bus: sweep, deconvolution,
    // gates, calibrated and smoothed response; appends the position and re-averages.
    // Never throws: the outcome is in `phase`, `positions` and `lastCaptureSNRDb`.
    // `continueOperation` runs under the caller's operation; `allowDifferentBus`
    // skips the check that every position was measured on this bus.
    Task<void> runMeasurement(std::string positionLabel, bool continueOperation = false,
                              bool allowDifferentBus = false);
    // The deconvolution filter for the played (attenuated) sweep, so that the
    // response does not depend on the test level. Throws MeasurementFailure.
    static std::vector<float> scaledInverseFilter(const std::vector<float>& sweep, const std::vector<float>& played,
                                                  const std::vector<float>& rawInverse, float levelDb,
                                                  double sampleRate);
    // The sweep range cut to the bus's crossover passband (exactly at its frequency).
    FrequencyRange correctionRangeFor(const Uuid& busID) const;

    // --- correction ---
    // Designs the correction from the averaged response (cut-only PEQ) or, for
    // positions loaded from files, an inverse FIR; ends in `correctionReady` or an error.
    Task<void> computeCorrection();
    // Appends the computed cuts to the measured bus's EQ; false with the reason in `phase`.
    bool applyMeasuredCorrection();
    // Writes `correctedResponse`: the averaged response plus the computed
    // correction's curve (a drawing aid); unchanged without either.
    void computeCorrectedPreview();
    // The computed bands as PEQ band text; absent without bands.
    std::optional<std::string> correctionPEQJSON() const;

    // --- impulse-response files ---
    // One JSON file per position in `folder` (created when missing). Throws the
    // file system's or the encoder's error; files written before it stay.
    void saveImpulseResponses(const std::filesystem::path& folder);
    // Appends one position per JSON file of `folder` (sorted by name), then
    // re-averages. Throws at the first unreadable file, without re-averaging.
    void loadImpulseResponses(const std::filesystem::path& folder);

    // --- operation guard ---
    // Throws TaskCancelled when the operation's task was cancelled or
    // `operation` no longer holds the guard.
    void checkOperation(const Uuid& operation, const TaskContext* task = nullptr) const;
    // Mutes the bus under test through the controller (never unmutes).
    void silenceMeasurementOutput();

    // --- internal state the operations share ---
    std::optional<std::string> measurementConfiguration;
    Uuid monitorGeneration = Uuid::random();
    std::optional<Uuid> activeSignalID;
    // The router whose test-signal source the session holds, and the controller it lives in.
    AudioRouter* activeRouter = nullptr;
    std::weak_ptr<MeasurementControllerDelegate> activeRouterOwner;
    std::shared_ptr<AudioRecordingEngine> measurementAudioEngine;  // the playback's recording
    std::unique_ptr<AudioRecordingEngine> audioEngine;             // the level monitor's
    MicCalibrationCurve micCalibrationCurve;
    std::optional<std::vector<OutputBusConfig>> proposalBaselineBuses;
    std::optional<float> proposalBaselineMaster;
    bool diagnosticMode = false;
    std::vector<float> diagnosticDigital;
    double diagnosticRate = 44100.0;

    AudioInput& audioInput() const { return input_; }
    const MeasurementEngine engine;

private:
    explicit MeasurementSession(AudioInput& input) : input_(input) {}

    Task<void> runTestTone(Uuid token);

    AudioInput& input_;
    std::weak_ptr<MeasurementControllerDelegate> controller_;
    Executor* executor_ = nullptr;
    WorkerPool* pool_ = nullptr;
    Settings* diagnosticSettings_ = nullptr;
    std::filesystem::path diagnosticRoot_;
    Logger logger_{"MeasurementSession"};
};

}  // namespace veltro
