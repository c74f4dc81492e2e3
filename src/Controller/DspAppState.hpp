#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "Audio/Router/AudioRouter.hpp"
#include "Controller/ControlServerHandle.hpp"
#include "Controller/ControllerEnvironment.hpp"
#include "Controller/Core/ControllerSettings.hpp"
#include "Controller/DetailWindowPresenter.hpp"
#include "Network/DiagnosticsSessionPort.hpp"
#include "Controller/Launch/LaunchSequence.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Processing/ProcessingTick.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Controller/VolumeMonitor.hpp"
#include "Models/NowPlayingMetadata.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/StallRecovery.hpp"
#include "Models/TimingReadout.hpp"
#include "Platform/Async/Observable.hpp"
#include "Profiles/ProfileManager.hpp"

namespace veltro {

struct ControllerContext;
struct ControllerStatus;
class BusEditor;
class ControllerMeasurementDelegate;
class ControllerReadModel;
class DspAppStateAPI;
class UpdateChecker;
class MeasurementSession;
class Meters;
class MetadataReceiver;
class NowPlayingFollower;
class OperatorWindow;
class ProcessingControl;
class StallMonitor;
class SettingsWriteReport;
class WorkerPool;

// The one controller object the window hosts, the API and the tests talk to. It
// wires its collaborators in the subfolders, which own the state and do the
// work, and hands them out: a widget takes the collaborator it uses. Each
// member forwards to the one that owns it, whose header says what it does.
// Main thread only, no locks. Observed state notifies on the main thread: an
// equal write silently stores, except for AlwaysNotifying; mutate() always
// notifies. Callbacks handed out do nothing once the controller is gone.
class DspAppState {
public:
    // Offline: settings in memory, profiles in a private temporary folder, nothing set up beyond the owned objects.
    explicit DspAppState(ControllerEnvironment environment, bool offline = false);
    // The process's one update checker, the same on every call and for every controller; made on
    // first use (from any thread) from the surroundings an UpdateCheckerInstallation holds, or,
    // with none installed, an inert one with no endpoint on settings in memory.
    static UpdateChecker& sharedUpdateChecker();
    ~DspAppState();
    DspAppState(const DspAppState&) = delete;
    DspAppState& operator=(const DspAppState&) = delete;

    // --- owned objects; the session, the server and the receiver only once start-up binds them ---
    AudioRouter& router();
    OutputDeviceManager& deviceManager();
    ProfileManager& profileManager();
    VolumeMonitor& volumeMonitor();
    DiagnosticsSessionPort* diagnosticSession();
    ControlServerHandle* controlServer();
    void bindDiagnosticSession(std::unique_ptr<DiagnosticsSessionPort> session);
    // A new measurement session on the environment's microphones, bound to this controller once and
    // for good; nothing without an audio input.
    std::shared_ptr<MeasurementSession> makeMeasurementSession();
    void bindControlServer(std::unique_ptr<ControlServerHandle> server);
    void bindMetadataReceiver(std::shared_ptr<MetadataReceiver> receiver);
    MetadataReceiver* metadataReceiver() const;
    const ControllerEnvironment& environment() const;
    bool isOffline() const;
    bool isReviewMode() const;  // the preview variable is present, whatever its value
    void handleAppActivation();
    // Records the stop and stores what is unsaved. A diagnostic measurement still running is
    // cancelled (its test signal silenced); true then: its task unwinds at its next step on the
    // main queue, within kMeasurementUnwind.
    bool handleWillTerminate();
    static constexpr std::chrono::milliseconds kMeasurementUnwind{400};

    // --- the collaborators: a view includes and calls the one it uses (the window hosts pass them) ---
    ControllerStatus& status();
    MasterControl& master();
    BusEditor& buses();
    // The buses a stopped test signal muted (BusEditor::safetyMutedBuses); none before the buses exist.
    std::vector<Uuid> safetyMutedBuses() const;
    ProcessingControl& processing();
    ProcessingTick& tick();
    StallMonitor& stalls();
    Meters& meters();
    ProfileControl& profiles();
    OperatorWindow& operatorWindow();
    ControllerSettings& settings();
    LaunchSequence& launch();
    NowPlayingFollower& nowPlayingFollower();

