#pragma once

// The simulated machine every controller test runs on: virtual time with a
// machine that has been up a while, simulated devices with a default "System
// Output" apart from the bus devices, fake volume keys, settings in memory,
// temporary folders, a memory log, the preset library of the source tree,
// recording fakes of the control server and the diagnostics session, and a way
// to the controller's private operations.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Controller/DspAppState.hpp"
#include "Controller/DspAppStateParts.hpp"
#include "Models/EQPresetLibrary.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Desktop/MediaKeys.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Files/Settings.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "support/FakeDiagnosticsSession.hpp"
#include "support/SimulatedMachine.hpp"
#include "support/SourceTree.hpp"

namespace veltro {

class MeasurementSession;

// The controller's private operations, for tests.
struct DspAppStateTestAccess {
    static DspAppState::Parts& parts(DspAppState& s) { return *s.parts_; }
    static void resolveDeviceIDs(DspAppState& s) { parts(s).buses.resolveDeviceIDs(); }
    static void updateDeviceLossReason(DspAppState& s, const std::set<Uuid>& previouslyRunning) {
        parts(s).processing.updateDeviceLossReason(previouslyRunning);
    }
    static ProcessingLifecycle& processingLifecycle(DspAppState& s) { return parts(s).processing.processingLifecycle(); }
    static Observable<std::set<Uuid>>& unrecoveredDeviceLosses(DspAppState& s) {
        return parts(s).processing.unrecoveredDeviceLosses_;
    }
    static Observable<bool>& resumePending(DspAppState& s) { return parts(s).processing.resumePending_; }
    static void applyStoredSpectrumSmoothing(DspAppState& s) { parts(s).settings.applyStoredSpectrumSmoothing(); }
    static std::map<Uuid, StallRateRecovery>& rateRecoveries(DspAppState& s) { return parts(s).stalls.rateRecoveries_; }
    static std::map<Uuid, StallDetector>& stallDetectors(DspAppState& s) { return parts(s).stalls.stallDetectors_; }
    static void handleDeviceListChanged(DspAppState& s) { parts(s).processing.handleDeviceListChanged(); }
    static Observable<double>& lastRecoveryAttempt(DspAppState& s) { return parts(s).tick.lastRecoveryAttempt_; }
    static void enterReviewMode(DspAppState& s) { parts(s).launch.enterReviewMode(); }
    static void installVolumeMonitorHandlers(DspAppState& s) { parts(s).launch.installVolumeMonitorHandlers(); }
    static void restorePreviousSession(DspAppState& s) { parts(s).launch.restorePreviousSession(); }
    static void restoreLifecycleAtLaunch(DspAppState& s) { parts(s).launch.restoreLifecycleAtLaunch(); }
    static void startTick(DspAppState& s) { parts(s).launch.startTick(); }
    static void followInputDevices(DspAppState& s) { parts(s).launch.followInputDevices(); }
    static std::map<Uuid, std::shared_ptr<OutputBus>>& recoveringBuses(DspAppState& s) {
        return parts(s).stalls.recoveringBuses_;
    }
    static Executor::TimerId levelTimer(DspAppState& s) { return parts(s).tick.levelTimer_; }
    static bool& deviceChangePending(DspAppState& s) { return parts(s).processing.deviceChangePending_; }
    // Cancels the repeating tick; the test then runs it by hand.
    static void stopTick(DspAppState& s) { parts(s).tick.cancel(); }
    static MeasurementSession* diagnosticMeasurementSession(DspAppState& s) {
        return s.diagnosticMeasurementSession_.get();
    }
    static std::function<void()> whileAlive(DspAppState& s, std::function<void()> work) {
        return s.ctx_->whileAlive(std::move(work));
    }
    // The tick's plain read-outs, written as the tick writes them.
    static Meters& meters(DspAppState& s) { return parts(s).meters; }
    // The router's start failures as the collaborators publish them, for TestWrite.
    static auto& busErrors(DspAppState& s) { return s.ctx_->busErrors; }
};

namespace testing {

// Records what the controller asks of the control server.
class RecordingControlServer final : public ControlServerHandle {
public:
    struct Calls {
        int starts = 0;
        int snapshotRefreshes = 0;
        int engineRefreshes = 0;  // of them, those from the router's readings alone
        int restamps = 0;         // of the spectrum's stamp alone
        int ticks() const { return snapshotRefreshes + restamps; }  // each tick does one or the other
        std::vector<bool> rebuilding;
        bool live = true;  // as the tick last said
        std::string measurement = R"({"buses":[]})";
        // "refresh", "rebuilding", "rebuilt" in call order.
        std::vector<std::string> order;
        // What start-up did, in order: "server created", "input devices refreshed",
        // "snapshots refreshed", "server started" (and what the test adds).
        std::vector<std::string> startup;
    };
    explicit RecordingControlServer(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {
        calls_->startup.push_back("server created");
    }
    void start() override {
        ++calls_->starts;
        calls_->startup.push_back("server started");
    }
    void refreshReadSnapshots(SnapshotInputs which) override {
        ++calls_->snapshotRefreshes;
        if (which == SnapshotInputs::engine) ++calls_->engineRefreshes;
        calls_->order.push_back("refresh");
        if (calls_->starts == 0) calls_->startup.push_back("snapshots refreshed");
    }
    void restampSpectrum(double /*ts*/) override { ++calls_->restamps; }
    void setSnapshotsLive(bool live) override { calls_->live = live; }
    void setRebuilding(bool rebuilding) override {
        calls_->rebuilding.push_back(rebuilding);
        calls_->order.push_back(rebuilding ? "rebuilding" : "rebuilt");
    }
    std::string readMeasurement() const override { return calls_->measurement; }

private:
    std::shared_ptr<Calls> calls_;
};

// A window handle per call, and the count of requests.
class CountingWindowFactory final : public OperatorWindowFactory {
public:
    explicit CountingWindowFactory(int& windows) : windows_(windows) {}
    std::shared_ptr<OperatorWindowHandle> createWindow(const WindowSpec&, std::weak_ptr<OperatorWindowCloseObserver>) override {
        ++windows_;
        return std::make_shared<OperatorWindowHandle>();
    }
    void bringToFront(const std::shared_ptr<OperatorWindowHandle>&) override {}
    void makeRegularApplication() override {}

private:
    int& windows_;
};

class ControllerFixture {
public:
    static constexpr std::int64_t kStartUptimeNanos = 1000LL * 1'000'000'000LL;  // up for 1000 s
    static constexpr double kStartWallSeconds = 1'800'000'000.0;                 // 2027-01-15 08:00:00 UTC

