#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Measurement/Analysis/PlaybackDropouts.hpp"
#include "Measurement/Analysis/MeasurementEngine.hpp"
#include "Measurement/Recording/AudioInputDevice.hpp"
#include "Measurement/Session/MeasurementControllerDelegate.hpp"
#include "Measurement/Session/MeasurementPhase.hpp"
#include "Models/ProgramMute.hpp"
#include "Models/Uuid.hpp"
#include "Measurement/Session/SessionObservable.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Audio/AudioInput.hpp"
#include "Platform/Core/Logger.hpp"

namespace veltro {

class AudioRouter;
class Executor;
class WorkerPool;
struct MeasurementSessionTestAccess;

// What every workflow of a session shares: the selection, the phase, the
// operation guard, the input devices, the protected playback, the controller
// and where tasks run. A workflow takes the core and the other workflows it
// uses; MeasurementSession adds the workflows on top. Main thread only;
// observables with equality notify on a change, the others on every write.
// Its fields are the session's alone to write: others call the operations.
// Shared-owned with its session: a running operation holds it.
class MeasurementSessionCore : public std::enable_shared_from_this<MeasurementSessionCore> {
public:
    MeasurementSessionCore(const MeasurementSessionCore&) = delete;
    MeasurementSessionCore& operator=(const MeasurementSessionCore&) = delete;

    // --- published state: the selection, the phase and the guard ---
    SessionObservable<MeasurementPhase>& phase() { return phase_; }
    SessionObservable<std::optional<Uuid>>& selectedBusID() { return selectedBusID_; }
    SessionObservable<float>& signalLevelDb() { return signalLevelDb_; }
    SessionObservable<std::optional<Uuid>>& operationID() { return operationID_; }
    SessionObservable<std::optional<AudioInputDevice>>& selectedInputDevice() { return selectedInputDevice_; }
    SessionObservable<int>& selectedInputChannel() { return selectedInputChannel_; }
    SessionObservable<std::vector<AudioInputDevice>>& inputDevices() { return inputDevices_; }
    // The buses a stopped test signal muted, oldest first; a bus leaves the list when it is
    // unmuted here or found unmuted or gone (`forgetUnmutedBuses`).
    SessionObservable<std::vector<Uuid>>& signalMutedBuses() { return signalMutedBuses_; }

    // --- the user's choices, each checked: a refusal (false) changes nothing ---
    // The bus to measure and correct: none, or a bus the controller has configured.
    [[nodiscard]] bool selectBus(const std::optional<Uuid>& id);
    // The microphone: none, or one of `inputDevices` as listed. The channel stays as it was.
    [[nodiscard]] bool selectInputDevice(const std::optional<AudioInputDevice>& device);
    // The selected microphone's channel, counted from 0 below its channel count.
    [[nodiscard]] bool selectInputChannel(int channel);
    // The test level in dBFS, within what the test-signal source plays.
    [[nodiscard]] bool setSignalLevel(float levelDb);
    // Takes back the error `shown` while the phase still shows it: the phase becomes idle.
    void withdrawError(const MeasurementPhase& shown);

    // The controller whose buses are measured; held weakly, set once by whoever makes the session.
    // The buses it holds safety-muted by an earlier session join `signalMutedBuses`.
    void setController(std::weak_ptr<MeasurementControllerDelegate> controller);
    std::shared_ptr<MeasurementControllerDelegate> controller() const { return controller_.lock(); }
    // Where the tasks the session starts itself run (test tone, diagnostic run); none: not started.
    void setTaskSurroundings(Executor& executor, WorkerPool& pool);
    Executor* executor() const { return executor_; }
    WorkerPool* pool() const { return pool_; }
    AudioInput& audioInput() const { return input_; }
    const MeasurementEngine& engine() const { return engine_; }
    const Logger& logger() const { return logger_; }

