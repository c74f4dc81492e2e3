// The controller's wiring: it makes its collaborators, binds them, starts them
// up in order and hands them out.
#include "Controller/DspAppState.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Controller/ControlServerAdapter.hpp"
#include "Controller/ControllerMeasurementDelegate.hpp"
#include "Controller/DiagnosticsSessionAdapter.hpp"
#include "Controller/DspAppStateParts.hpp"
#include "Controller/SettingsWriteReport.hpp"
#include "Controller/VolumeMonitor.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Network/LocalAPIServer.hpp"
#include "Network/NowPlaying/MetadataReceiver.hpp"
#include "Network/UpdateChecker.hpp"
#include "Platform/Audio/AudioInput.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Realtime/GivenBackArrayZeroing.hpp"
#include "Platform/Desktop/MediaKeys.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

DspAppState::DspAppState(ControllerEnvironment environment, bool offline)
    : ctx_(std::make_unique<ControllerContext>(std::move(environment), offline)) {
    ControllerEnvironment& env = ctx_->env;
    settingsWriteReport_ =
        std::make_unique<SettingsWriteReport>(std::vector<Settings*>{env.settings, env.profileSettings}, ctx_->storageFailures);
    ctx_->router = std::make_unique<AudioRouter>(*env.hardware);
    ctx_->deviceManager = &ctx_->router->deviceManager();
    if (!env.mediaKeys) {
        ownMediaKeys_ = MediaKeys::createDefault(*env.executor);
        env.mediaKeys = ownMediaKeys_.get();
    }
    volumeMonitor_ = std::make_unique<VolumeMonitor>(*env.hardware, *env.mediaKeys, *env.executor);
    profileManager_ = std::make_unique<ProfileManager>(*env.profileSettings, env.profilesDirectory, env.profileWriter);
    parts_ = std::make_unique<Parts>(*ctx_, *volumeMonitor_, *profileManager_);
    // The session reads the buses when it is bound.
    createDiagnosticSession();
    // A stop's large arrays are zeroed on the worker pool (made at the first stop where the
    // environment has none), not in the next start on the main thread.
    ctx_->arrayZeroing = std::make_unique<GivenBackArrayZeroing>([this](std::function<void()> job) {
        ControllerEnvironment& surroundings = ctx_->env;
        if (!surroundings.workerPool) {
            ownWorkerPool_ = std::make_unique<ThreadWorkerPool>();
            surroundings.workerPool = ownWorkerPool_.get();
        }
        surroundings.workerPool->submit(std::move(job));
    });
    Parts& p = *parts_;
    p.buses.onBusJoinedSession = [this](const Uuid& id) {
        parts_->stalls.busRestarted(id, ctx_->env.clock->uptimeSeconds());
    };
    p.master.onPanicCleared = [this] { parts_->buses.sayProgramMutesAfterPanic(); };
    ctx_->router->prepareBus = [this](OutputBus& bus) { parts_->buses.loadStoredCorrection(bus); };
    if (ctx_->offline) return;
    if (p.launch.isReviewMode()) {
        p.launch.enterReviewMode();
        return;
    }
    p.launch.installVolumeMonitorHandlers();
    p.launch.restorePreviousSession();
    p.profiles.checkProfileImportOffer();
    p.settings.applyStoredSpectrumSmoothing();
    // The application calls handleAppActivation() and handleWillTerminate() itself.
    ctx_->deviceManager->onDevicesChanged = ctx_->whileAlive([this] { parts_->processing.handleDeviceListChanged(); });
    p.launch.restoreLifecycleAtLaunch();
    p.launch.followInputDevices();
    startControlServer();
    p.nowPlaying.startMetadataReceiver();
    ctx_->logger.info("DspAppState ready: API on :" + std::to_string(env.apiPort) + ", metadata receiver active");
    // The automatic update check runs after construction and holds no controller.
    env.executor->post([] { sharedUpdateChecker().checkForUpdatesIfNeeded(); });
    p.launch.scheduleShowWindowIfAsked();
    p.launch.startTick();
}

