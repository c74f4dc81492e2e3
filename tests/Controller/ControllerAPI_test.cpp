/*
 * Drives the controller through the interface groups that the control API uses, and compares the
 * results with the controller's own state. A table holds one check per interface requirement, and
 * a single test runs each row on a newly built rig. The tests after it go deeper where timing,
 * refresh order or lifetime matter: heartbeat expiry, limiter readings, the device list, stall
 * records and the unbinding when the controller is destroyed. Time and hardware are simulated, so
 * rendering happens when a test ticks the rig or advances its executor.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Controller/Api/NowPlayingFollower.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Controller/VolumeMonitor.hpp"
#include "Models/EQBand.hpp"
#include "ControllerTickRig.hpp"
#include "Network/LocalAPIGroups.hpp"
#include "Network/DiagnosticsSessionPort.hpp"
#include "Controller/ControlServerAdapter.hpp"
#include "Network/Documents/APIRouterView.hpp"
#include "Network/LocalAPIServer.hpp"
#include "Network/NowPlaying/MetadataReceiver.hpp"
#include "Platform/Desktop/NotificationCenter.hpp"
#include "support/FakeDiagnosticsSession.hpp"
#include "support/TestWrite.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// Buses A and B on their own devices; the controller is reached through its delegate interface.
struct Rig : TickRig {
    // Members initialise in the order declared, and that order matters: the devices exist before
    // the buses that name them, and the groups are taken from the finished controller.
    AudioObjectID a = addDevice("sim:a");
    AudioObjectID b = addDevice("sim:b");
    DspAppState& s = withBuses({bus("A", "sim:a"), bus("B", "sim:b")});
    LocalAPIGroups api = s.apiGroups();

    Rig() { DspAppStateTestAccess::resolveDeviceIDs(s); }

    // Starts playback and runs until levels have been published, so meters and limiters have
    // something to show. A failed ASSERT here returns from this helper alone; the calling check
    // carries on.
    void startPlaying() {
        play(0.5);
        s.processing().startProcessing();
        ASSERT_TRUE(s.status().isProcessing.get());
        ASSERT_TRUE(runUntilPublished());
        ticks(6);
    }
    // Looks for the file on disk, so a save or delete is confirmed independently of the profile
    // manager's own list.
    bool stored(const std::string& name) const {
        return std::filesystem::exists(profilesDirectory() / (name + ".json"));
    }
};

struct Requirement {
    // One-based position in the table; the test that walks the table checks it, so a row put in
    // the middle means renumbering those after it.
    int number;
    std::string name;
    std::function<void(Rig&)> check;
};

// Each requirement in the interface's order: a property reads the controller's
// current value, an operation shows its effect on the controller.
const std::vector<Requirement>& requirements() {
    // Built on the first call and then shared. The checks keep no state of their own, since
    // everything they change belongs to the rig passed in.
    static const std::vector<Requirement> table = {
        {1, "isProcessing",
         [](Rig& r) {
             // Read before starting as well, so a reading stuck at true would fail.
             EXPECT_FALSE(r.api.readings.status->processing().get());
             r.s.processing().startProcessing();
             EXPECT_TRUE(r.api.readings.status->processing().get());
         }},
        {2, "lastStopReason",
         [](Rig& r) {
             // Writes the controller's property directly, so the check concerns the reading alone
             // and not the events that would normally set it.
             TestWrite::set(r.s.processing().lastStopReason, "crash");
             EXPECT_EQ(r.api.readings.processing->stopReason().get(), "crash");
         }},
        {3, "resumedFromUnclean",
         [](Rig& r) {
             TestWrite::set(r.s.processing().resumedFromUnclean, true);
             EXPECT_TRUE(r.api.readings.processing->resumedUnclean().get());
         }},
        {4, "busRendering",
         [](Rig& r) {
             EXPECT_FALSE(r.api.readings.buses->busRendering(r.id("A")));
             r.startPlaying();
             EXPECT_TRUE(r.api.readings.buses->busRendering(r.id("A")));
             // An id that belongs to no bus reads as not rendering, even while others run.
             EXPECT_FALSE(r.api.readings.buses->busRendering(Uuid::random()));
         }},
        {5, "busLimiterGainReductionDb",
         [](Rig& r) {
             EXPECT_EQ(r.api.readings.buses->busLimiterGainReductionDb(r.id("A")), 0.0f);
             // Set before the start, so the limiter is already at this threshold when the output
             // begins.
             r.s.buses().updateBusLimiter(r.id("A"), true, -12.0f);
             r.startPlaying();
             // A peak of 0.5 is about -6 dBFS; bringing it down to the -12 dB threshold takes
             // about 6 dB. The tolerance leaves room for the limiter's settling.
             EXPECT_NEAR(r.api.readings.buses->busLimiterGainReductionDb(r.id("A")), 6.0f, 0.5f);
         }},
        {6, "isABComparing",
         [](Rig& r) {
             TestWrite::set(r.s.master().isABComparing, true);
             EXPECT_TRUE(r.api.readings.master->abComparing().get());
         }},
        {7, "masterVolumeDb",
         [](Rig& r) {
             r.s.master().setMasterVolume(-12.5f);
             // Exact comparison is fine here, because -12.5 has an exact binary representation.
             EXPECT_EQ(r.api.readings.master->masterLevel().get(), -12.5f);
         }},
        {8, "isMasterMuted",
         [](Rig& r) {
             TestWrite::set(r.s.master().isMasterMuted, true);
             EXPECT_TRUE(r.api.readings.master->masterMuted().get());
         }},
        {9, "keyboardVolumeStatus",
         [](Rig& r) {
             TestWrite::set(r.s.master().keyboardVolumeStatus, "Active — volume keys control Veltro DSP");
             EXPECT_EQ(r.api.readings.master->keyboardStatus().get(), "Active — volume keys control Veltro DSP");
         }},
        {10, "refreshKeyboardVolumeControl",
         [](Rig& r) {
             std::vector<std::string> published;
             r.s.volumeMonitor().onKeyboardStatusChanged = [&](const std::string& text) { published.push_back(text); };
             r.api.keyboardVolume->refreshKeyboardControl();
             // One refresh publishes the status text exactly once, whatever the text says.
             EXPECT_EQ(published.size(), 1u);
         }},
        {11, "outputBusConfigs",
         [](Rig& r) {
             r.s.buses().updateBusName(r.id("B"), "Sub");
             EXPECT_EQ(r.api.readings.buses->buses().get(), r.s.buses().outputBusConfigs.get());
             EXPECT_EQ(r.api.readings.buses->buses().get()[1].name, "Sub");
         }},
        {12, "peakLevels",
         [](Rig& r) {
             r.startPlaying();
             const auto& peaks = r.api.readings.meters->peaks();
             EXPECT_EQ(&peaks, &r.s.meters().peakLevels);  // the stored map, not a copy
             ASSERT_EQ(peaks.count(r.id("A")), 1u);
             // Well under the source's peak of 0.5: the point is that signal arrived, not its
             // exact level.
             EXPECT_GT(peaks.at(r.id("A")).first, 0.1f);
         }},
        {13, "spectrumSnapshot",
         [](Rig& r) {
             r.startPlaying();
             const SpectrumReadings snapshot = r.api.readings.meters->spectrumSnapshot();
             // No tick runs between the two reads, so the API's snapshot and the router's must
             // agree exactly.
             EXPECT_EQ(snapshot, r.s.router().spectrumReadings());
             EXPECT_FALSE(snapshot.master.empty());
             EXPECT_EQ(snapshot.buses.size(), 2u) << "both running buses";
         }},
        {14, "setMasterVolume",
         [](Rig& r) {
             r.api.master->setMasterVolume(-9.0f);
             EXPECT_EQ(r.s.master().masterVolumeDb.get(), -9.0f);
         }},
        {15, "toggleMasterMute",
         [](Rig& r) {
             r.api.master->toggleMasterMute();
             EXPECT_TRUE(r.s.master().isMasterMuted.get());
         }},
        {16, "updateBusVolume",
         [](Rig& r) {
             r.api.buses->updateBusVolume(r.id("A"), -3.0f);
             EXPECT_EQ(r.config("A").volumeDb, -3.0f);
         }},
        {17, "toggleBusMute",
         [](Rig& r) {
             r.api.buses->toggleBusMute(r.id("A"));
             EXPECT_TRUE(r.config("A").isMuted);
         }},
        {18, "updateBusSolo",
         [](Rig& r) {
             r.api.buses->updateBusSolo(r.id("A"), true);
             r.api.buses->updateBusSolo(r.id("B"), true);
             // Solo is exclusive: soloing B has taken it away from A.
             EXPECT_FALSE(r.config("A").isSoloed);
             EXPECT_TRUE(r.config("B").isSoloed);
         }},
        {19, "canUpdateBusEnabled",
         [](Rig& r) {
             // While stopped, a disabled bus may be switched freely. Because B is disabled when
             // processing starts, it gets no output, and then cannot be switched on while running.
             r.s.buses().updateBusEnabled(r.id("B"), false);
             EXPECT_TRUE(r.api.buses->canUpdateBusEnabled(r.id("B")));
             r.s.processing().startProcessing();
             EXPECT_TRUE(r.api.buses->canUpdateBusEnabled(r.id("A")));
             EXPECT_FALSE(r.api.buses->canUpdateBusEnabled(r.id("B")));  // no running output
         }},
        {20, "toggleBusSolo",
         [](Rig& r) {
             r.api.buses->toggleBusSolo(r.id("A"));
             EXPECT_TRUE(r.config("A").isSoloed);
         }},
        {21, "updateBusEnabled",
         [](Rig& r) {
             r.api.buses->updateBusEnabled(r.id("A"), false);
             EXPECT_FALSE(r.config("A").isEnabled);
         }},
        {22, "updateBusBands",
         [](Rig& r) {
             const EQBands bands{makeEQBand(EQBandType::Peaking, 1000.0f, 1.0f, -3.0f)};
             // The bands are stored as JSON text and compared as a string, so key order and number
             // format count: a change in either breaks this check.
             const std::string stored = R"([{"type":"peaking","freq":1000.0,"q":1.0,"gain":-3.0}])";
             EXPECT_TRUE(r.api.buses->updateBusBands(r.id("A"), bands));
             EXPECT_EQ(r.config("A").userBands, std::optional<std::string>(stored));
             // Above half the rate: the engine refuses it and the stored bands stay.
             EXPECT_FALSE(r.api.buses->updateBusBands(r.id("A"), {makeEQBand(EQBandType::Peaking, 30000.0f, 1.0f, 0.0f)}));
             EXPECT_EQ(r.config("A").userBands, std::optional<std::string>(stored));
         }},
        {23, "updateBusDelay",
         [](Rig& r) {
             r.api.buses->updateBusDelay(r.id("A"), 12.5);
             // The delay is optional in the configuration; comparing with an engaged optional also
             // proves that a value was stored.
             EXPECT_EQ(r.config("A").delayMs, std::optional<double>(12.5));
         }},
        {24, "updateBusCrossover",
         [](Rig& r) {
             CrossoverConfig lowPass;
             lowPass.type = CrossoverConfig::FilterType::lowPass;
             lowPass.frequency = 80.0f;
             lowPass.order = 4;
             r.api.buses->updateBusCrossover(r.id("A"), lowPass);
             EXPECT_EQ(r.config("A").crossover, std::optional<CrossoverConfig>(lowPass));
             // An empty optional removes the crossover and does not leave the earlier low-pass in
             // place.
             r.api.buses->updateBusCrossover(r.id("A"), std::nullopt);
             EXPECT_FALSE(r.config("A").crossover);
         }},
        {25, "updateBusName",
         [](Rig& r) {
             r.api.buses->updateBusName(r.id("A"), "Left");
             EXPECT_EQ(r.s.buses().outputBusConfigs.get()[0].name, "Left");
         }},
        {26, "updateBusChannelRouting",
         [](Rig& r) {
             r.api.buses->updateBusChannelRouting(r.id("A"), ChannelRouting::monoSum);
             EXPECT_EQ(r.config("A").channelRouting, ChannelRouting::monoSum);
         }},
        {27, "updateBusDeviceChannelOffset",
         [](Rig& r) {
             EXPECT_TRUE(r.api.buses->updateBusDeviceChannelOffset(r.id("A"), 0));
             EXPECT_FALSE(r.api.buses->updateBusDeviceChannelOffset(r.id("A"), 2));  // a stereo device has no second pair
             EXPECT_EQ(r.config("A").deviceChannelOffset, 0);
         }},
        {28, "updateBusDevice",
         [](Rig& r) {
             // B already uses this device; two buses may share one.
             EXPECT_TRUE(r.api.buses->updateBusDevice(r.id("A"), "sim:b"));
             EXPECT_EQ(r.config("A").deviceUID, "sim:b");
             EXPECT_FALSE(r.api.buses->updateBusDevice(r.id("A"), "sim:none"));
             // The refused change leaves the device chosen before it.
             EXPECT_EQ(r.config("A").deviceUID, "sim:b");
         }},
        {29, "updateBusPolarity",
         [](Rig& r) {
             r.api.buses->updateBusPolarity(r.id("A"), true);
             EXPECT_TRUE(r.config("A").polarityInverted);
         }},
        {30, "updateBusOutputCap",
         [](Rig& r) {
             r.api.buses->updateBusOutputCap(r.id("A"), -3.0f);
             EXPECT_EQ(r.config("A").outputCapDb, std::optional<float>(-3.0f));
             // As with the crossover, an empty optional means no cap, which differs from a cap of
             // 0 dB.
             r.api.buses->updateBusOutputCap(r.id("A"), std::nullopt);
             EXPECT_FALSE(r.config("A").outputCapDb);
         }},
        {31, "triggerPanic",
         [](Rig& r) {
             r.api.master->triggerPanic();
             EXPECT_TRUE(r.s.master().isPanicActive.get());
             // Panic also mutes the master, so both flags have to be set.
             EXPECT_TRUE(r.s.master().isMasterMuted.get());
         }},
        {32, "clearPanic",
         [](Rig& r) {
             r.s.master().triggerPanic();
             r.api.master->clearPanic();
             EXPECT_FALSE(r.s.master().isPanicActive.get());
             // Clearing lifts the mute along with the panic. The master was not muted before the
             // panic here.
             EXPECT_FALSE(r.s.master().isMasterMuted.get());
         }},
        {33, "startProcessing",
         [](Rig& r) {
             r.api.processing->startProcessing();
             EXPECT_TRUE(r.s.status().isProcessing.get());
             EXPECT_EQ(r.s.router().outputBuses().size(), 2u);
         }},
        {34, "stopProcessing",
         [](Rig& r) {
             r.s.processing().startProcessing();
             r.api.processing->stopProcessing(true);
             EXPECT_FALSE(r.s.status().isProcessing.get());
             // The reason has to land in two places: the lifecycle's record and the property that
             // the API reads.
             EXPECT_EQ(DspAppStateTestAccess::processingLifecycle(r.s).record().reason, "user");
             EXPECT_EQ(r.s.processing().lastStopReason.get(), "user");
         }},
        {35, "toggleABCompare",
         [](Rig& r) {
             EXPECT_TRUE(r.api.master->toggleABCompare());
             EXPECT_TRUE(r.s.master().isABComparing.get());
         }},
        {36, "addBusByDeviceUID",
         [](Rig& r) {
             const auto added = r.api.buses->addBusByDeviceUID("sim:b");
             ASSERT_TRUE(added);
             EXPECT_EQ(r.s.buses().outputBusConfigs.get().size(), 3u);
             // The new bus goes to the end of the list, and the returned id is the one stored
             // there.
             EXPECT_EQ(r.s.buses().outputBusConfigs.get().back().id, *added);
         }},
        {37, "removeBus",
         [](Rig& r) {
             // Looked up first and kept, since the name can no longer be resolved once the bus is
             // gone.
             const Uuid a = r.id("A");
             r.api.buses->removeBus(a);
             ASSERT_EQ(r.s.buses().outputBusConfigs.get().size(), 1u);
             EXPECT_EQ(r.s.buses().outputBusConfigs.get()[0].name, "B");
         }},
        {38, "availableOutputDevices",
         [](Rig& r) {
             // Refreshed explicitly, because the list holds what the last refresh found.
             r.s.deviceManager().refresh();
             EXPECT_EQ(r.api.buses->availableOutputDevices(), r.s.deviceManager().devices());
             EXPECT_FALSE(r.api.buses->availableOutputDevices().empty());
         }},
        {39, "refreshDevices",
         [](Rig& r) {
             // Replaces the handler with an empty one, so the refresh updates the list without
             // setting off the controller's reaction to it.
             r.s.deviceManager().onDevicesChanged = [] {};
             r.s.deviceManager().refresh();
             const auto before = r.s.deviceManager().devices().size();
             r.addDevice("sim:new");
             r.api.buses->refreshDevices();
             // Relative to the earlier count, so the check does not depend on how many devices the
             // rig brings along.
             EXPECT_EQ(r.s.deviceManager().devices().size(), before + 1);
         }},
        {40, "availableProfiles",
         [](Rig& r) {
             EXPECT_TRUE(r.api.profiles->availableProfiles().empty());
             // Saved through the manager and not through the API, so the listing has to reflect
             // the store itself.
             ASSERT_TRUE(r.s.profileManager().save(Profile("Desk")));
             EXPECT_EQ(r.api.profiles->availableProfiles(), std::vector<std::string>{"Desk"});
         }},
        {41, "activeProfileName",
         [](Rig& r) {
             TestWrite::set(r.s.profiles().activeProfileName, "Desk");
             EXPECT_EQ(r.api.readings.profiles->activeProfile().get(), std::optional<std::string>("Desk"));
         }},
        {42, "saveProfile",
         [](Rig& r) {
             EXPECT_TRUE(r.api.profiles->saveProfile("Desk"));
             EXPECT_TRUE(r.stored("Desk"));
             // Saving also makes the profile the active one.
             EXPECT_EQ(r.s.profiles().activeProfileName.get(), std::optional<std::string>("Desk"));
             r.failProfileWrites = true;
             // A failed write has to leave no trace: false is returned, no file exists and the
             // active name is still the one saved before.
             EXPECT_FALSE(r.api.profiles->saveProfile("Couch"));
             EXPECT_FALSE(r.stored("Couch"));
             EXPECT_EQ(r.s.profiles().activeProfileName.get(), std::optional<std::string>("Desk"));
         }},
        {43, "loadProfile",
         [](Rig& r) {
             r.s.profiles().saveProfile("Desk");
             // Makes the current state differ from the saved one: one bus remains, and loading has
             // to bring back two.
             r.s.buses().removeBus(r.id("B"));
             std::string why;
             EXPECT_TRUE(r.api.profiles->loadProfile("Desk", &why));
             EXPECT_EQ(r.s.buses().outputBusConfigs.get().size(), 2u);
         }},
        {44, "deleteProfile",
         [](Rig& r) {
             r.s.profiles().saveProfile("Desk");
             r.api.profiles->deleteProfile("Desk");
             EXPECT_FALSE(r.stored("Desk"));
             // The save made this profile active, so deleting it has to clear the active name too.
             EXPECT_FALSE(r.s.profiles().activeProfileName.get());
         }},
        {45, "renameProfile",
         [](Rig& r) {
             r.s.profiles().saveProfile("Desk");
             EXPECT_TRUE(r.api.profiles->renameProfile("Desk", "Studio"));
             EXPECT_TRUE(r.stored("Studio"));
             // The active name follows the rename; otherwise it would point to a profile that no
             // longer exists.
             EXPECT_EQ(r.s.profiles().activeProfileName.get(), std::optional<std::string>("Studio"));
             // The first rename used up the old name, so there is nothing left to rename.
             EXPECT_FALSE(r.api.profiles->renameProfile("Desk", "Other"));
         }},
        {46, "duplicateProfile",
         [](Rig& r) {
             r.s.profiles().saveProfile("Desk");
             EXPECT_EQ(r.api.profiles->duplicateProfile("Desk"), std::optional<std::string>("Desk copy"));
             // The plain " copy" name is taken by now, so a number starting at 2 is added.
             EXPECT_EQ(r.api.profiles->duplicateProfile("Desk"), std::optional<std::string>("Desk copy 2"));
             EXPECT_TRUE(r.stored("Desk copy 2"));
             // A source that does not exist gives an empty result and no name.
             EXPECT_FALSE(r.api.profiles->duplicateProfile("Missing"));
         }},
        {47, "showOperatorWindow",
         [](Rig& r) {
             EXPECT_FALSE(r.api.window->showWindow()) << "no presenter, no window";
             int windows = 0;
             // The factory counts the windows it creates, which lets the check tell one window
             // from several.
             r.s.operatorWindow().setOperatorWindowFactory(std::make_unique<CountingWindowFactory>(windows));
             EXPECT_TRUE(r.api.window->showWindow());
             EXPECT_EQ(windows, 1);
             EXPECT_TRUE(r.s.operatorWindow().window.get());
         }},
        {48, "didReceiveNowPlayingMetadata",
         [](Rig& r) {
             NowPlayingMetadata record;
             record.title = "So What";
             r.api.nowPlaying->didReceiveNowPlayingMetadata(record);
             // Compares the whole record, so fields left unset must arrive unset as well.
             EXPECT_EQ(r.s.nowPlayingFollower().nowPlaying.get(), std::optional<NowPlayingMetadata>(record));
         }},
    };
    return table;
}

TEST(ControllerAPI, EveryRequirementOfTheDelegateReachesTheController) {
    // Guards against a row being lost or added without notice; a new requirement means raising
    // this number.
    ASSERT_EQ(requirements().size(), 48u);
    for (std::size_t i = 0; i < requirements().size(); ++i) {
        const Requirement& requirement = requirements()[i];
        ASSERT_EQ(requirement.number, static_cast<int>(i) + 1);
        SCOPED_TRACE(std::to_string(requirement.number) + " " + requirement.name);
        // A new rig for each row, so no row depends on what an earlier one started, stored or made
        // fail.
        Rig rig;
        requirement.check(rig);
    }
}

TEST(ControllerAPI, TheReceiverDelegateIsTheSameOperation) {
    Rig r;
    // Binding to the receiver's delegate type compiles only because the group's interface derives
    // from it, so the metadata receiver and the API call one and the same function.
    MetadataReceiverDelegate& receiver = *r.s.apiGroups().nowPlaying;
    NowPlayingMetadata record;
    record.genre = "Jazz";
    receiver.didReceiveNowPlayingMetadata(record);
    EXPECT_EQ(r.s.nowPlayingFollower().nowPlaying.get(), std::optional<NowPlayingMetadata>(record));
}

TEST(ControllerAPI, BusRenderingFollowsTheOutputHeartbeat) {
    Rig r;
    // Disabled before the start, so B has a configuration but gets no output at all.
    r.s.buses().updateBusEnabled(r.id("B"), false);
    EXPECT_FALSE(r.api.readings.buses->busRendering(r.id("A")));  // configured, not running

    r.play(0.5);
    r.s.processing().startProcessing();
    ASSERT_TRUE(r.s.status().isProcessing.get());
    ASSERT_TRUE(r.output("A"));
    // Running, but nothing rendered yet.
    EXPECT_FALSE(r.api.readings.buses->busRendering(r.id("A")));
    EXPECT_FALSE(r.api.readings.buses->busRendering(r.id("B")));  // disabled: no output

    // Lets the output render its first blocks; being started is not enough to count as rendering.
    r.ticks(4);
    EXPECT_TRUE(r.api.readings.buses->busRendering(r.id("A")));
    r.ticks(20);
    EXPECT_TRUE(r.api.readings.buses->busRendering(r.id("A")));

    r.hardware.stall(r.a);
    // With the device stalled no new heartbeat arrives. The reading survives 450 ms and is gone at
    // 550 ms in total, so the limit lies between the two and a short hiccup does not flip it.
    r.executor.advance(std::chrono::milliseconds(450));
    EXPECT_TRUE(r.api.readings.buses->busRendering(r.id("A")));
    r.executor.advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(r.api.readings.buses->busRendering(r.id("A")));
}

TEST(ControllerAPI, LimiterGainReductionIsTheRunningLimitersReading) {
    Rig r;
    r.s.buses().updateBusLimiter(r.id("A"), true, -12.0f);
    // A limiter that is enabled but not running reports no reduction.
    EXPECT_EQ(r.api.readings.buses->busLimiterGainReductionDb(r.id("A")), 0.0f);
    r.startPlaying();
    // Taken from the output itself. No tick follows before the API is asked, so the two values can
    // be compared exactly.
    const float reading = r.output("A")->limiterGainReductionDb();
    EXPECT_GT(reading, 5.0f);  // a sine at -6 dBFS under a -12 dB threshold
    EXPECT_EQ(r.api.readings.buses->busLimiterGainReductionDb(r.id("A")), reading);
    EXPECT_EQ(r.api.readings.buses->busLimiterGainReductionDb(Uuid::random()), 0.0f);
}

TEST(ControllerAPI, AddBusByDeviceUIDRefreshesFirstAndMayRepeat) {
    Rig r;
    r.s.deviceManager().onDevicesChanged = [] {};  // the device-list handling stays out
    r.s.deviceManager().refresh();
    // Copied by value, so later changes to the live list cannot alter what it is compared with.
    const auto before = r.s.buses().outputBusConfigs.get();

    EXPECT_FALSE(r.api.buses->addBusByDeviceUID("sim:none"));
    EXPECT_FALSE(r.api.buses->addBusByDeviceUID("SIM:A"));  // exact UID only
    // Both refusals have to leave the list as it was, with no half-made bus at its end.
    EXPECT_EQ(r.s.buses().outputBusConfigs.get(), before);

    r.addDevice("sim:late");  // not listed until a refresh
    const auto first = r.api.buses->addBusByDeviceUID("sim:late");
    ASSERT_TRUE(first);
    EXPECT_EQ(r.s.buses().outputBusConfigs.get().back().id, *first);
    EXPECT_EQ(r.s.buses().outputBusConfigs.get().back().deviceUID, "sim:late");
    const auto second = r.api.buses->addBusByDeviceUID("sim:late");
    ASSERT_TRUE(second);
    // The same device gives a second bus with an id of its own; adding does not look for an
    // existing bus on that device.
    EXPECT_NE(*second, *first);
    EXPECT_EQ(r.s.buses().outputBusConfigs.get().back().id, *second);
    EXPECT_EQ(r.s.buses().outputBusConfigs.get().size(), before.size() + 2);
}

TEST(ControllerAPI, TheDeviceListIsTheLastRefreshed) {
    Rig r;
    int handled = 0;
    r.s.deviceManager().onDevicesChanged = [&] { ++handled; };
    r.s.deviceManager().refresh();
    // Asks the API again on each call, so the answer reflects the list at that moment.
    const auto listed = [&](const std::string& uid) {
        for (const auto& device : r.api.buses->availableOutputDevices())
            if (device.uid == uid) return true;
        return false;
    };
    const auto busesBefore = r.s.buses().outputBusConfigs.get();

    r.addDevice("sim:late");
    // Gives queued work its chance to run, so the device's absence is not just a matter of pending
    // tasks.
    r.executor.runPending();
    EXPECT_FALSE(listed("sim:late"));
    r.api.buses->refreshDevices();
    EXPECT_TRUE(listed("sim:late"));
    // Only the list: no device-list handling, no bus changes.
    EXPECT_TRUE(r.serverCalls->rebuilding.empty());
    // A device that appears does not change the configured buses.
    EXPECT_EQ(r.s.buses().outputBusConfigs.get(), busesBefore);
}

// A diagnostics session as the control API sees it.
TEST(ControllerAPI, TheControllerOnlyAccessShowsTheRouterStallsAndABoundSessionPort) {
    Rig r;
    // Taken once, before anything runs. The later expectations use this same copy, so it must
    // reach through to live state and not hold values from this moment.
    const APIReadings access = r.s.apiGroups().readings;
    EXPECT_EQ(access.diagnostics->diagnosticsSession(), r.s.diagnosticSession());  // the session start-up bound
    ASSERT_TRUE(access.meters->engine());
    // The engine can be reached while stopped; it just has no running buses.
    EXPECT_TRUE(access.meters->engine()->runningBuses().empty());

    r.startPlaying();
    ASSERT_EQ(access.meters->engine()->runningBuses().size(), 2u);
    // Running buses come in the order of the configuration, so A is first.
    EXPECT_EQ(access.meters->engine()->runningBuses()[0].id, r.id("A"));
    // Stalls are written directly for B, with no real stall needed; the access has to show exactly
    // this set.
    TestWrite::set(r.s.stalls().stalledBuses, {r.id("B")});
    const StallRecovery recovered{std::chrono::sys_days{std::chrono::year{2027} / 1 / 15} + std::chrono::hours{8},
                                  "recovered"};
    TestWrite::set(r.s.stalls().lastStallRecovery, {{r.id("B"), recovered}});
    EXPECT_EQ(access.stalls->stalled().get(), std::set<Uuid>{r.id("B")});
    const auto records = access.stalls->recoveries().get();
    ASSERT_EQ(records.count(r.id("B")), 1u);
    EXPECT_EQ(records.at(r.id("B")), recovered);

    auto session = std::make_unique<FakeDiagnosticsSession>();
    // The raw pointer is kept because the move below empties the unique pointer.
    DiagnosticsSessionPort* port = session.get();
    r.s.bindDiagnosticSession(std::move(session));
    // The access from before the binding already shows the new session, so it asks the controller
    // each time and does not keep the old pointer.
    EXPECT_EQ(access.diagnostics->diagnosticsSession(), port);
}

TEST(ControllerAPI, TheControllerGoingAwayClearsItselfAsTheirDelegate) {
    Rig r;
    LocalAPIServer::Settings settings;
    settings.port = 0;
    // The test holds its own handles to the server and, further down, the receiver, so both can
    // still be inspected after the controller is gone.
    auto server = LocalAPIServer::create(r.s.apiGroups(), r.executor, r.clock, settings);
    r.s.bindControlServer(std::make_unique<ControlServerAdapter>(server));
    EXPECT_EQ(server->groups().readings.buses, r.s.apiGroups().readings.buses);
    EXPECT_TRUE(server->groups().bound());
    InProcessNotificationCenter center;
    auto receiver = MetadataReceiver::create(center, r.executor, r.clock);
    r.s.nowPlayingFollower().bindMetadataReceiver(receiver);
    EXPECT_EQ(receiver->delegate(), r.s.apiGroups().nowPlaying);
    // Destroys the controller. From here on the rig's references into it, s and api, must not be
    // used.
    r.state.reset();
    // The server outlives the controller, so its groups have to be unbound; otherwise a later
    // request would follow pointers into a destroyed object. The same holds for the receiver's
    // delegate.
    EXPECT_FALSE(server->groups().bound());
    EXPECT_FALSE(server->groups().readings.bound());
    EXPECT_EQ(receiver->delegate(), nullptr);
}

}  // namespace
