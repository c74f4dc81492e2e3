#pragma once

#include <chrono>
#include <memory>

#include "Audio/Router/AudioRouter.hpp"
#include "Controller/ControlServerHandle.hpp"
#include "Controller/ControllerEnvironment.hpp"
#include "Controller/VolumeMonitor.hpp"
#include "Network/LocalAPIGroups.hpp"
#include "Network/DiagnosticsSessionPort.hpp"
#include "Profiles/ProfileManager.hpp"

namespace veltro {

struct ControllerContext;
struct ControllerStatus;
class BusEditor;
class ControllerMeasurementDelegate;
class ControllerSettings;
class LaunchSequence;
class MasterControl;
class MeasurementSession;
class Meters;
class NowPlayingFollower;
class OperatorWindow;
class ProcessingControl;
class ProcessingTick;
class ProfileControl;
class SettingsWriteReport;
class StallMonitor;
class UpdateChecker;
class WorkerPool;

// The controller's composition root: it builds the owned objects and the
// collaborators in the subfolders, binds them to each other, and hands them
// out. It holds no operation of its own: the window hosts, the views, the
// API's adapter and the tests call the collaborator that owns each field and
// operation, whose header says what it does. Main thread only, no locks.
// Observed state notifies on the main thread: an equal write silently stores,
// except for AlwaysNotifying; mutate() always notifies. Callbacks handed out do
// nothing once the controller is gone.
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

    // --- owned objects; the session and the server only once start-up binds them ---
    const ControllerEnvironment& environment() const;
    bool isOffline() const;
    AudioRouter& router();
    OutputDeviceManager& deviceManager();  // the router's own
    ProfileManager& profileManager();
    VolumeMonitor& volumeMonitor();
    DiagnosticsSessionPort* diagnosticSession();
    ControlServerHandle* controlServer();
    void bindDiagnosticSession(std::unique_ptr<DiagnosticsSessionPort> session);
    void bindControlServer(std::unique_ptr<ControlServerHandle> server);
    // A new measurement session on the environment's microphones, bound to this controller once and
    // for good; nothing without an audio input.
    std::shared_ptr<MeasurementSession> makeMeasurementSession();
    // Records the stop and stores what is unsaved (LaunchSequence::handleWillTerminate). A
    // diagnostic measurement still running is cancelled (its test signal silenced); true then: its
    // task unwinds at its next step on the main queue, within kMeasurementUnwind.
    bool handleWillTerminate();
    static constexpr std::chrono::milliseconds kMeasurementUnwind{400};

    // --- the collaborators: each owns its observed state and operations ---
    ControllerStatus& status();  // processing flag, error and notice texts, the control server's port
    MasterControl& master();
    BusEditor& buses();
    ProcessingControl& processing();
    ProcessingTick& tick();
    StallMonitor& stalls();
    Meters& meters();
    ProfileControl& profiles();
    OperatorWindow& operatorWindow();
    ControllerSettings& settings();
    LaunchSequence& launch();
    NowPlayingFollower& nowPlayingFollower();
    // The control server's route groups and readings, each the collaborator that owns it.
    LocalAPIGroups apiGroups();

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
