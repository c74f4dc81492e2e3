#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Audio/Bus/OutputBus.hpp"
#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Audio/Router/AudioRouter.hpp"
#include "Audio/Router/StallDetector.hpp"
#include "Audio/Router/StallRateRecovery.hpp"
#include "Controller/ControlServerHandle.hpp"
#include "Controller/ControllerEnvironment.hpp"
#include "Controller/DetailWindowPresenter.hpp"
#include "Network/DiagnosticsSessionPort.hpp"
#include "Controller/ProcessingLifecycle.hpp"
#include "Controller/SettingsWriteReport.hpp"
#include "Controller/ProfileImportChooser.hpp"
#include "Controller/VolumeMonitor.hpp"
#include "Models/NowPlayingMetadata.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Async/Observable.hpp"
#include "Profiles/ProfileManager.hpp"

namespace veltro {

class ControllerMeasurementDelegate;
class DspAppStateAPI;
class MeasurementSession;
class MetadataReceiver;
class WorkerPool;

// The one controller object: it owns the audio router with its device
// manager, the volume monitor, the profile store and (once bound) the control
// server and the diagnostics session, and holds all state the screens show.
//
// Main thread only, no locks. Observed fields notify their observers on the
// main thread: an equal write is stored silently, except for the fields of type
// AlwaysNotifying, which notify on every write; an in-place change (mutate())
// always notifies. Plain fields notify nobody. Every callback the controller
// hands to another object or to the executor does nothing once it is gone.
class DspAppState {
public:
    static constexpr const char* kInitialKeyboardVolumeStatus = "Inactive — start processing to use keyboard volume";
    static constexpr double kDefaultLatencyTargetMs = 40.0;
    static constexpr std::int64_t kDefaultIoBufferFrames = 256;
    static constexpr double kDefaultLatencyMarginMs = 3.5;
    static constexpr float kDefaultSpectrumSmoothing = 0.6f;

    static constexpr const char* kLaunchSafetyWarning =
        "Veltro DSP stopped unexpectedly last time (crash or force-quit). The system path may have played "
        "unprocessed — louder — while the app was down. Processing will resume with the previous profile and "
        "master volume.";
    static constexpr const char* kReviewModeStatus = "Review mode • audio disabled • simulated meters";
    static constexpr const char* kReviewProfileFile = "Ravore Davo v2.json";
    static constexpr const char* kReviewModeVariable = "VELTRO_OPERATOR_PREVIEW_DIR";
    static constexpr double kAutomaticStartDelaySeconds = 0.5;
    static constexpr double kTickIntervalSeconds = 0.05;
    static constexpr double kShowWindowDelaySeconds = 0.5;
    static constexpr const char* kShowWindowArgument = "--show-window";

    // An offline controller keeps its settings in memory and its profiles in a
    // private temporary folder, and sets up nothing beyond its owned objects.
    explicit DspAppState(ControllerEnvironment environment, bool offline = false);
    ~DspAppState();
    DspAppState(const DspAppState&) = delete;
    DspAppState& operator=(const DspAppState&) = delete;

    // --- owned objects ---
    AudioRouter& router() { return *router_; }
    OutputDeviceManager& deviceManager() { return *deviceManager_; }
    ProfileManager& profileManager() { return *profileManager_; }
    VolumeMonitor& volumeMonitor() { return *volumeMonitor_; }
    // Nothing until start-up binds them.
    DiagnosticsSessionPort* diagnosticSession() { return diagnosticSession_.get(); }
    ControlServerHandle* controlServer() { return apiServer_.get(); }
    void bindDiagnosticSession(std::unique_ptr<DiagnosticsSessionPort> session);
    // A new measurement session on the environment's microphones, bound to this
    // controller once and for good; nothing without an audio input.
    std::shared_ptr<MeasurementSession> makeMeasurementSession();
    void bindControlServer(std::unique_ptr<ControlServerHandle> server);
    // Makes the controller the receiver's delegate; the controller clears it when it goes.
    void bindMetadataReceiver(std::shared_ptr<MetadataReceiver> receiver);
    MetadataReceiver* metadataReceiver() const { return metadataReceiver_.get(); }
    const ControllerEnvironment& environment() const { return env_; }
    bool isOffline() const { return offline_; }
    // Review mode: the preview variable is present, whatever its value.
    bool isReviewMode() const;

