// The controller's wiring: it makes its collaborators, starts them up in order
// and forwards each public member to the one that owns it.
#include "Controller/DspAppState.hpp"

#include <cassert>
#include <optional>
#include <string>

#include "Controller/ControlServerAdapter.hpp"
#include "Controller/ControllerMeasurementDelegate.hpp"
#include "Controller/DiagnosticsSessionAdapter.hpp"
#include "Controller/DspAppStateParts.hpp"
#include "Controller/SettingsWriteReport.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Network/LocalAPIServer.hpp"
#include "Network/NowPlaying/MetadataReceiver.hpp"
#include "Network/UpdateChecker.hpp"
#include "Platform/Audio/AudioInput.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Async/WorkerPool.hpp"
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
    Parts& p = *parts_;
    p.buses.onRefusedBusRestarted = [this](const Uuid& id) {
        parts_->stalls.busRestarted(id, ctx_->env.clock->uptimeSeconds());
    };
    ctx_->router->prepareBus = [this](OutputBus& bus) { parts_->buses.loadStoredCorrection(bus); };
    if (ctx_->offline) return;
    if (p.launch.isReviewMode()) {
        p.launch.enterReviewMode();
        return;
    }
    p.launch.installVolumeMonitorHandlers();
    p.launch.restorePreviousSession();
    p.profiles.showProfileImportOffer.set(profileManager_->shouldOfferLegacyImport(std::nullopt));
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