    // --- observed state ---
    Observable<std::string>& keyboardVolumeStatus();
    // True while the control server's listener accepts connections; false before it is ready,
    // after a failed attempt to listen, and with no server (review mode, offline, a replaced server).
    Observable<bool>& isControlServerReady();
    // The port the API and the console are reached on: the bound one once the listener is up, the
    // configured one before (0 asks for any free port: none known yet).
    Observable<std::uint16_t>& controlServerPort();
    Observable<bool>& isProcessing();
    Observable<float>& masterVolumeDb();
    Observable<bool>& isMasterMuted();
    Observable<bool>& isPanicActive();
    AlwaysNotifying<std::vector<OutputBusConfig>>& outputBusConfigs();
    Observable<std::optional<Uuid>>& selectedBusId();
    Observable<int>& selectedOperatorTab();  // 0 Routing, 1 Parametric EQ, 2 Measure, 3 Profiles, 4 Settings
    Observable<std::string>& consoleTab();
    Observable<double>& consoleSampleRate();
    Observable<std::string>& lastStopReason();
    Observable<bool>& resumedFromUnclean();
    Observable<std::set<Uuid>>& stalledBuses();
    Observable<std::map<Uuid, StallRecovery>>& lastStallRecovery();
    Observable<std::optional<std::string>>& activeProfileName();
    // The buses differ from the active profile's (read only).
    Observable<bool>& activeProfileModified();
    Observable<std::optional<std::string>>& errorMessage();
    AlwaysNotifying<std::vector<AudioRouter::BusStartError>>& busErrors();
    Observable<std::optional<std::string>>& launchSafetyWarning();
    Observable<bool>& showProfileImportOffer();
    // After a folder import has set its summary text (an equal text notifies nobody).
    Signal<>& profileFolderImportFinished();
    Observable<std::optional<std::string>>& deviceChangeBanner();
    AlwaysNotifying<std::optional<NowPlayingMetadata>>& nowPlaying();
    Observable<std::shared_ptr<void>>& detailWindow();  // the views' window and close observer, kept
    AlwaysNotifying<std::shared_ptr<void>>& detailWindowDelegate();
    Observable<bool>& isABComparing();

    // --- the tick's plain read-outs: they notify nobody ---
    const SpectrumReadings& consoleSpectrum() const;
    const TimingTable& consoleTiming() const;
    const std::set<Uuid>& renderingBuses() const;
    const std::map<Uuid, std::pair<float, float>>& peakLevels() const;  // linear left and right peak
    const std::vector<float>& spectrumBands() const;                    // dB
    float loudnessMomentary() const;
    float loudnessShortTerm() const;
    float loudnessIntegrated() const;
    float loudnessRange() const;
    float loudnessTruePeak() const;

    // --- settings (ControllerSettings) ---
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
    void setSpectrumSmoothing(double alpha);
    void setLaunchAtLogin(bool enabled);
    // Whether the login item is registered now, as the desktop's autostart folder says.
    bool isLaunchAtLoginRegistered() const;
    static std::int64_t snapIoBufferFrames(std::int64_t requested);

    // --- processing (ProcessingControl) and the 20 Hz tick (ProcessingTick) ---
    void startProcessing();
    void stopProcessing();
    void stopProcessing(bool userInitiated);  // false only for the stop inside a profile load
    void toggleProcessing();
    void dismissLaunchSafetyWarning();
    void updatePeakLevels();

    // --- master level, panic and A/B (MasterControl) ---
    void setMasterVolume(float db);
    void toggleMasterMute();
    void triggerPanic();
    void clearPanic();
    void updateMasterGain();
    void persistSessionMaster();
    void rampMasterVolume(float target, double duration);
    bool toggleABCompare();
    void handleSystemVolumeChange(float volume);
    void handleSystemMuteChange(bool muted);
    void handleKeyboardVolumeStatus(const std::string& text);
    void handleMediaKey(MediaVolumeKey key);