    // --- application notifications (main thread) ---
    // The application became active: re-checks the keyboard-volume takeover.
    void handleAppActivation();
    // The application is about to quit: puts back device rates that stall
    // recovery changed, records a clean stop and saves the master level.
    // Processing keeps running.
    void handleWillTerminate();

    // --- observed state ---
    Observable<std::string> keyboardVolumeStatus{kInitialKeyboardVolumeStatus};
    Observable<bool> isProcessing{false};
    Observable<float> masterVolumeDb{0.0f};
    Observable<bool> isMasterMuted{false};
    // No operation sets it: it stays false for the life of the process.
    bool isBypassed() const { return false; }
    Observable<bool> isPanicActive{false};
    AlwaysNotifying<std::vector<OutputBusConfig>> outputBusConfigs;
    Observable<std::optional<Uuid>> selectedBusId;
    Observable<int> selectedOperatorTab{0};  // 0 Routing, 1 Parametric EQ, 2 Measure, 3 Profiles, 4 Settings
    Observable<std::string> consoleTab{std::string("Mixer")};
    Observable<double> consoleSampleRate{48000.0};
    Observable<std::string> lastStopReason{std::string("none")};
    Observable<bool> resumedFromUnclean{false};
    Observable<std::set<Uuid>> stalledBuses;
    Observable<std::map<Uuid, std::map<std::string, std::string>>> lastStallRecovery;  // "at", "result"
    Observable<std::optional<std::string>> activeProfileName;
    Observable<std::optional<std::string>> errorMessage;
    AlwaysNotifying<std::vector<AudioRouter::BusStartError>> busErrors;
    Observable<std::optional<std::string>> launchSafetyWarning;
    Observable<bool> showProfileImportOffer{false};
    Observable<std::optional<std::string>> deviceChangeBanner;
    AlwaysNotifying<std::optional<NowPlayingMetadata>> nowPlaying;
    // The Operator window and its close observer belong to the views; the
    // controller only keeps them (they compare as objects).
    Observable<std::shared_ptr<void>> detailWindow;
    AlwaysNotifying<std::shared_ptr<void>> detailWindowDelegate;
    Observable<bool> isABComparing{false};

    // --- plain state: writing these notifies nobody ---
    nlohmann::json consoleSpectrum = nlohmann::json::object();
    std::map<Uuid, nlohmann::json> consoleTiming;
    std::set<Uuid> renderingBuses;
    std::map<Uuid, std::pair<float, float>> peakLevels;  // linear left and right peak
    std::vector<float> spectrumBands;                    // dB
    float loudnessMomentary = -120.0f;
    float loudnessShortTerm = -120.0f;
    float loudnessIntegrated = -120.0f;
    float loudnessRange = 0.0f;
    float loudnessTruePeak = -120.0f;

    // --- settings, read from and written to the standard settings on every access ---
    double latencyTargetMs() const;
    void setLatencyTargetMs(double ms);
    std::int64_t ioBufferFrames() const;
    void setIoBufferFrames(std::int64_t frames);
    double latencyMarginMs() const;
    void setLatencyMarginMs(double ms);
    bool tapDriftCompensation() const;
    void setTapDriftCompensation(bool enabled);
    bool autoRecoverStalledDevices() const;
    void setAutoRecoverStalledDevices(bool enabled);
    bool autoStartOnLaunch() const;
    void setAutoStartOnLaunch(bool enabled);
    // Sets the master analyser's smoothing at once (limited to 0...0.99); stores nothing.
    void setSpectrumSmoothing(double alpha);
    // Registers or removes the login item; a failure is only logged.
    void setLaunchAtLogin(bool enabled);

    // The nearest of 64, 128, 256, 512, 1024; a tie takes the smaller.
    static std::int64_t snapIoBufferFrames(std::int64_t requested);

    // --- processing ---
    // Starts the router on the enabled buses whose device is present; a
    // refusal or failure is reported through errorMessage.
    void startProcessing();
    void stopProcessing() { stopProcessing(true); }
    // userInitiated is false only for the stop inside a profile load.
    void stopProcessing(bool userInitiated);
    void toggleProcessing();
    void dismissLaunchSafetyWarning();

    // --- the 20 Hz tick (main thread) ---
    // Polls stalled outputs and the router's diagnostics, retries the device-list
    // handling while buses failed to start, and copies the meters into the plain
    // fields above.
    void updatePeakLevels();