    static std::filesystem::path sourceResources() { return veltro::test::sourceRoot() / "resources"; }

    // A bus on the device with that UID (its number still unresolved).
    static OutputBusConfig bus(const std::string& name, const std::string& deviceUID) {
        return OutputBusConfig(name, deviceUID);
    }

    AudioObjectID addDevice(const std::string& uid, const DeviceOptions& options = {}) {
        return addSimulatedDevice(hardware, uid, options);
    }

    std::filesystem::path profilesDirectory() const { return folders.path() / "Profiles"; }
    std::filesystem::path autostartDirectory() const { return folders.path() / "autostart"; }
    std::filesystem::path correctionFiltersDirectory() const { return folders.path() / "Correction Filters"; }

    // What the controller is built from; tests may change it before makeController().
    ControllerEnvironment environment() {
        ControllerEnvironment env;
        env.executor = &executor;
        env.clock = &clock;
        env.settings = &settings;
        env.profileSettings = &settings;
        env.hardware = &hardware;
        env.mediaKeys = &mediaKeys;
        env.presets = &presets;
        env.profilesDirectory = profilesDirectory();
        env.correctionFiltersDirectory = correctionFiltersDirectory();
        env.autostartDirectory = autostartDirectory();
        env.environment = environmentVariables;
        env.arguments = arguments;
        env.hostName = "Test Machine";
        env.apiPort = 0;
        env.makeControlServer = [calls = serverCalls](DspAppState&) {
            return std::make_unique<RecordingControlServer>(calls);
        };
        env.makeDiagnosticsSession = [refreshes = inputDeviceRefreshes, calls = serverCalls](DspAppState&) {
            auto session = std::make_unique<FakeDiagnosticsSession>();
            session->onRefresh = [refreshes, calls] {
                ++*refreshes;
                calls->startup.push_back("input devices refreshed");
            };
            return session;
        };
        env.profileWriter = [this](const std::filesystem::path& file, std::string_view contents, std::string* error) {
            if (failProfileWrites) {
                if (error) *error = "simulated write failure";
                return false;
            }
            return writeFileAtomically(file, contents, error);
        };
        return env;
    }

