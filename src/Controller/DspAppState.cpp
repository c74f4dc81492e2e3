#include "Controller/DspAppState.hpp"

#include <cassert>
#include <stdexcept>

#include "Controller/ControlServerAdapter.hpp"
#include "Controller/ControllerMeasurementDelegate.hpp"
#include "Controller/DiagnosticsSessionAdapter.hpp"
#include "Controller/DspAppStateAPI.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Models/EQPresetLibrary.hpp"
#include "Network/LocalAPIServer.hpp"
#include "Network/NowPlaying/MetadataReceiver.hpp"
#include "Platform/Audio/AudioInput.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Async/WorkerPool.hpp"

namespace veltro {

namespace {

void require(const void* pointer, const char* what) {
    if (!pointer) throw std::invalid_argument(std::string("ControllerEnvironment needs ") + what);
}

}  // namespace

DspAppState::DspAppState(ControllerEnvironment environment, bool offline)
    : env_(std::move(environment)), offline_(offline) {
    if (offline_) {
        // Nothing an offline controller does may reach the user's settings or profiles.
        offlineSettings_ = std::make_unique<InMemorySettings>();
        env_.settings = offlineSettings_.get();
        env_.profileSettings = offlineSettings_.get();
        env_.profilesDirectory = ProfileManager::makeOfflineProfilesDirectory();
        if (!env_.profilesDirectory)
            env_.profilesDirectory = std::filesystem::temp_directory_path() / "veltro-v2-offline-profiles";
    }
    require(env_.executor, "an executor");
    require(env_.clock, "a clock");
    require(env_.settings, "settings");
    require(env_.profileSettings, "profile settings");
    require(env_.hardware, "audio hardware");
    settingsWriteReport_ =
        std::make_unique<SettingsWriteReport>(std::vector<Settings*>{env_.settings, env_.profileSettings}, errorMessage);
    if (!env_.presets) env_.presets = &EQPresetLibrary::shared();
    createDiagnosticSession();
    router_ = std::make_unique<AudioRouter>(*env_.hardware);
    deviceManager_ = &router_->deviceManager();
    api_ = std::make_unique<DspAppStateAPI>(*this);
    if (!env_.mediaKeys) {
        ownMediaKeys_ = MediaKeys::createDefault(*env_.executor);
        env_.mediaKeys = ownMediaKeys_.get();
    }
    volumeMonitor_ = std::make_unique<VolumeMonitor>(*env_.hardware, *env_.mediaKeys, *env_.executor);
    profileManager_ = std::make_unique<ProfileManager>(*env_.profileSettings, env_.profilesDirectory, env_.profileWriter);
    masterVolumeDb.changed.connect([this](const float&) { onMasterVolumeWritten(); });
    if (offline_) return;
    if (isReviewMode()) {
        enterReviewMode();
        return;
    }
    installVolumeMonitorHandlers();
    restorePreviousSession();
    showProfileImportOffer.set(profileManager_->shouldOfferLegacyImport(std::nullopt));
    applyStoredSpectrumSmoothing();
    // The application calls handleAppActivation() and handleWillTerminate() itself.
    deviceManager_->onDevicesChanged = whileAlive([this] { handleDeviceListChanged(); });
    restoreLifecycleAtLaunch();
    followInputDevices();
    startControlServer();
    startMetadataReceiver();
    logger_.info("DspAppState ready: API on :" + std::to_string(env_.apiPort) + ", metadata receiver active");
    if (env_.startupUpdateCheck) env_.executor->post(env_.startupUpdateCheck);
    scheduleShowWindowIfAsked();
    startTick();
}

DspAppState::~DspAppState() {
    // Those holding the controller as their delegate let go of it first.
    apiServer_.reset();
    if (metadataReceiver_) metadataReceiver_->setDelegate(nullptr);
    alive_.reset();
    if (levelTimer_ != 0) env_.executor->cancel(levelTimer_);
    if (inputDeviceListener_ != 0) env_.audioInput->removeListener(inputDeviceListener_);
    cancelMasterRamp();
}

void DspAppState::createDiagnosticSession() {
    if (env_.makeDiagnosticsSession) {
        diagnosticSession_ = env_.makeDiagnosticsSession(*this);
        return;
    }
    diagnosticMeasurementSession_ = makeMeasurementSession();
    if (!diagnosticMeasurementSession_) return;
    diagnosticSession_ = std::make_unique<DiagnosticsSessionAdapter>(diagnosticMeasurementSession_, settings());
}

std::shared_ptr<MeasurementSession> DspAppState::makeMeasurementSession() {
    if (!env_.audioInput) return nullptr;
    if (!env_.workerPool) {
        ownWorkerPool_ = std::make_unique<ThreadWorkerPool>();
        env_.workerPool = ownWorkerPool_.get();
    }
    if (!measurementDelegate_) measurementDelegate_ = std::make_shared<ControllerMeasurementDelegate>(*this);
    auto session = MeasurementSession::make(*env_.audioInput);
    session->setController(measurementDelegate_);
    session->setTaskSurroundings(*env_.executor, *env_.workerPool);
    return session;
}

void DspAppState::startControlServer() {
    if (env_.makeControlServer) {
        apiServer_ = env_.makeControlServer(*this);
    } else {
        LocalAPIServer::Settings settings;
        settings.port = env_.apiPort;
        settings.consoleRoot = LocalAPIServer::defaultConsoleRoot();
        auto server = LocalAPIServer::create(api_.get(), *env_.executor, *env_.clock, settings);
        server->onReady = env_.onAPIReady;
        apiServer_ = std::make_unique<ControlServerAdapter>(std::move(server));
    }
    if (diagnosticSession_) diagnosticSession_->refreshInputDevices();
    if (!apiServer_) return;
    apiServer_->refreshReadSnapshots();
    apiServer_->start();
}

void DspAppState::startMetadataReceiver() {
    if (!env_.notificationCenter) return;
    auto receiver = MetadataReceiver::create(*env_.notificationCenter, *env_.executor, *env_.clock);
    receiver->setDelegate(api_.get());
    receiver->start();
    metadataReceiver_ = std::move(receiver);
}

void DspAppState::bindDiagnosticSession(std::unique_ptr<DiagnosticsSessionPort> session) {
    diagnosticSession_ = std::move(session);
}

void DspAppState::bindControlServer(std::unique_ptr<ControlServerHandle> server) { apiServer_ = std::move(server); }

LoginItem& DspAppState::loginItem() {
    if (env_.loginItem) return *env_.loginItem;
    if (!ownLoginItem_) ownLoginItem_ = std::make_unique<XdgAutostartLoginItem>(env_.autostartDirectory, env_.executablePath);
    return *ownLoginItem_;
}

ProcessingLifecycle& DspAppState::processingLifecycle() {
    if (!processingLifecycle_) processingLifecycle_ = std::make_unique<ProcessingLifecycle>(settings());
    return *processingLifecycle_;
}

}  // namespace veltro