    // --- master level, panic and A/B ---
    // Stores, saves and applies a finite level (not clamped); anything else is ignored.
    void setMasterVolume(float db);
    void toggleMasterMute();
    void triggerPanic();
    void clearPanic();
    // Pushes the master gain (0 under mute or panic) to the router, running or not.
    void updateMasterGain();
    // Saves the master level as the session's.
    void persistSessionMaster();
    // Steps the router's gain towards `target` at 60 steps a second, then sets the
    // level. A later ramp or any other write of the level cancels what is pending.
    void rampMasterVolume(float target, double duration);
    // Leaves the user's EQ and FIR out of every running bus, or puts them back; false when refused.
    bool toggleABCompare();
    // The volume monitor's four reactions.
    void handleSystemVolumeChange(float volume);
    void handleSystemMuteChange(bool muted);
    void handleKeyboardVolumeStatus(const std::string& text);
    void handleMediaKey(MediaVolumeKey key);

    // --- profiles (main thread) ---
    static constexpr double kProfileRampSeconds = 0.3;
    static constexpr const char* kProfileImportTitle = "Import Veltro DSP profiles";
    static constexpr const char* kProfileImportMessage =
        "Choose the Profiles folder from another Veltro DSP build (on a Mac: ~/Library/Application "
        "Support/Veltro DSP/Profiles).";
    // The stored profile names, sorted.
    std::vector<std::string> availableProfiles() const;
    // Stores the master level and the bus list under the name and makes it active;
    // false (with errorMessage, the active name kept) when the file was not written.
    bool saveProfile(const std::string& name);
    // Adopts a stored profile, restarting processing around it when it runs.
    void loadProfile(const std::string& name);
    // Adopts the level and the buses; with persistSession the saved level and
    // (by a short ramp) the gain follow.
    void applyProfile(const Profile& profile, bool persistSession);
    void deleteProfile(const std::string& name);
    bool renameProfile(const std::string& from, const std::string& to);
    // The copy's name.
    std::optional<std::string> duplicateProfile(const std::string& name);
    void dismissProfileImportOffer(bool neverAgain);
    // Asks the import chooser for folders and files and imports them; the counts
    // show in errorMessage. Any thread.
    void importProfilesFromUserSelectedFolder();
    // Nothing: every import is cancelled.
    void setProfileImportChooser(std::unique_ptr<ProfileImportChooser> chooser);

    // --- bus editing (main thread) ---
    // Each edit writes the bus list once and then pushes the change to the bus's
    // running output, when it has one. An id not in the list changes nothing,
    // sets no text and makes a flag false.
    // A bus on the device, limiter on at -0.1 dB; selected when nothing is.
    void addBus(const AudioOutputDevice& device);
    // A running output of the bus keeps running, silenced; the other buses'
    // mute is worked out again.
    void removeBus(const Uuid& id);
    void updateBusName(const Uuid& id, const std::string& name);
    // Refused (errorMessage) while processing runs and the bus has no running output.
    void updateBusEnabled(const Uuid& id, bool enabled);
    bool canUpdateBusEnabled(const Uuid& id) const;
    // A non-finite level is ignored; finite ones are stored as given.
    void updateBusVolume(const Uuid& id, float db);
    void toggleBusMute(const Uuid& id);
    // Soloing clears every other bus's solo; every bus's mute is pushed again.
    void updateBusSolo(const Uuid& id, bool soloed);
    void toggleBusSolo(const Uuid& id);
    // Limited to 0...100 ms; a non-finite value is ignored.
    void updateBusDelay(const Uuid& id, double ms);
    void updateBusCrossover(const Uuid& id, const std::optional<CrossoverConfig>& crossover);
    // False (with errorMessage) when the bands, alone or after the crossover,
    // are not valid at the bus's rate; the text is stored as given.
    bool updateBusPEQ(const Uuid& id, const std::string& json);
    void updateBusPolarity(const Uuid& id, bool inverted);
    // A given threshold is limited to -24...0 dB; none (or a non-finite one) keeps the stored one.
    void updateBusLimiter(const Uuid& id, bool enabled, std::optional<float> thresholdDb);
    // Not clamped; a non-finite cap is ignored.
    void updateBusOutputCap(const Uuid& id, std::optional<float> capDb);
    void updateBusChannelRouting(const Uuid& id, ChannelRouting routing);
    // Refused while processing runs; the device must be listed now. Resets the offset.
    bool updateBusDevice(const Uuid& id, const std::string& uid);
    // Refused while processing runs; the pair must fit the bus's listed device.
    bool updateBusDeviceChannelOffset(const Uuid& id, std::int64_t offset);
    // Loads the bus's entry into its running output; an EQ the engine refuses
    // shows in errorMessage and the old filters keep playing.
    void reapplyBusDSP(const Uuid& id);
    // Adds a filter to one channel of the bus's running output; nothing without one.
    void loadBusFIR(const Uuid& id, const std::vector<float>& coefficients, std::uint32_t channel);
    std::string deviceLabel(const AudioOutputDevice& device) const;