// What the user is told of a listener that could not take its port.
std::string controlAPIListenFailureText(std::uint16_t port, const LocalAPIServer::ListenFailure& failure) {
    const std::string portText = numtext::integer(static_cast<long>(port));
    if (!failure.nextAttemptIn)
        return "The control API is not running: port " + portText + " cannot be used (" + failure.reason + ").";
    std::string text = "The control API port " + portText;
    if (failure.portInUse) {
        text += " is in use by another program";
        if (!failure.holder.empty()) text += " (" + failure.holder + ")";
    } else {
        text += " cannot be used (" + failure.reason + ")";
    }
    return text + "; retrying";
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
        auto server = LocalAPIServer::create(&parts_->api, *env.executor, *env.clock, settings);
        // The server thread only posts; the main thread publishes whether the listener is up and on
        // which port. The server may outlive the controller: the callbacks hold its life token, never
        // the controller.
        ControllerContext* context = ctx_.get();
        // `error`: the message to show (nothing: leave it); a ready listener takes back
        // the retry message it showed, and only that.
        auto publish = [executor = env.executor, token = std::weak_ptr<const int>(ctx_->alive), context,
                        shown = std::make_shared<std::optional<std::string>>()](
                           bool ready, std::uint16_t port, std::optional<std::string> error) {
            executor->post([token, context, ready, port, error = std::move(error), shown] {
                if (!token.lock()) return;
                if (port != 0) context->controlServerPort.set(port);
                context->controlServerReady.set(ready);
                if (error) {
                    context->errorMessage.set(error);
                    *shown = error;
                } else if (ready && *shown) {
                    if (context->errorMessage.get() == *shown) context->errorMessage.set(std::nullopt);
                    shown->reset();
                }
            });
        };
        server->onReady = [publish, report = env.onAPIReady](std::uint16_t port) {
            publish(true, port, std::nullopt);
            if (report) report(port);
        };
        server->onListenFailed = [publish, report = env.onAPIListenFailed,
                                  configured = env.apiPort](const LocalAPIServer::ListenFailure& failure) {
            publish(false, 0, controlAPIListenFailureText(configured, failure));
            if (!report) return;
            std::optional<long> retry;
            if (failure.nextAttemptIn) retry = static_cast<long>(failure.nextAttemptIn->count());
            report(failure.reason, retry);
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
void DspAppState::bindMetadataReceiver(std::shared_ptr<MetadataReceiver> receiver) {
    parts_->nowPlaying.bindMetadataReceiver(std::move(receiver));
}
MetadataReceiver* DspAppState::metadataReceiver() const { return parts_->nowPlaying.metadataReceiver(); }
const ControllerEnvironment& DspAppState::environment() const { return ctx_->env; }
bool DspAppState::isOffline() const { return ctx_->offline; }
bool DspAppState::isReviewMode() const { return parts_->launch.isReviewMode(); }
void DspAppState::handleAppActivation() { parts_->launch.handleAppActivation(); }
bool DspAppState::handleWillTerminate() {
    const bool measuring = diagnosticMeasurementSession_ && diagnosticMeasurementSession_->isOperationActive();
    if (measuring) diagnosticMeasurementSession_->cancel();
    parts_->launch.handleWillTerminate();
    return measuring;
}

ControllerStatus& DspAppState::status() { return *ctx_; }
MasterControl& DspAppState::master() { return parts_->master; }
BusEditor& DspAppState::buses() { return parts_->buses; }
std::vector<Uuid> DspAppState::safetyMutedBuses() const {
    // The first session is made before the buses.
    return parts_ ? parts_->buses.safetyMutedBuses.get() : std::vector<Uuid>();
}
ProcessingControl& DspAppState::processing() { return parts_->processing; }
ProcessingTick& DspAppState::tick() { return parts_->tick; }
StallMonitor& DspAppState::stalls() { return parts_->stalls; }
Meters& DspAppState::meters() { return parts_->meters; }
ProfileControl& DspAppState::profiles() { return parts_->profiles; }
OperatorWindow& DspAppState::operatorWindow() { return parts_->window; }
ControllerSettings& DspAppState::settings() { return parts_->settings; }
LaunchSequence& DspAppState::launch() { return parts_->launch; }
NowPlayingFollower& DspAppState::nowPlayingFollower() { return parts_->nowPlaying; }

// --- observed state ---
Observable<std::string>& DspAppState::keyboardVolumeStatus() { return parts_->master.keyboardVolumeStatus; }
Observable<bool>& DspAppState::isControlServerReady() { return ctx_->controlServerReady; }
Observable<std::uint16_t>& DspAppState::controlServerPort() { return ctx_->controlServerPort; }
Observable<bool>& DspAppState::isProcessing() { return ctx_->isProcessing; }
Observable<float>& DspAppState::masterVolumeDb() { return parts_->master.masterVolumeDb; }
Observable<bool>& DspAppState::isMasterMuted() { return parts_->master.isMasterMuted; }
Observable<bool>& DspAppState::isPanicActive() { return parts_->master.isPanicActive; }
AlwaysNotifying<std::vector<OutputBusConfig>>& DspAppState::outputBusConfigs() { return parts_->buses.outputBusConfigs; }
Observable<std::optional<Uuid>>& DspAppState::selectedBusId() { return parts_->buses.selectedBusId; }
Observable<int>& DspAppState::selectedOperatorTab() { return parts_->window.selectedOperatorTab; }
Observable<std::string>& DspAppState::consoleTab() { return parts_->window.consoleTab; }
Observable<double>& DspAppState::consoleSampleRate() { return parts_->meters.consoleSampleRate; }
Observable<std::string>& DspAppState::lastStopReason() { return parts_->processing.lastStopReason; }
Observable<bool>& DspAppState::resumedFromUnclean() { return parts_->processing.resumedFromUnclean; }
Observable<std::set<Uuid>>& DspAppState::stalledBuses() { return parts_->stalls.stalledBuses; }
Observable<std::map<Uuid, StallRecovery>>& DspAppState::lastStallRecovery() {
    return parts_->stalls.lastStallRecovery;
}
Observable<std::optional<std::string>>& DspAppState::activeProfileName() { return parts_->profiles.activeProfileName; }
Observable<bool>& DspAppState::activeProfileModified() { return parts_->profiles.activeProfileModified; }
Observable<std::optional<std::string>>& DspAppState::errorMessage() { return ctx_->errorMessage; }
AlwaysNotifying<std::vector<AudioRouter::BusStartError>>& DspAppState::busErrors() { return ctx_->busErrors; }
Observable<std::optional<std::string>>& DspAppState::launchSafetyWarning() { return parts_->launch.launchSafetyWarning; }
Observable<bool>& DspAppState::showProfileImportOffer() { return parts_->profiles.showProfileImportOffer; }
Signal<>& DspAppState::profileFolderImportFinished() { return parts_->profiles.profileFolderImportFinished; }
Observable<std::optional<std::string>>& DspAppState::deviceChangeBanner() { return parts_->processing.deviceChangeBanner; }
AlwaysNotifying<std::optional<NowPlayingMetadata>>& DspAppState::nowPlaying() { return parts_->nowPlaying.nowPlaying; }
Observable<std::shared_ptr<void>>& DspAppState::detailWindow() { return parts_->window.detailWindow; }
AlwaysNotifying<std::shared_ptr<void>>& DspAppState::detailWindowDelegate() { return parts_->window.detailWindowDelegate; }
Observable<bool>& DspAppState::isABComparing() { return parts_->master.isABComparing; }

// --- the tick's plain read-outs ---
const SpectrumReadings& DspAppState::consoleSpectrum() const { return parts_->meters.consoleSpectrum; }
const TimingTable& DspAppState::consoleTiming() const { return parts_->meters.consoleTiming; }
const std::set<Uuid>& DspAppState::renderingBuses() const { return parts_->meters.renderingBuses; }
const std::map<Uuid, std::pair<float, float>>& DspAppState::peakLevels() const { return parts_->meters.peakLevels; }
const std::vector<float>& DspAppState::spectrumBands() const { return parts_->meters.spectrumBands; }
float DspAppState::loudnessMomentary() const { return parts_->meters.loudnessMomentary; }
float DspAppState::loudnessShortTerm() const { return parts_->meters.loudnessShortTerm; }
float DspAppState::loudnessIntegrated() const { return parts_->meters.loudnessIntegrated; }
float DspAppState::loudnessRange() const { return parts_->meters.loudnessRange; }
float DspAppState::loudnessTruePeak() const { return parts_->meters.loudnessTruePeak; }

// --- settings ---
double DspAppState::latencyTargetMs() const { return parts_->settings.latencyTargetMs(); }
void DspAppState::setLatencyTargetMs(double ms) { parts_->settings.setLatencyTargetMs(ms); }
std::int64_t DspAppState::ioBufferFrames() const { return parts_->settings.ioBufferFrames(); }
void DspAppState::setIoBufferFrames(std::int64_t frames) { parts_->settings.setIoBufferFrames(frames); }
double DspAppState::latencyMarginMs() const { return parts_->settings.latencyMarginMs(); }
void DspAppState::setLatencyMarginMs(double ms) { parts_->settings.setLatencyMarginMs(ms); }
bool DspAppState::tapDriftCompensation() const { return parts_->settings.tapDriftCompensation(); }
void DspAppState::setTapDriftCompensation(bool enabled) { parts_->settings.setTapDriftCompensation(enabled); }
bool DspAppState::autoRecoverStalledDevices() const { return parts_->settings.autoRecoverStalledDevices(); }
void DspAppState::setAutoRecoverStalledDevices(bool enabled) { parts_->settings.setAutoRecoverStalledDevices(enabled); }
bool DspAppState::autoStartOnLaunch() const { return parts_->settings.autoStartOnLaunch(); }
void DspAppState::setAutoStartOnLaunch(bool enabled) { parts_->settings.setAutoStartOnLaunch(enabled); }
void DspAppState::setSpectrumSmoothing(double alpha) { parts_->settings.setSpectrumSmoothing(alpha); }
void DspAppState::setLaunchAtLogin(bool enabled) { parts_->settings.setLaunchAtLogin(enabled); }
bool DspAppState::isLaunchAtLoginRegistered() const { return parts_->settings.isLaunchAtLoginRegistered(); }
std::int64_t DspAppState::snapIoBufferFrames(std::int64_t requested) {
    return ControllerSettings::snapIoBufferFrames(requested);
}

// --- processing and the tick ---
void DspAppState::startProcessing() { parts_->processing.startProcessing(); }
void DspAppState::stopProcessing() { parts_->processing.stopProcessing(true); }
void DspAppState::stopProcessing(bool userInitiated) { parts_->processing.stopProcessing(userInitiated); }
void DspAppState::toggleProcessing() { parts_->processing.toggleProcessing(); }
void DspAppState::dismissLaunchSafetyWarning() { parts_->launch.dismissLaunchSafetyWarning(); }
void DspAppState::updatePeakLevels() { parts_->tick.updatePeakLevels(); }

// --- master level, panic and A/B ---
void DspAppState::setMasterVolume(float db) { parts_->master.setMasterVolume(db); }
void DspAppState::toggleMasterMute() { parts_->master.toggleMasterMute(); }
void DspAppState::triggerPanic() { parts_->master.triggerPanic(); }
void DspAppState::clearPanic() { parts_->master.clearPanic(); }
void DspAppState::updateMasterGain() { parts_->master.updateMasterGain(); }
void DspAppState::persistSessionMaster() { parts_->master.persistSessionMaster(); }
void DspAppState::rampMasterVolume(float target, double duration) { parts_->master.rampMasterVolume(target, duration); }
bool DspAppState::toggleABCompare() { return parts_->master.toggleABCompare(); }
void DspAppState::handleSystemVolumeChange(float volume) { parts_->master.handleSystemVolumeChange(volume); }
void DspAppState::handleSystemMuteChange(bool muted) { parts_->master.handleSystemMuteChange(muted); }
void DspAppState::handleKeyboardVolumeStatus(const std::string& text) { parts_->master.handleKeyboardVolumeStatus(text); }
void DspAppState::handleMediaKey(MediaVolumeKey key) { parts_->master.handleMediaKey(key); }

// --- profiles ---
std::vector<std::string> DspAppState::availableProfiles() const { return parts_->profiles.availableProfiles(); }
bool DspAppState::saveProfile(const std::string& name) { return parts_->profiles.saveProfile(name); }
bool DspAppState::loadProfile(const std::string& name, std::string* why) {
    return parts_->profiles.loadProfile(name, why);
}
void DspAppState::applyProfile(const Profile& profile, bool persistSession) {
    parts_->profiles.applyProfile(profile, persistSession);
}
void DspAppState::deleteProfile(const std::string& name) { parts_->profiles.deleteProfile(name); }
bool DspAppState::renameProfile(const std::string& from, const std::string& to) {
    return parts_->profiles.renameProfile(from, to);
}
std::optional<std::string> DspAppState::duplicateProfile(const std::string& name) {
    return parts_->profiles.duplicateProfile(name);
}
void DspAppState::dismissProfileImportOffer(bool neverAgain) { parts_->profiles.dismissProfileImportOffer(neverAgain); }
void DspAppState::importProfilesFromUserSelectedFolder() { parts_->profiles.importProfilesFromUserSelectedFolder(); }
void DspAppState::setProfileImportChooser(std::unique_ptr<ProfileImportChooser> chooser) {
    parts_->profiles.setProfileImportChooser(std::move(chooser));
}

// --- bus editing ---
void DspAppState::addBus(const AudioOutputDevice& device) { parts_->buses.addBus(device); }
void DspAppState::removeBus(const Uuid& id) { parts_->buses.removeBus(id); }
void DspAppState::updateBusName(const Uuid& id, const std::string& name) { parts_->buses.updateBusName(id, name); }
void DspAppState::updateBusEnabled(const Uuid& id, bool enabled) { parts_->buses.updateBusEnabled(id, enabled); }
bool DspAppState::canUpdateBusEnabled(const Uuid& id) const { return parts_->buses.canUpdateBusEnabled(id); }
void DspAppState::updateBusVolume(const Uuid& id, float db) { parts_->buses.updateBusVolume(id, db); }
void DspAppState::toggleBusMute(const Uuid& id) { parts_->buses.toggleBusMute(id); }
void DspAppState::updateBusSolo(const Uuid& id, bool soloed) { parts_->buses.updateBusSolo(id, soloed); }
void DspAppState::toggleBusSolo(const Uuid& id) { parts_->buses.toggleBusSolo(id); }
void DspAppState::updateBusDelay(const Uuid& id, double ms) { parts_->buses.updateBusDelay(id, ms); }
void DspAppState::updateBusCrossover(const Uuid& id, const std::optional<CrossoverConfig>& crossover) {
    parts_->buses.updateBusCrossover(id, crossover);
}
void DspAppState::updateBusPolarity(const Uuid& id, bool inverted) { parts_->buses.updateBusPolarity(id, inverted); }
void DspAppState::updateBusLimiter(const Uuid& id, bool enabled, std::optional<float> thresholdDb) {
    parts_->buses.updateBusLimiter(id, enabled, thresholdDb);
}
void DspAppState::updateBusOutputCap(const Uuid& id, std::optional<float> capDb) {
    parts_->buses.updateBusOutputCap(id, capDb);
}
void DspAppState::updateBusChannelRouting(const Uuid& id, ChannelRouting routing) {
    parts_->buses.updateBusChannelRouting(id, routing);
}
bool DspAppState::updateBusDevice(const Uuid& id, const std::string& uid) { return parts_->buses.updateBusDevice(id, uid); }
bool DspAppState::updateBusDeviceChannelOffset(const Uuid& id, std::int64_t offset) {
    return parts_->buses.updateBusDeviceChannelOffset(id, offset);
}
void DspAppState::reapplyBusDSP(const Uuid& id) { parts_->buses.reapplyBusDSP(id); }
bool DspAppState::replaceBusFIR(const Uuid& id, FIRSource source, const std::vector<float>& left,
                                const std::vector<float>& right) {
    return parts_->buses.replaceBusFIR(id, source, left, right);
}

bool DspAppState::applyBusCorrectionFIR(const Uuid& id, const std::string& source, const std::vector<float>& taps,
                                        double designRate) {
    return parts_->buses.applyCorrectionFIR(id, source, taps, designRate);
}
void DspAppState::removeBusCorrectionFIR(const Uuid& id) { parts_->buses.removeCorrectionFIR(id); }

std::optional<double> DspAppState::runningSampleRate(const Uuid& id) const { return parts_->buses.runningSampleRate(id); }

bool DspAppState::loadBusFIR(const Uuid& id, const std::vector<float>& coefficients, std::uint32_t channel) {
    return parts_->buses.loadBusFIR(id, coefficients, channel);
}
std::string DspAppState::deviceLabel(const AudioOutputDevice& device) const { return parts_->buses.deviceLabel(device); }

// --- control API, view core, Operator window and now playing ---
DspAppStateAPI& DspAppState::api() { return parts_->api; }
ControllerReadModel& DspAppState::readModel() { return parts_->readModel; }
bool DspAppState::busRendering(const Uuid& id) const { return parts_->buses.busRendering(id); }
float DspAppState::busLimiterGainReductionDb(const Uuid& id) const { return parts_->buses.busLimiterGainReductionDb(id); }
SpectrumReadings DspAppState::spectrumSnapshot() const { return parts_->meters.spectrumSnapshot(); }
std::optional<Uuid> DspAppState::addBusByDeviceUID(const std::string& uid) { return parts_->buses.addBusByDeviceUID(uid); }
const std::vector<AudioOutputDevice>& DspAppState::availableOutputDevices() const {
    return ctx_->deviceManager->devices();
}
void DspAppState::refreshDevices() {
    assert(ctx_->env.executor->isMainThread());
    ctx_->deviceManager->refresh();
}
void DspAppState::refreshKeyboardVolumeControl() { volumeMonitor_->refreshKeyboardControl(); }
void DspAppState::showDetailWindow() { parts_->window.showDetailWindow(); }
void DspAppState::setDetailWindowPresenter(std::unique_ptr<DetailWindowPresenter> presenter) {
    parts_->window.setDetailWindowPresenter(std::move(presenter));
}
void DspAppState::didReceiveNowPlayingMetadata(const NowPlayingMetadata& metadata) {
    parts_->nowPlaying.didReceiveNowPlayingMetadata(metadata);
}

}  // namespace veltro