DspAppState::~DspAppState() {
    ctx_->arrayZeroing.reset();
    // Those holding the controller as their delegate let go of it first.
    ctx_->apiServer.reset();
    if (parts_) {
        if (MetadataReceiver* receiver = parts_->nowPlaying.metadataReceiver()) receiver->setDelegate(nullptr);
    }
    ctx_->alive.reset();
    ctx_->router->prepareBus = nullptr;
    // The collaborators go (the tick's timer, the input listener and the ramps with them) while
    // the context they share is still there; then the owned objects, the router before the session.
    parts_.reset();
    profileManager_.reset();
    volumeMonitor_.reset();
    ownMediaKeys_.reset();
    ctx_->router.reset();
    ctx_->diagnosticSession.reset();
    diagnosticMeasurementSession_.reset();
    measurementDelegate_.reset();
    ownWorkerPool_.reset();
}

void DspAppState::createDiagnosticSession() {
    ControllerEnvironment& env = ctx_->env;
    if (env.makeDiagnosticsSession) {
        ctx_->diagnosticSession = env.makeDiagnosticsSession(*this);
        return;
    }
    diagnosticMeasurementSession_ = makeMeasurementSession();
    if (!diagnosticMeasurementSession_) return;
    ctx_->diagnosticSession = std::make_unique<DiagnosticsSessionAdapter>(diagnosticMeasurementSession_, ctx_->settings());
}

std::shared_ptr<MeasurementSession> DspAppState::makeMeasurementSession() {
    ControllerEnvironment& env = ctx_->env;
    if (!env.audioInput) return nullptr;
    if (!env.workerPool) {
        ownWorkerPool_ = std::make_unique<ThreadWorkerPool>();
        env.workerPool = ownWorkerPool_.get();
    }
    if (!measurementDelegate_) measurementDelegate_ = std::make_shared<ControllerMeasurementDelegate>(*this);
    auto session = MeasurementSession::make(*env.audioInput);
    session->setController(measurementDelegate_);
    session->setTaskSurroundings(*env.executor, *env.workerPool);
    return session;
}

namespace {

constexpr const char* kControlServerProblemSource = "control API port";

// What the user is told of a listener that could not take its port: who holds it, where that
// can be known, and the two ways to get an API now.
std::string controlAPIListenFailureText(std::uint16_t port, const LocalAPIServer::ListenFailure& failure) {
    const std::string portText = numtext::integer(static_cast<long>(port));
    std::string text = "The control API port " + portText;
    if (failure.portInUse) {
        text += " is in use by another program";
        if (!failure.holder.empty()) text += " (" + failure.holder + ")";
    } else {
        text += " cannot be used (" + failure.reason + ")";
    }
    const long other = port == 65535 ? port - 1 : port + 1;
    return text + "; retrying. Free the port, or start the program with another one (VELTRO_API_PORT=" +
           numtext::integer(other) + ").";
}

}  // namespace