    // --- control API, Operator window and now playing (main thread unless said) ---
    // The controller as the control server's delegate (with the controller-only
    // access) and as the now-playing receiver's delegate.
    DspAppStateAPI& api() { return *api_; }
    // The bus's running output has rendered within the last 0.5 s. Allocates nothing.
    bool busRendering(const Uuid& id) const;
    // The running output's limiter gain reduction; 0 without one. Allocates nothing.
    float busLimiterGainReductionDb(const Uuid& id) const;
    // The router's spectrum document, built on each call.
    nlohmann::json spectrumSnapshot() const;
    // Refreshes the device list, then adds a bus on the first device with exactly
    // that UID; the new bus's id, or nothing when no device has it.
    std::optional<Uuid> addBusByDeviceUID(const std::string& uid);
    // The device list as of its last refresh.
    const std::vector<AudioOutputDevice>& availableOutputDevices() const;
    // Re-enumerates the devices, nothing else.
    void refreshDevices();
    void refreshKeyboardVolumeControl();
    // Shows the Operator window, made on first use. Any thread: called elsewhere
    // it posts the work to the main thread and returns at once.
    void showDetailWindow();
    // The null presenter makes no window.
    void setDetailWindowPresenter(std::unique_ptr<DetailWindowPresenter> presenter);
    // Publishes the record; with adaptive EQ on, gives the selected bus the genre's EQ.
    void didReceiveNowPlayingMetadata(const NowPlayingMetadata& metadata);

private:
    friend struct DspAppStateTestAccess;

    Settings& settings() const { return *env_.settings; }
    LoginItem& loginItem();
    // Created on first use, on the standard settings.
    ProcessingLifecycle& processingLifecycle();
    // Start-up: the stored "spectrumSmoothingAlpha" when it is a number, else 0.6.
    void applyStoredSpectrumSmoothing();
    // Rewrites every bus's device number from its device UID (0 when absent).
    void resolveDeviceIDs();
    // Keeps the set of enabled buses that lost their device while playing and
    // tells the lifecycle record whether such a loss is unrecovered.
    void updateDeviceLossReason(const std::set<Uuid>& previouslyRunning);
    // Detects outputs whose device stopped calling back and drives their rate
    // recoveries; the tick's first step.
    void pollStalledDevices();
    // Re-resolves the bus devices and, while processing, rebuilds the outputs when
    // the map from bus to device changed. Skipped (and remembered) while a rate
    // recovery runs.
    void handleDeviceListChanged();
    // The tick's closing step: snapshots, the console's spectrum and timing.
    void refreshConsoleReadouts();
    void readConsoleTiming(const std::string& measurement);

    // Start-up steps.
    // Review mode: the store's review profile (silently nothing when it cannot
    // be read), the review status and the simulated meters in levelTimer.
    void enterReviewMode();
    // One simulated meter reading per bus from the wall time.
    void updateSimulatedMeters();
    // The four volume-monitor reactions, each doing nothing once the controller is gone.
    void installVolumeMonitorHandlers();
    // The last-used profile (not persisted), then the saved master level as stored.
    void restorePreviousSession();
    // Reads the lifecycle record into lastStopReason, the resume flag and the
    // launch warning, logs it, and schedules the automatic start when the
    // record says running or "autoStartOnLaunch" is on, and buses exist.
    void restoreLifecycleAtLaunch();
    // Refreshes the diagnostics session's input devices on every change of the
    // microphone list (reported apart from the output devices); nothing without an input.
    void followInputDevices();
    // The diagnostics session, made before the router (it reaches the router
    // only through the controller's measurement delegate).
    void createDiagnosticSession();
    // Creates the control server, refreshes the session's input devices and the
    // server's documents, then starts it listening.
    void startControlServer();
    // The now-playing receiver on the environment's centre, the controller its delegate.
    void startMetadataReceiver();
    // The Operator window 0.5 s after start when an argument is exactly "--show-window".
    void scheduleShowWindowIfAsked();
    // The repeating tick in levelTimer.
    void startTick();
    // Runs the step every 0.05 s, the pending run kept in levelTimer.
    void scheduleLevelTimer(void (DspAppState::*step)());
    // Sets the device's nominal rate and waits up to 2 s for it to read back; whether it did.
    bool restoreDeviceRate(AudioObjectID device, double rate);