    // --- operation guard ---
    bool isOperationActive() const { return operationID_.get().has_value(); }
    // Throws TaskCancelled when the task was cancelled or `operation` no longer holds the guard.
    void checkOperation(const Uuid& operation, const TaskContext* task = nullptr) const;
    // An operation's last step: clears `operationID` while it still holds `token`.
    void finishOperation(const Uuid& token);
    // Mutes the bus under test through the controller as a safety mute for `cause` (never
    // unmutes); a bus it muted joins `signalMutedBuses`, and the next error shown says it.
    void silenceMeasurementOutput(ProgramMute::Cause cause, const std::string& detail = std::string());
    // Why a playback that ended in `failure` stopped, as the controller stands now: a cancel, the
    // panic, the master mute, processing stopped, the bus's output lost, or the failure itself.
    ProgramMute::Cause stopCause(const std::exception_ptr& failure) const;
    // Unmutes, through the controller, a bus of `signalMutedBuses` that is still muted, and forgets it.
    void unmuteSignalMutedBus(const Uuid& id);
    // Forgets the buses of `signalMutedBuses` that are no longer muted or configured. An error
    // shown that says a bus is held muted by the measurement follows it: the sentence goes once the
    // bus is unmuted, and a refusal that said nothing else goes with it.
    void forgetUnmutedBuses();
    // The user-facing description of an error the session's operations throw.
    static std::string describe(const std::exception_ptr& error);
    // The error's description said of the selected bus (the one an operation measures: every
    // bus in turn for the bus sweeps), so that a message names the bus it concerns.
    std::string describeForBus(const std::exception_ptr& error) const;
    // The phase text for an operation that ended in `error`: nothing for a cancel (the user's own
    // Cancel, whose idle phase stands), the stop of processing itself when processing ran as the
    // operation started and no longer does (whatever the playback noticed first), else `prefix`
    // and describeForBus().
    std::optional<std::string> failureText(const std::exception_ptr& error, bool startedProcessing,
                                           const std::string& prefix = std::string()) const;
    // Whether the controller processes audio now.
    bool controllerProcessing() const;
    // The name of the configured bus `id`; empty when there is none.
    std::string busName(const Uuid& id) const;
    // Shows `text` as the phase's error: the one way a session's operation tells a failure. Said of
    // the selected bus (describeForBus's form), unless it concerns no one bus (a sweep of every
    // bus, the microphone's level monitor).
    enum class About { selectedBus, noOneBus };
    void showError(const std::string& text, About about = About::selectedBus);
    // The same with `muted`, the sentence of the mute the failure set (takeMutedSentence), after it.
    void showError(const std::string& text, const std::string& muted);
    // What the failure being said set: ". The measurement muted “Left”; it stays muted until you
    // unmute it." while the bus it just muted still is; empty otherwise. Said once.
    std::string takeMutedSentence();
    // `text` said of the bus `name`: "text (bus “Left”)"; `text` alone without a name, or when it
    // already ends so.
    static std::string aboutBus(const std::string& name, const std::string& text);

    // --- input devices and microphone access ---
    void refreshInputDevices();  // logs "Found N input device(s)"; never fails
    std::vector<AudioInputDevice> enumerateInputDevices();
    // Returns when the microphone may be used; throws MeasurementFailure otherwise.
    Task<void> requireMicrophonePermission();
    // Binds `engine` to the microphone `wanted`, found in the current list by its stable id (its
    // device number changes when it is plugged back in; the selection and the list then follow),
    // and prepares it; the device as found. Throws DSPError::deviceConfigError naming the device.
    AudioInputDevice configureInputDevice(const AudioInputDevice& wanted, AudioRecordingEngine& engine);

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
    // While `on`, the protected playback also keeps the bus's output and its sample rate.
    struct OutputCapture {
        bool on = false;
        std::vector<float> samples;
        double sampleRate = 44100.0;  // of the measured bus's device
        double microphoneRate = 0.0;  // of the microphone recorded; 0 without one
        PlaybackDropouts dropouts;    // what the bus did not play of the last signal
    };
    OutputCapture& outputCapture() { return capture_; }

protected:
    explicit MeasurementSessionCore(AudioInput& input) : input_(input) {}
    ~MeasurementSessionCore() = default;

    AudioInput& input_;
    std::weak_ptr<MeasurementControllerDelegate> controller_;
    Executor* executor_ = nullptr;
    WorkerPool* pool_ = nullptr;
    Logger logger_{"MeasurementSession"};
    const MeasurementEngine engine_;

    SessionObservable<MeasurementPhase> phase_;
    SessionObservable<std::optional<Uuid>> selectedBusID_;
    SessionObservable<float> signalLevelDb_{-30.0f};
    SessionObservable<std::optional<Uuid>> operationID_;
    SessionObservable<std::optional<AudioInputDevice>> selectedInputDevice_;
    SessionObservable<int> selectedInputChannel_{0};
    SessionObservable<std::vector<AudioInputDevice>> inputDevices_;
    SessionObservable<std::vector<Uuid>> signalMutedBuses_;
    // The bus the last silenceMeasurementOutput muted, until the error it ends with says so.
    std::optional<Uuid> justMuted_;
    // The error shown as the buses' mutes now stand (forgetUnmutedBuses).
    void restateHeldMutes();
    void showError(const std::string& text, About about, const std::string& muted);
    // The one maker of an error phase, from a text formed by showError.
    void showErrorText(std::string shown);

    // The protected playback's claim: token, router and its owner, and the recording.
    std::optional<Uuid> activeSignalID_;
    AudioRouter* activeRouter_ = nullptr;
    std::weak_ptr<MeasurementControllerDelegate> activeRouterOwner_;
    std::shared_ptr<AudioRecordingEngine> measurementAudioEngine_;
    OutputCapture capture_;

private:
    friend struct MeasurementSessionTestAccess;
};

}  // namespace veltro