    // --- profiles (ProfileControl) ---
    std::vector<std::string> availableProfiles() const;
    bool saveProfile(const std::string& name);
    bool loadProfile(const std::string& name, std::string* why = nullptr);
    void applyProfile(const Profile& profile, bool persistSession);
    void deleteProfile(const std::string& name);
    bool renameProfile(const std::string& from, const std::string& to);
    std::optional<std::string> duplicateProfile(const std::string& name);
    void dismissProfileImportOffer(bool neverAgain);
    void importProfilesFromUserSelectedFolder();
    void setProfileImportChooser(std::unique_ptr<ProfileImportChooser> chooser);

    // --- bus editing (BusEditor) ---
    void addBus(const AudioOutputDevice& device);
    void removeBus(const Uuid& id);
    void updateBusName(const Uuid& id, const std::string& name);
    void updateBusEnabled(const Uuid& id, bool enabled);
    bool canUpdateBusEnabled(const Uuid& id) const;
    void updateBusVolume(const Uuid& id, float db);
    void toggleBusMute(const Uuid& id);
    void updateBusSolo(const Uuid& id, bool soloed);
    void toggleBusSolo(const Uuid& id);
    void updateBusDelay(const Uuid& id, double ms);
    void updateBusCrossover(const Uuid& id, const std::optional<CrossoverConfig>& crossover);
    void updateBusPolarity(const Uuid& id, bool inverted);
    void updateBusLimiter(const Uuid& id, bool enabled, std::optional<float> thresholdDb);
    void updateBusOutputCap(const Uuid& id, std::optional<float> capDb);
    void updateBusChannelRouting(const Uuid& id, ChannelRouting routing);
    bool updateBusDevice(const Uuid& id, const std::string& uid);
    bool updateBusDeviceChannelOffset(const Uuid& id, std::int64_t offset);
    void reapplyBusDSP(const Uuid& id);
    // False when the filter was not loaded (see BusEditor::loadBusFIR).
    bool loadBusFIR(const Uuid& id, const std::vector<float>& coefficients, std::uint32_t channel);
    // See BusEditor::replaceBusFIR and BusEditor::runningSampleRate.
    bool replaceBusFIR(const Uuid& id, FIRSource source, const std::vector<float>& left, const std::vector<float>& right);
    // See BusEditor::applyCorrectionFIR and BusEditor::removeCorrectionFIR.
    bool applyBusCorrectionFIR(const Uuid& id, const std::string& source, const std::vector<float>& taps,
                               double designRate);
    void removeBusCorrectionFIR(const Uuid& id);
    std::optional<double> runningSampleRate(const Uuid& id) const;
    std::string deviceLabel(const AudioOutputDevice& device) const;

    // --- control API, view core, Operator window and now playing (Api/, Operator/) ---
    DspAppStateAPI& api();
    ControllerReadModel& readModel();
    bool busRendering(const Uuid& id) const;
    float busLimiterGainReductionDb(const Uuid& id) const;
    SpectrumReadings spectrumSnapshot() const;  // read from the router now
    std::optional<Uuid> addBusByDeviceUID(const std::string& uid);
    const std::vector<AudioOutputDevice>& availableOutputDevices() const;  // as of the last refresh
    void refreshDevices();  // re-enumerates the devices, nothing else
    void refreshKeyboardVolumeControl();
    void showDetailWindow();
    void setDetailWindowPresenter(std::unique_ptr<DetailWindowPresenter> presenter);
    void didReceiveNowPlayingMetadata(const NowPlayingMetadata& metadata);

private:
    friend struct DspAppStateTestAccess;
    void createDiagnosticSession();
    void startControlServer();
    struct Parts;  // the collaborators, in DspAppStateParts.hpp
    std::unique_ptr<ControllerContext> ctx_;
    std::unique_ptr<WorkerPool> ownWorkerPool_;
    std::shared_ptr<ControllerMeasurementDelegate> measurementDelegate_;
    std::shared_ptr<MeasurementSession> diagnosticMeasurementSession_;
    std::unique_ptr<MediaKeys> ownMediaKeys_;
    std::unique_ptr<VolumeMonitor> volumeMonitor_;
    std::unique_ptr<ProfileManager> profileManager_;
    std::unique_ptr<SettingsWriteReport> settingsWriteReport_;
    std::unique_ptr<Parts> parts_;
};

}  // namespace veltro
