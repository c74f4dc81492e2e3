/*
 * Checks the controller state as a whole: the values its parts hold straight after construction,
 * which writes notify observers, what happens to queued callbacks once the controller is
 * destroyed, and how its neighbours are made, replaced or refused. Each test starts from a
 * ControllerFixture, then gets its controller from makeController or passes the fixture's
 * environment to the constructor itself. The fixture also holds the executor and the recorded
 * server calls, so the tests can drive time by hand and look at effects from outside.
 */
#include <gtest/gtest.h>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Controller/Api/NowPlayingFollower.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Launch/LaunchSequence.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Controller/VolumeMonitor.hpp"
#include "ControllerTestFixture.hpp"
#include "support/TestWrite.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// Counts how often the field's changed signal fires while change runs. A notification sent after
// change has returned is not counted.
template <typename T>
int notificationsDuring(ReadOnlyObservable<T>& field, const std::function<void()>& change) {
    int count = 0;
    auto id = field.changed.connect([&](const T&) { ++count; });
    change();
    // The handler refers to the local count, so it has to be disconnected before this function
    // returns; a later write to the field would otherwise touch a dead variable.
    id.disconnect();
    return count;
}

}  // namespace

TEST(DspAppState, FreshControllerValues) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    EXPECT_EQ(s.master().masterVolumeDb.get(), 0.0f);
    EXPECT_FALSE(s.status().isProcessing.get());
    EXPECT_FALSE(s.master().isMasterMuted.get());
    EXPECT_FALSE(s.master().isPanicActive.get());
    EXPECT_FALSE(s.master().isABComparing.get());
    EXPECT_TRUE(s.buses().outputBusConfigs.get().empty());
    EXPECT_FALSE(s.buses().selectedBusId.get().has_value());
    EXPECT_EQ(s.operatorWindow().selectedOperatorTab.get(), OperatorTab::Routing);
    EXPECT_EQ(s.operatorWindow().mixerPage.get(), MixerPage::Mixer);
    EXPECT_EQ(s.meters().consoleSampleRate.get(), 48000.0);
    EXPECT_EQ(s.processing().lastStopReason.get(), "none");
    EXPECT_FALSE(s.processing().resumedFromUnclean.get());
    EXPECT_EQ(s.master().keyboardVolumeStatus.get(), "Inactive — start processing to use keyboard volume");
    EXPECT_EQ(s.volumeMonitor().currentDeviceID(), f.systemOutput);  // built, and publishing to nobody yet
    EXPECT_EQ(f.mediaKeys.armCalls, 0);
    EXPECT_TRUE(s.stalls().stalledBuses.get().empty());
    EXPECT_TRUE(s.stalls().lastStallRecovery.get().empty());
    EXPECT_TRUE(s.processing().busErrors().get().empty());
    // Joined with ||, so this passes only when all five convert to false; a failure does not tell
    // which one was set.
    EXPECT_FALSE(s.profiles().activeProfileName.get() || s.status().errorMessage.get() || s.launch().launchSafetyWarning.get() ||
                 s.processing().deviceChangeBanner.get() || s.nowPlayingFollower().nowPlaying.get());
    EXPECT_FALSE(s.profiles().showProfileImportOffer.get());
    EXPECT_FALSE(s.operatorWindow().window.get() || s.operatorWindow().closeObserver.get());
    EXPECT_EQ(s.meters().loudnessMomentary, -120.0f);
    EXPECT_EQ(s.meters().loudnessShortTerm, -120.0f);
    EXPECT_EQ(s.meters().loudnessIntegrated, -120.0f);
    EXPECT_EQ(s.meters().loudnessTruePeak, -120.0f);
    // The range is a spread between levels and not a level itself, so it rests at 0 and not at the
    // -120 floor.
    EXPECT_EQ(s.meters().loudnessRange, 0.0f);
    EXPECT_TRUE(s.meters().peakLevels.empty() && s.meters().renderingBuses.empty() && s.meters().spectrumBands.empty() &&
                s.meters().consoleTiming.empty() && s.meters().consoleSpectrum == SpectrumReadings{});
    EXPECT_TRUE(DspAppStateTestAccess::unrecoveredDeviceLosses(s).get().empty());
    EXPECT_FALSE(DspAppStateTestAccess::resumePending(s).get());

    // Owned objects: the router's own device manager, the profile store on the given folder.
    EXPECT_EQ(&s.deviceManager(), &s.router().deviceManager());
    EXPECT_FALSE(s.router().isRunning());
    EXPECT_EQ(s.profileManager().profilesDirectoryURL(), f.profilesDirectory());
    // No profile has been saved at this point, yet the folder is already expected on disk.
    EXPECT_TRUE(std::filesystem::is_directory(f.profilesDirectory()));
    // Start-up reads the lifecycle record, which stores the fresh one.
    EXPECT_FALSE(ProcessingLifecycle(f.settings).record().running);
    EXPECT_EQ(ProcessingLifecycle(f.settings).record().reason, "none");
}

