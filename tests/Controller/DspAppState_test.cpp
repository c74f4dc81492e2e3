#include <gtest/gtest.h>

#include "ControllerTestFixture.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

template <typename T>
int notificationsDuring(Observable<T>& field, const std::function<void()>& change) {
    int count = 0;
    const auto id = field.changed.connect([&](const T&) { ++count; });
    change();
    field.changed.disconnect(id);
    return count;
}

}  // namespace

TEST(DspAppState, FreshControllerValues) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    EXPECT_EQ(s.masterVolumeDb().get(), 0.0f);
    EXPECT_FALSE(s.isProcessing().get());
    EXPECT_FALSE(s.isMasterMuted().get());
    EXPECT_FALSE(s.isPanicActive().get());
    EXPECT_FALSE(s.isABComparing().get());
    EXPECT_TRUE(s.outputBusConfigs().get().empty());
    EXPECT_FALSE(s.selectedBusId().get().has_value());
    EXPECT_EQ(s.selectedOperatorTab().get(), 0);
    EXPECT_EQ(s.consoleTab().get(), "Mixer");
    EXPECT_EQ(s.consoleSampleRate().get(), 48000.0);
    EXPECT_EQ(s.lastStopReason().get(), "none");
    EXPECT_FALSE(s.resumedFromUnclean().get());
    EXPECT_EQ(s.keyboardVolumeStatus().get(), "Inactive — start processing to use keyboard volume");
    EXPECT_EQ(s.volumeMonitor().currentDeviceID(), f.systemOutput);  // built, and publishing to nobody yet
    EXPECT_EQ(f.mediaKeys.armCalls, 0);
    EXPECT_TRUE(s.stalledBuses().get().empty());
    EXPECT_TRUE(s.lastStallRecovery().get().empty());
    EXPECT_TRUE(s.busErrors().get().empty());
    EXPECT_FALSE(s.activeProfileName().get() || s.errorMessage().get() || s.launchSafetyWarning().get() ||
                 s.deviceChangeBanner().get() || s.nowPlaying().get());
    EXPECT_FALSE(s.showProfileImportOffer().get());
    EXPECT_FALSE(s.detailWindow().get() || s.detailWindowDelegate().get());
    EXPECT_EQ(s.loudnessMomentary(), -120.0f);
    EXPECT_EQ(s.loudnessShortTerm(), -120.0f);
    EXPECT_EQ(s.loudnessIntegrated(), -120.0f);
    EXPECT_EQ(s.loudnessTruePeak(), -120.0f);
    EXPECT_EQ(s.loudnessRange(), 0.0f);
    EXPECT_TRUE(s.peakLevels().empty() && s.renderingBuses().empty() && s.spectrumBands().empty() &&
                s.consoleTiming().empty() && s.consoleSpectrum() == SpectrumReadings{});
    EXPECT_TRUE(DspAppStateTestAccess::unrecoveredDeviceLosses(s).get().empty());
    EXPECT_FALSE(DspAppStateTestAccess::resumePending(s).get());

    // Owned objects: the router's own device manager, the profile store on the given folder.
    EXPECT_EQ(&s.deviceManager(), &s.router().deviceManager());
    EXPECT_FALSE(s.router().isRunning());
    EXPECT_EQ(s.profileManager().profilesDirectoryURL(), f.profilesDirectory());
    EXPECT_TRUE(std::filesystem::is_directory(f.profilesDirectory()));
    // Start-up reads the lifecycle record, which stores the fresh one.
    EXPECT_FALSE(ProcessingLifecycle(f.settings).record().running);
    EXPECT_EQ(ProcessingLifecycle(f.settings).record().reason, "none");
}

TEST(DspAppState, SetterRule) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    // Equal writes notify nobody.
    EXPECT_EQ(notificationsDuring(s.masterVolumeDb(), [&] { s.masterVolumeDb().set(0.0f); }), 0);
    EXPECT_EQ(notificationsDuring(s.isMasterMuted(), [&] { s.isMasterMuted().set(false); }), 0);
    EXPECT_EQ(notificationsDuring(s.isPanicActive(), [&] { s.isPanicActive().set(false); }), 0);
    EXPECT_EQ(notificationsDuring(s.isProcessing(), [&] { s.isProcessing().set(false); }), 0);
    EXPECT_EQ(notificationsDuring(s.selectedBusId(), [&] { s.selectedBusId().set(std::nullopt); }), 0);
    EXPECT_EQ(notificationsDuring(s.consoleTab(), [&] { s.consoleTab().set("Mixer"); }), 0);
    EXPECT_EQ(notificationsDuring(s.errorMessage(), [&] { s.errorMessage().set(std::nullopt); }), 0);
    EXPECT_EQ(notificationsDuring(s.masterVolumeDb(), [&] { s.masterVolumeDb().set(-6.0f); }), 1);

    // The bus list, bus errors and now-playing notify on every write.
    auto bus = ControllerFixture::bus("Left", "sim:left");
    EXPECT_EQ(notificationsDuring(s.outputBusConfigs(), [&] {
                  s.outputBusConfigs().set({bus});
                  s.outputBusConfigs().set({bus});
              }),
              2);
    EXPECT_EQ(notificationsDuring(s.busErrors(), [&] { s.busErrors().set({}); }), 1);
    EXPECT_EQ(notificationsDuring(s.nowPlaying(), [&] { s.nowPlaying().set(std::nullopt); }), 1);

    // In-place changes always notify.
    EXPECT_EQ(notificationsDuring(s.isMasterMuted(),
                                 [&] {
                                     s.isMasterMuted().mutate([](bool& m) { m = !m; });
                                     s.isMasterMuted().mutate([](bool& m) { m = !m; });
                                 }),
              2);
    EXPECT_FALSE(s.isMasterMuted().get());
    EXPECT_EQ(notificationsDuring(s.stalledBuses(), [&] { s.stalledBuses().mutate([&](auto& set) { set.erase(bus.id); }); }), 1);
}

TEST(DspAppState, CallbacksDoNothingOnceTheControllerIsGone) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    int ran = 0;
    f.executor.post(DspAppStateTestAccess::whileAlive(s, [&] { ++ran; }));
    f.executor.postAfter(std::chrono::milliseconds(500), DspAppStateTestAccess::whileAlive(s, [&] { ++ran; }));
    f.executor.runPending();
    EXPECT_EQ(ran, 1);
    f.state.reset();
    f.executor.advance(std::chrono::seconds(1));
    EXPECT_EQ(ran, 1);
}

TEST(DspAppState, StartUpMakesTheNeighboursAndABindingReplacesThem) {
    ControllerFixture f;
    DspAppState s(f.environment());
    ASSERT_NE(s.controlServer(), nullptr);
    EXPECT_NE(s.diagnosticSession(), nullptr);
    auto later = std::make_shared<RecordingControlServer::Calls>();
    s.bindControlServer(std::make_unique<RecordingControlServer>(later));
    s.controlServer()->setRebuilding(true);
    EXPECT_EQ(later->rebuilding, std::vector<bool>{true});
    EXPECT_TRUE(f.serverCalls->rebuilding.empty());
    // Without an audio input there is no diagnostics session to make.
    ControllerEnvironment env = f.environment();
    env.makeDiagnosticsSession = nullptr;
    DspAppState bare(env);
    EXPECT_EQ(bare.diagnosticSession(), nullptr);
}

TEST(DspAppState, EnvironmentMissingARequiredPieceIsRefused) {
    ControllerFixture f;
    auto env = f.environment();
    env.hardware = nullptr;
    EXPECT_THROW(DspAppState{env}, std::invalid_argument);
}