void DspAppState::startControlServer() {
    ControllerEnvironment& env = ctx_->env;
    if (env.makeControlServer) {
        ctx_->apiServer = env.makeControlServer(*this);
    } else {
        LocalAPIServer::Settings settings;
        settings.port = env.apiPort;
        settings.consoleRoot = LocalAPIServer::defaultConsoleRoot();
        settings.audioBackend = env.audioBackend;
        settings.noAudioSession = env.noAudioSession;
        settings.timers = env.apiTimers;
        settings.retryTimeScale = env.apiRetryTimeScale;
        auto server = LocalAPIServer::create(apiGroups(), *env.executor, *env.clock, settings);
        // The server thread only posts; the main thread publishes whether the listener is up and on
        // which port. The server may outlive the controller: the callbacks hold its life token, never
        // the controller.
        ControllerContext* context = ctx_.get();
        // `error`: the message to show (nothing: leave it); a ready listener takes back
        // the retry message it showed (the problem it last had), and only that.
        auto publish = [executor = env.executor, token = std::weak_ptr<const int>(ctx_->alive), context](
                           bool ready, std::uint16_t port, std::optional<std::string> error) {
            executor->post([token, context, ready, port, error = std::move(error)] {
                if (!token.lock()) return;
                context->showControlServer(ready, port, error);
                // A standing problem: cleared by a view or by the success of something else, it is
                // shown again while the port is held.
                if (error)
                    context->storageFailures.report(kControlServerProblemSource, error);
                else if (ready)
                    context->storageFailures.report(kControlServerProblemSource, std::nullopt);
            });
        };
        server->onReady = [publish, report = env.onAPIReady](std::uint16_t port) {
            publish(true, port, std::nullopt);
            if (report) report(port);
        };
        server->onListenFailed = [publish, report = env.onAPIListenFailed,
                                  configured = env.apiPort](const LocalAPIServer::ListenFailure& failure) {
            publish(false, 0, controlAPIListenFailureText(configured, failure));
            if (report) report(failure.reason, failure.nextAttemptIn);
        };
        ctx_->apiServer = std::make_unique<ControlServerAdapter>(std::move(server));
    }
    if (ctx_->diagnosticSession) ctx_->diagnosticSession->refreshInputDevices();
    if (!ctx_->apiServer) return;
    ctx_->apiServer->refreshReadSnapshots();
    ctx_->apiServer->start();
}

// --- owned objects ---
AudioRouter& DspAppState::router() { return *ctx_->router; }
OutputDeviceManager& DspAppState::deviceManager() { return *ctx_->deviceManager; }
ProfileManager& DspAppState::profileManager() { return *profileManager_; }
VolumeMonitor& DspAppState::volumeMonitor() { return *volumeMonitor_; }
DiagnosticsSessionPort* DspAppState::diagnosticSession() { return ctx_->diagnosticSession.get(); }
ControlServerHandle* DspAppState::controlServer() { return ctx_->apiServer.get(); }
void DspAppState::bindDiagnosticSession(std::unique_ptr<DiagnosticsSessionPort> session) {
    ctx_->diagnosticSession = std::move(session);
}
void DspAppState::bindControlServer(std::unique_ptr<ControlServerHandle> server) { ctx_->apiServer = std::move(server); }
const ControllerEnvironment& DspAppState::environment() const { return ctx_->env; }
bool DspAppState::isOffline() const { return ctx_->offline; }
bool DspAppState::handleWillTerminate() {
    const bool measuring = diagnosticMeasurementSession_ && diagnosticMeasurementSession_->isOperationActive();
    if (measuring) diagnosticMeasurementSession_->cancel();
    parts_->launch.handleWillTerminate();
    return measuring;
}

ControllerStatus& DspAppState::status() { return *ctx_; }
MasterControl& DspAppState::master() { return parts_->master; }
BusEditor& DspAppState::buses() { return parts_->buses; }
ProcessingControl& DspAppState::processing() { return parts_->processing; }
ProcessingTick& DspAppState::tick() { return parts_->tick; }
StallMonitor& DspAppState::stalls() { return parts_->stalls; }
Meters& DspAppState::meters() { return parts_->meters; }
ProfileControl& DspAppState::profiles() { return parts_->profiles; }
OperatorWindow& DspAppState::operatorWindow() { return parts_->window; }
ControllerSettings& DspAppState::settings() { return parts_->settings; }
LaunchSequence& DspAppState::launch() { return parts_->launch; }
NowPlayingFollower& DspAppState::nowPlayingFollower() { return parts_->nowPlaying; }

LocalAPIGroups DspAppState::apiGroups() {
    Parts& p = *parts_;
    return {.readings = {.status = ctx_.get(),
                         .processing = &p.processing,
                         .buses = &p.buses,
                         .master = &p.master,
                         .profiles = &p.profiles,
                         .stalls = &p.stalls,
                         .meters = &p.meters,
                         .diagnostics = ctx_.get()},
            .buses = &p.buses,
            .profiles = &p.profiles,
            .processing = &p.processing,
            .master = &p.master,
            .keyboardVolume = volumeMonitor_.get(),
            .window = &p.window,
            .nowPlaying = &p.nowPlaying};
}

}  // namespace veltro