    // Bus editing.
    std::optional<std::size_t> busIndex(const Uuid& id) const;
    // The router's output playing the bus, if any.
    std::shared_ptr<OutputBus> runningBus(const Uuid& id) const;
    // Writes the bus's entry once; its index, or nothing for an unknown id.
    std::optional<std::size_t> editBus(const Uuid& id, const std::function<void(OutputBusConfig&)>& change);
    // Pushes the bus's level and effective mute to its running output.
    void applyBusVolume(std::size_t idx);
    // Starts again a bus the router refused for its configuration, after its EQ changed.
    void retryRefusedBus(const Uuid& id);

    // Wraps work for the executor or another object: it does nothing once the
    // controller is gone.
    template <typename Fn>
    std::function<void()> whileAlive(Fn fn) const {
        return [token = std::weak_ptr<const int>(alive_), fn = std::move(fn)]() mutable {
            if (token.lock()) fn();
        };
    }

    ControllerEnvironment env_;
    bool offline_ = false;
    AudioListenerID inputDeviceListener_ = 0;
    // The offline controller's settings in both roles.
    std::unique_ptr<InMemorySettings> offlineSettings_;
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
    Logger logger_{"AppState"};
    std::unique_ptr<WorkerPool> ownWorkerPool_;
    std::shared_ptr<ControllerMeasurementDelegate> measurementDelegate_;
    std::shared_ptr<MeasurementSession> diagnosticMeasurementSession_;
    std::unique_ptr<DiagnosticsSessionPort> diagnosticSession_;
    std::unique_ptr<AudioRouter> router_;
    OutputDeviceManager* deviceManager_ = nullptr;  // the router's own
    std::unique_ptr<MediaKeys> ownMediaKeys_;
    std::unique_ptr<VolumeMonitor> volumeMonitor_;
    std::unique_ptr<ProfileManager> profileManager_;
    std::unique_ptr<LoginItem> ownLoginItem_;

    // Observed, private.
    Observable<std::set<Uuid>> unrecoveredDeviceLosses_;
    Observable<bool> resumePending_{false};
    // Private.
    Executor::TimerId levelTimer_ = 0;
    Observable<double> lastRecoveryAttempt_{0.0};  // uptime seconds
    // A device-list change arrived during a rate recovery; handled once the recoveries end.
    bool deviceChangePending_ = false;
    std::unique_ptr<ControlServerHandle> apiServer_;
    std::int64_t consoleTimingTick_ = 0;
    std::unique_ptr<ProcessingLifecycle> processingLifecycle_;
    std::unique_ptr<SettingsWriteReport> settingsWriteReport_;
    std::map<Uuid, StallDetector> stallDetectors_;
    std::map<Uuid, StallRateRecovery> rateRecoveries_;
    std::map<Uuid, std::shared_ptr<OutputBus>> recoveringBuses_;
    // The pending steps and end of master ramps.
    std::unique_ptr<ProfileImportChooser> profileImportChooser_ = std::make_unique<NullProfileImportChooser>();
    std::vector<Executor::TimerId> rampTimers_;
    bool endingRamp_ = false;
    void onMasterVolumeWritten();
    void cancelMasterRamp();

    void createAndShowDetailWindow_main();
    void detailWindowClosed();
    std::unique_ptr<DetailWindowPresenter> detailWindowPresenter_ = std::make_unique<NullDetailWindowPresenter>();
    std::unique_ptr<DspAppStateAPI> api_;
    std::shared_ptr<MetadataReceiver> metadataReceiver_;
};

}  // namespace veltro