    // Builds the controller; start-up makes the recording fakes of the control
    // server and the diagnostics session unless `env` says otherwise. Their
    // counts start after start-up (its steps stay in serverCalls->startup).
    DspAppState& makeController() { return makeController(environment()); }
    DspAppState& makeController(ControllerEnvironment env) {
        state.reset();
        state = std::make_unique<DspAppState>(std::move(env));
        serverCalls->starts = 0;
        serverCalls->snapshotRefreshes = 0;
        serverCalls->engineRefreshes = 0;
        serverCalls->restamps = 0;
        serverCalls->order.clear();
        *inputDeviceRefreshes = 0;
        return *state;
    }

    // What the machine plays: a sine on every channel (the capture hears it).
    void play(double amplitude = 0.5, double frequency = 1000.0) {
        SimulatedSignalSpec spec;
        spec.kind = SimulatedSignalSpec::Kind::Sine;
        spec.amplitude = amplitude;
        spec.frequency = frequency;
        hardware.setCaptureSignal(SimulatedSignal::make(spec));
    }

    // Advances virtual time in 50 ms ticks, polling the router's diagnostics on each.
    void run(double seconds) {
        const auto ticks = static_cast<int>(std::lround(seconds * 20.0));
        for (int i = 0; i < ticks; ++i) {
            executor.advance(std::chrono::milliseconds(50));
            state->router().pollDiagnostics();
        }
    }

    // Polls until the router published its latency target (buses are silent
    // until then); false after `limit` seconds.
    bool runUntilPublished(double limit = 5.0) {
        AudioRouter& router = state->router();
        for (int i = 0; i < static_cast<int>(limit * 20.0); ++i) {
            if (router.acquisitionComplete()) return true;
            executor.advance(std::chrono::milliseconds(50));
            router.pollDiagnostics();
        }
        return router.acquisitionComplete();
    }

    // Log lines of the controller at a level that contain `text`.
    std::vector<std::string> controllerLog(LogLevel level, std::string_view text = {}) {
        std::vector<std::string> lines;
        for (const auto& r : log.sink().records())
            if (r.category == "AppState" && r.level == level && r.message.find(text) != std::string::npos)
                lines.push_back(r.message);
        return lines;
    }

    VirtualClock clock{kStartUptimeNanos, kStartWallSeconds};
    SharedClockGuard sharedClock{clock};
    ManualExecutor executor{clock};
    SimulatedAudioHardware hardware{executor};
    AudioObjectID systemOutput = addSystemOutput(hardware);
    FakeMediaKeys mediaKeys;
    InMemorySettings settings;
    TemporaryDirectory folders;
    ScopedMemoryLog log;
    EQPresetLibrary presets{sourceResources()};
    std::map<std::string, std::string> environmentVariables;
    // The profile store's file writes fail while set.
    bool failProfileWrites = false;
    std::vector<std::string> arguments;
    std::shared_ptr<RecordingControlServer::Calls> serverCalls = std::make_shared<RecordingControlServer::Calls>();
    std::shared_ptr<int> inputDeviceRefreshes = std::make_shared<int>(0);
    // Last, so that it goes first.
    std::unique_ptr<DspAppState> state;
};

}  // namespace testing
}  // namespace veltro
