#pragma once

// The view fixture: the controller test fixture (simulated machine, controller, fakes) held as it is,
// with the UI harness over its executor, clock and standard settings. It never starts the
// controller's tick or server: values a view polls or observes are set through the presets below.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Controller/Api/NowPlayingFollower.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/ControllerTestFixture.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Launch/LaunchSequence.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "Views/Support/ViewHarness.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {

// Holds the controller fixture and builds the controller before the harness is made, with a
// simulated microphone input (no microphone until a test adds one) and a worker pool on the
// executor, so that its measurement sessions run in virtual time.
struct ControllerMachine {
    ControllerMachine() { DspAppStateTestAccess::stopTick(controllerFixture.makeController(viewEnvironment())); }
    // The controller fixture's environment with the microphones and the pool; for rebuilding the controller.
    ControllerEnvironment viewEnvironment() {
        ControllerEnvironment env = controllerFixture.environment();
        env.audioInput = &microphones;
        env.workerPool = &workerPool;
        return env;
    }
    // The controller goes before the input and the pool it uses.
    ~ControllerMachine() { controllerFixture.state.reset(); }
    ControllerFixture controllerFixture;
    SimulatedAudioInput microphones{controllerFixture.hardware};
    ExecutorWorkerPool workerPool{controllerFixture.executor};
};

class ControllerViewTest : public ::testing::Test, protected ControllerMachine, public ViewHarness {
protected:
    ControllerViewTest()
        : ViewHarness(ControllerMachine::controllerFixture.executor, ControllerMachine::controllerFixture.settings) {}

    DspAppState& state() { return *controllerFixture.state; }
    ControllerFixture& machine() { return controllerFixture; }

    // Polled fields, as the controller's tick leaves them.
    void presetPeakLevels(std::map<Uuid, std::pair<float, float>> levels) { DspAppStateTestAccess::meters(state()).peakLevels = std::move(levels); }
    void presetRenderingBuses(std::set<Uuid> buses) { DspAppStateTestAccess::meters(state()).renderingBuses = std::move(buses); }
    void presetSpectrumBands(std::vector<float> bands) { DspAppStateTestAccess::meters(state()).spectrumBands = std::move(bands); }
    void presetConsoleSpectrum(SpectrumReadings spectrum) { DspAppStateTestAccess::meters(state()).consoleSpectrum = std::move(spectrum); }
    void presetConsoleTiming(TimingTable timing) { DspAppStateTestAccess::meters(state()).consoleTiming = std::move(timing); }
    struct Loudness {
        float momentary = -120.0f, shortTerm = -120.0f, integrated = -120.0f, range = 0.0f, peak = -120.0f;
    };
    void presetLoudness(const Loudness& l) {
        DspAppStateTestAccess::meters(state()).loudnessMomentary = l.momentary;
        DspAppStateTestAccess::meters(state()).loudnessShortTerm = l.shortTerm;
        DspAppStateTestAccess::meters(state()).loudnessIntegrated = l.integrated;
        DspAppStateTestAccess::meters(state()).loudnessRange = l.range;
        DspAppStateTestAccess::meters(state()).loudnessTruePeak = l.peak;
    }

    // Observed fields, written through their observable so watchers hear the controller's signals.
    void presetBuses(std::vector<OutputBusConfig> buses) { TestWrite::set(state().buses().outputBusConfigs, std::move(buses)); }
    void presetProcessing(bool processing) { TestWrite::set(state().status().isProcessing, processing); }
    void presetConsoleSampleRate(double rate) { TestWrite::set(state().meters().consoleSampleRate, rate); }
    void presetStalledBuses(std::set<Uuid> buses) { TestWrite::set(state().stalls().stalledBuses, std::move(buses)); }
    void presetNowPlaying(std::optional<NowPlayingMetadata> nowPlaying) { TestWrite::set(state().nowPlayingFollower().nowPlaying, std::move(nowPlaying)); }
    void presetKeyboardVolumeStatus(std::string status) { TestWrite::set(state().master().keyboardVolumeStatus, std::move(status)); }
    void presetShowProfileImportOffer(bool show) { TestWrite::set(state().profiles().showProfileImportOffer, show); }
    void presetLaunchSafetyWarning(std::optional<std::string> warning) { TestWrite::set(state().launch().launchSafetyWarning, std::move(warning)); }
    void presetDeviceChangeBanner(std::optional<std::string> banner) { TestWrite::set(state().processing().deviceChangeBanner, std::move(banner)); }

    // What stopping does to the views' inputs.
    void presetStop() {
        TestWrite::set(state().status().isProcessing, false);
        DspAppStateTestAccess::meters(state()).peakLevels.clear();
        DspAppStateTestAccess::meters(state()).renderingBuses.clear();
        TestWrite::set(state().stalls().stalledBuses, {});
    }
};

}  // namespace veltro::testing