// Two kinds of field are pinned down here: those that compare first and stay silent on an equal
// write, and those that notify on every write. The silent cases rely on the start values of a
// fresh controller, such as 0 dB and unmuted.
TEST(DspAppState, SetterRule) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    // Equal writes notify nobody.
    EXPECT_EQ(notificationsDuring(s.master().masterVolumeDb, [&] { TestWrite::set(s.master().masterVolumeDb, 0.0f); }), 0);
    EXPECT_EQ(notificationsDuring(s.master().isMasterMuted, [&] { TestWrite::set(s.master().isMasterMuted, false); }), 0);
    EXPECT_EQ(notificationsDuring(s.master().isPanicActive, [&] { TestWrite::set(s.master().isPanicActive, false); }), 0);
    EXPECT_EQ(notificationsDuring(s.status().isProcessing, [&] { TestWrite::set(s.status().isProcessing, false); }), 0);
    // The calls on the bus editor, the operator window and the status take the ordinary methods
    // and not TestWrite, so the rule is checked along that path too.
    EXPECT_EQ(notificationsDuring(s.buses().selectedBusId, [&] { s.buses().selectBus(std::nullopt); }), 0);
    EXPECT_EQ(notificationsDuring(s.operatorWindow().mixerPage, [&] { s.operatorWindow().showMixerPage(MixerPage::Mixer); }), 0);
    EXPECT_EQ(notificationsDuring(s.status().errorMessage, [&] { s.status().dismissError(); }), 0);
    // The counterpart to the silent cases: going from 0 to -6 dB must give exactly one
    // notification, which also shows that the counting works.
    EXPECT_EQ(notificationsDuring(s.master().masterVolumeDb, [&] { TestWrite::set(s.master().masterVolumeDb, -6.0f); }), 1);

    // The bus list, bus errors and now-playing notify on every write.
    auto bus = ControllerFixture::bus("Left", "sim:left");
    EXPECT_EQ(notificationsDuring(s.buses().outputBusConfigs, [&] {
                  TestWrite::set(s.buses().outputBusConfigs, {bus});
                  // Writes the same list again. A field that compared values would stop at 1 here,
                  // not reach 2.
                  TestWrite::set(s.buses().outputBusConfigs, {bus});
              }),
              2);
    // The errors are already empty, so this write changes nothing and must still be announced.
    EXPECT_EQ(notificationsDuring(s.processing().busErrors(), [&] { TestWrite::set(DspAppStateTestAccess::busErrors(s), {}); }), 1);
    EXPECT_EQ(notificationsDuring(s.nowPlayingFollower().nowPlaying, [&] { TestWrite::set(s.nowPlayingFollower().nowPlaying, std::nullopt); }), 1);

    // In-place changes always notify.
    EXPECT_EQ(notificationsDuring(s.master().isMasterMuted,
                                 [&] {
                                     // Flips false to true and back to false. The end value equals
                                     // the start value, but both changes count.
                                     TestWrite::mutate(s.master().isMasterMuted, [](bool& m) { m = !m; });
                                     TestWrite::mutate(s.master().isMasterMuted, [](bool& m) { m = !m; });
                                 }),
              2);
    EXPECT_FALSE(s.master().isMasterMuted.get());
    // The set is empty, so the erase removes nothing; one notification is still expected because
    // an in-place change is not compared with what was there before.
    EXPECT_EQ(notificationsDuring(s.stalls().stalledBuses, [&] { TestWrite::mutate(s.stalls().stalledBuses, [&](auto& set) { set.erase(bus.id); }); }), 1);
}

TEST(DspAppState, CallbacksDoNothingOnceTheControllerIsGone) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    int ran = 0;
    // One callback is due at once and the other after 500 ms, so the controller can be destroyed
    // between them.
    f.executor.post(DspAppStateTestAccess::whileAlive(s, [&] { ++ran; }));
    f.executor.postAfter(std::chrono::milliseconds(500), DspAppStateTestAccess::whileAlive(s, [&] { ++ran; }));
    f.executor.runPending();
    EXPECT_EQ(ran, 1);
    // From here on s refers to a destroyed object and must not be used. The counter is a local of
    // the test, so reading it stays valid.
    f.state.reset();
    // One second goes past the 500 ms mark, so the second callback does come due and the wrapper
    // has to hold it back.
    f.executor.advance(std::chrono::seconds(1));
    EXPECT_EQ(ran, 1);
}

TEST(DspAppState, StartUpMakesTheNeighboursAndABindingReplacesThem) {
    ControllerFixture f;
    DspAppState s(f.environment());
    ASSERT_NE(s.controlServer(), nullptr);
    EXPECT_NE(s.diagnosticSession(), nullptr);
    // A separate record for the replacement, so its calls can be told apart from those of the
    // first server, which go to f.serverCalls.
    auto later = std::make_shared<RecordingControlServer::Calls>();
    s.bindControlServer(std::make_unique<RecordingControlServer>(later));
    s.controlServer()->setRebuilding(true);
    EXPECT_EQ(later->rebuilding, std::vector<bool>{true});
    // Empty means the call went to the new server alone, and also that the first one was never
    // told of a rebuild before it was replaced.
    EXPECT_TRUE(f.serverCalls->rebuilding.empty());
    // Without an audio input there is no diagnostics session to make.
    ControllerEnvironment env = f.environment();
    // This factory may be null and merely leaves the session out, unlike the hardware, whose
    // absence makes the constructor throw.
    env.makeDiagnosticsSession = nullptr;
    DspAppState bare(env);
    EXPECT_EQ(bare.diagnosticSession(), nullptr);
}

TEST(DspAppState, EnvironmentMissingARequiredPieceIsRefused) {
    ControllerFixture f;
    auto env = f.environment();
    env.hardware = nullptr;
    // The braces matter: DspAppState(env); as a statement would declare a new variable called env
    // instead of building a controller from the existing one.
    EXPECT_THROW(DspAppState{env}, std::invalid_argument);
}
