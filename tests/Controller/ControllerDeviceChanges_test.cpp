/*
 * Drives a controller on simulated hardware through devices vanishing and returning, and checks
 * what gets rebuilt and what the user is told. A test starts processing, alters the simulated
 * hardware, then calls the device-list handler directly and reads the result back from the router,
 * banner, stop reason, logs and recorded server calls. Time moves only when a test ticks the rig
 * or advances its executor, so delayed work such as clearing a banner or finishing a recovery can
 * be pinned to an exact tick. Assertions placed between the handler call and the next tick
 * therefore see the state the handler itself left.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "ControllerTickRig.hpp"
#include "Models/PlaybackState.hpp"
#include "Network/Documents/ReadDocuments.hpp"
#include "support/TestWrite.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// Two playing buses, A on "sim:a" and B on "sim:b".
struct TwoBuses : TickRig {
    AudioObjectID a = addDevice("sim:a");
    AudioObjectID b = addDevice("sim:b");
    // Members initialise in declaration order, so both devices exist before the buses that name
    // their UIDs are configured. Moving this above them would configure the buses against absent
    // devices.
    DspAppState& s = withBuses({bus("A", "sim:a"), bus("B", "sim:b")});

    // Runs the handler synchronously. Tests finish their hardware changes first, so several of
    // them, such as two unplugs, reach the controller as one change.
    void changed() { DspAppStateTestAccess::handleDeviceListChanged(s); }
    // Reads the router rather than the configuration, so a configured bus whose device is missing
    // does not appear. The names keep the router's order, and comparisons against a vector check
    // that order too.
    std::vector<std::string> playing() const {
        std::vector<std::string> names;
        for (const auto& output : s.router().outputBuses()) names.push_back(output->config().name);
        return names;
    }
    // The set holds bus ids, not device ids, so a loss stays tied to its bus even if the device
    // comes back under another id.
    const std::set<Uuid>& losses() { return DspAppStateTestAccess::unrecoveredDeviceLosses(s).get(); }
};

}  // namespace

TEST(ControllerDeviceChanges, ALostDeviceRebuildsWithTheRestAndItsReturnRebuildsWithBoth) {
    TwoBuses f;
    f.s.processing().startProcessing();
    ASSERT_EQ(f.playing(), (std::vector<std::string>{"A", "B"}));
    f.ticks(10);
    const std::string reasonBefore = f.s.processing().lastStopReason.get();
    ASSERT_NE(reasonBefore, "deviceLoss");
    const int inputRefreshes = *f.inputDeviceRefreshes;
    // Starting may already have recorded calls; emptying the list makes the later comparison cover
    // this one change only.
    f.serverCalls->order.clear();
    std::vector<std::string> orderAtBanner;
    // Copies the call order at the moment the banner changes. Finding only "rebuilding" there
    // proves the banner is set after the flag is raised but before the refresh, which the final
    // order alone could not show.
    auto connection = f.s.processing().deviceChangeBanner.changed.connect([&](const auto&) { orderAtBanner = f.serverCalls->order; });

    f.hardware.unplug(f.b);
    f.changed();
    EXPECT_EQ(f.playing(), (std::vector<std::string>{"A"}));
    EXPECT_EQ(f.s.processing().deviceChangeBanner.get(), std::string("Reconnected A • Waiting for B"));
    EXPECT_EQ(f.losses(), std::set<Uuid>{f.id("B")});
    EXPECT_EQ(DspAppStateTestAccess::processingLifecycle(f.s).record().reason, "deviceLoss");
    EXPECT_EQ(f.s.processing().lastStopReason.get(), "deviceLoss");
    // Zero is the id of a bus whose device could not be resolved. It is not an error: the bus
    // waits, so the error list stays empty.
    EXPECT_EQ(f.config("B").deviceID, 0u);
    EXPECT_TRUE(f.s.processing().busErrors().get().empty());
    // The rebuild empties the rendering set, even for A, which is playing again. Buses re-enter it
    // only as later ticks run, hence the ticks before the next check.
    EXPECT_TRUE(f.s.meters().renderingBuses.empty());
    EXPECT_EQ(*f.inputDeviceRefreshes, inputRefreshes + 1);
    EXPECT_EQ(f.controllerLog(LogLevel::Notice, "reconnected A").size(), 1u);
    EXPECT_EQ(f.controllerLog(LogLevel::Notice, "lastStopReason=deviceLoss resumedFromUnclean=false").size(), 1u);
    // The snapshot cache is flagged first and refreshed before the flag drops.
    EXPECT_EQ(orderAtBanner, std::vector<std::string>{"rebuilding"});
    EXPECT_EQ(f.serverCalls->order, (std::vector<std::string>{"rebuilding", "refresh", "rebuilt"}));

    f.ticks(10);
    EXPECT_EQ(f.s.meters().renderingBuses, std::set<Uuid>{f.id("A")});
    f.hardware.replug(f.b);
    f.changed();
    EXPECT_EQ(f.playing(), (std::vector<std::string>{"A", "B"}));
    // Only non-zero is required, because the returned device need not have its former id.
    EXPECT_NE(f.config("B").deviceID, 0u);
    EXPECT_EQ(f.s.processing().deviceChangeBanner.get(), std::string("Reconnected A, B"));
    EXPECT_TRUE(f.losses().empty());
    // The loss reason lasts only while a loss is unrecovered; once B is back, the reason from
    // before the unplug is restored.
    EXPECT_EQ(f.s.processing().lastStopReason.get(), reasonBefore);
    f.ticks(10);
    EXPECT_EQ(f.s.meters().renderingBuses.size(), 2u);
}

TEST(ControllerDeviceChanges, AChangeTouchingNoBusOrMadeWhileStoppedOnlyReResolves) {
    {
        SCOPED_TRACE("a device no bus uses appears");
        TwoBuses f;
        f.s.processing().startProcessing();
        f.serverCalls->order.clear();
        // A copy, so it can be compared with the router's list after the change. Its elements are
        // pointer-like, so equality means the very same outputs, where equal names would also pass
        // after a rebuild.
        const auto before = f.s.router().outputBuses();
        f.addDevice("sim:c");
        f.changed();
        EXPECT_EQ(f.s.router().outputBuses(), before) << "nothing rebuilt";
        EXPECT_FALSE(f.s.processing().deviceChangeBanner.get().has_value());
        EXPECT_TRUE(f.controllerLog(LogLevel::Notice, "reconnected").empty());
        EXPECT_EQ(*f.inputDeviceRefreshes, 1);
        // The flag, refresh and unflag sequence runs for every handled change, even when no output
        // is rebuilt.
        EXPECT_EQ(f.serverCalls->order, (std::vector<std::string>{"rebuilding", "refresh", "rebuilt"}));
    }
    {
        SCOPED_TRACE("while stopped");
        TwoBuses f;
        f.s.processing().startProcessing();
        f.s.processing().stopProcessing(true);
        const std::string reason = f.s.processing().lastStopReason.get();
        f.hardware.unplug(f.b);
        f.changed();
        EXPECT_EQ(f.config("B").deviceID, 0u) << "re-resolved";
        EXPECT_NE(f.config("A").deviceID, 0u);
        EXPECT_FALSE(f.s.router().isRunning());
        EXPECT_FALSE(f.s.processing().deviceChangeBanner.get().has_value());
        // A device missing while stopped is not recorded as a loss, so nothing is left to recover
        // and the stop reason stays as it was.
        EXPECT_TRUE(f.losses().empty());
        EXPECT_EQ(f.s.processing().lastStopReason.get(), reason);
        EXPECT_EQ(*f.inputDeviceRefreshes, 1);
    }
}

TEST(ControllerDeviceChanges, EachBannerIsClearedEightSecondsAfterItWasSetUnlessANewerTextReplacedIt) {
    {
        SCOPED_TRACE("different texts");
        TwoBuses f;
        f.s.processing().startProcessing();
        f.hardware.unplug(f.b);
        f.changed();
        const std::string first = "Reconnected A • Waiting for B";
        EXPECT_EQ(f.s.processing().deviceChangeBanner.get(), first);
        // A tick is 50 ms, so 8 s is 160 ticks. The first clearing falls due at 60 + 100 ticks,
        // when the second banner is 100 ticks old; it finds a different text and leaves it. The
        // second banner then goes at its own 100 + 59 + 1.
        f.ticks(60);
        f.hardware.replug(f.b);
        f.changed();
        EXPECT_EQ(f.s.processing().deviceChangeBanner.get(), std::string("Reconnected A, B"));
        f.ticks(100);  // the first one's clearing is due
        EXPECT_EQ(f.s.processing().deviceChangeBanner.get(), std::string("Reconnected A, B"));
        f.ticks(59);  // 7.95 s after the second
        EXPECT_EQ(f.s.processing().deviceChangeBanner.get(), std::string("Reconnected A, B"));
        f.ticks(1);
        EXPECT_FALSE(f.s.processing().deviceChangeBanner.get().has_value());
    }
    {
        SCOPED_TRACE("the same text again");
        TwoBuses f;
        f.s.processing().startProcessing();
        f.hardware.unplug(f.b);
        f.changed();
        f.ticks(30);
        // The replug hands back the device's current id, which the next unplug must use.
        const AudioObjectID back = f.hardware.replug(f.b);
        f.changed();
        f.ticks(30);
        f.hardware.unplug(back);
        f.changed();
        EXPECT_EQ(f.s.processing().deviceChangeBanner.get(), std::string("Reconnected A • Waiting for B"));
        // The first banner was set 30 + 30 + 99 = 159 ticks ago. On the next tick its clearing
        // compares texts, not which banner set them, so it also removes the identical third
        // banner, which is only 100 ticks (5 s) old.
        f.ticks(99);  // 7.95 s after the first
        EXPECT_TRUE(f.s.processing().deviceChangeBanner.get().has_value());
        f.ticks(1);
        EXPECT_FALSE(f.s.processing().deviceChangeBanner.get().has_value()) << "the first clearing finds its own text";
    }
    {
        SCOPED_TRACE("a clearing due after the controller is gone does nothing");
        TwoBuses f;
        f.s.processing().startProcessing();
        f.hardware.unplug(f.b);
        f.changed();
        // Destroys the controller while a clearing is still pending, so the reference s must not
        // be used from here on. Advancing 9 s passes the 8 s deadline; the check is simply that
        // the late callback runs without touching the destroyed state.
        f.state.reset();
        f.executor.advance(std::chrono::seconds(9));
    }
}

TEST(ControllerDeviceChanges, NoBannerTextIsLeftOutAndAnEmptyTextIsStillSet) {
    TickRig f;
    const AudioObjectID a = f.addDevice("sim:a");
    f.addDevice("sim:b");
    // Gives three different outcomes: A starts, B's device exists but refuses to start, and C's
    // device was never added. Only A reaches the router.
    f.hardware.injectFault(SimulatedFault::StartDevice, audiostatus::kUnsupported, f.hardware.deviceWithUID("sim:b").value());
    DspAppState& s = f.withBuses({TickRig::bus("A", "sim:a"), TickRig::bus("B", "sim:b"), TickRig::bus("C", "sim:c")});
    s.processing().startProcessing();
    ASSERT_EQ(s.router().outputBuses().size(), 1u);
    f.hardware.unplug(a);
    DspAppStateTestAccess::handleDeviceListChanged(s);
    // With A unplugged nothing reconnects, so that part is omitted and the text begins with the
    // waiting buses. B counts as a failure rather than as waiting, because its device is present.
    EXPECT_EQ(s.processing().deviceChangeBanner.get(), std::string("Waiting for A, C • Some outputs failed to restart"));
    EXPECT_EQ(s.processing().busErrors().get().size(), 1u);

    f.hardware.clearFaults();
    // No device has come or gone since the last call, yet B is tried again and now starts, which
    // also removes its error.
    DspAppStateTestAccess::handleDeviceListChanged(s);
    EXPECT_EQ(s.processing().deviceChangeBanner.get(), std::string("Reconnected B • Waiting for A, C"));
    EXPECT_TRUE(s.processing().busErrors().get().empty());

    f.hardware.unplug(f.hardware.deviceWithUID("sim:b").value());
    // Disabled buses are neither reconnected, waited for nor failed, so the banner has no parts
    // left. The value is still set: an optional without a value would not compare equal to a
    // string.
    TestWrite::mutate(s.buses().outputBusConfigs, [](auto& list) {
        for (auto& c : list) c.isEnabled = false;
    });
    DspAppStateTestAccess::handleDeviceListChanged(s);
    EXPECT_TRUE(s.router().outputBuses().empty());
    EXPECT_EQ(s.processing().deviceChangeBanner.get(), std::string(""));
}

TEST(ControllerDeviceChanges, AChangeDuringARateRecoveryIsHandledOnTheFirstTickAfterItCompletes) {
    TwoBuses f;
    f.s.processing().startProcessing();
    f.ticks(10);
    f.hardware.stall(f.a);
    ASSERT_TRUE(f.tickUntil([&] { return f.result("A") == "in progress"; }, 4.0));

    f.hardware.unplug(f.b);
    f.changed();
    EXPECT_NE(f.config("B").deviceID, 0u) << "not even re-resolved";
    EXPECT_EQ(f.playing(), (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(f.s.processing().deviceChangeBanner.get().has_value());
    // The flag is raised and dropped again even though the change itself is put off.
    EXPECT_EQ(f.serverCalls->rebuilding, (std::vector<bool>{true, false}));

    while (!DspAppStateTestAccess::rateRecoveries(f.s).empty()) {
        f.tick();
        // Checked only while the recovery is still pending, since the tick that ends it may
        // already set the banner.
        if (!DspAppStateTestAccess::rateRecoveries(f.s).empty()) {
            EXPECT_FALSE(f.s.processing().deviceChangeBanner.get().has_value());
        }
    }
    // The tick that completed the recovery also handled the change.
    EXPECT_EQ(f.result("A"), "rate restored; awaiting IO");
    EXPECT_EQ(f.playing(), (std::vector<std::string>{"A"}));
    EXPECT_EQ(f.s.processing().deviceChangeBanner.get(), std::string("Reconnected A • Waiting for B"));
    EXPECT_EQ(f.losses(), std::set<Uuid>{f.id("B")});
    // Three more seconds of ticks must add no entries, which shows that the postponed change is
    // dropped once it has been handled.
    const auto rebuilds = f.serverCalls->rebuilding.size();
    f.ticks(60);
    EXPECT_EQ(f.serverCalls->rebuilding.size(), rebuilds) << "handled once";
    EXPECT_TRUE(f.s.stalls().stalledBuses.get().empty());
}

// The audio server going away takes every device with it and the list cannot be read: the status
// every window and the documents read says processing waits for it, the whole time it is gone,
// and playing again once it is back.
TEST(ControllerDeviceChanges, AGoneAudioServerIsSaidTheWholeTimeUntilItReturns) {
    TwoBuses f;
    f.s.processing().startProcessing();
    f.ticks(10);
    // Builds a fresh document on each call, so every check compares the current readings and not
    // an earlier snapshot.
    const auto document = [&] { return ReadDocuments::build(ReadDocuments::gather(f.s.apiGroups().readings)).status; };
    EXPECT_EQ(f.s.status().playbackState.get(), (PlaybackState{PlaybackState::Kind::playing, ""}));
    // The state holds an empty reason while playing, and the document turns that into null.
    EXPECT_EQ(document()["playback"], (nlohmann::json{{"state", "playing"}, {"reason", nullptr}}));

    // Set before the handler runs, so the controller meets an unreadable list rather than one that
    // is merely empty.
    f.hardware.injectFault(SimulatedFault::DeviceList, audiostatus::kIO);
    f.hardware.unplug(f.a);
    f.hardware.unplug(f.b);
    f.changed();
    // Twenty rounds of 20 ticks cover 20 s with no further change reported, so the waiting status
    // must hold by itself. Processing stays true throughout: waiting is not the same as stopped.
    for (int second = 0; second < 20; ++second) {
        SCOPED_TRACE(second);
        const PlaybackState& playback = f.s.status().playbackState.get();
        EXPECT_EQ(playback.kind, PlaybackState::Kind::waiting);
        EXPECT_NE(playback.reason.find("PipeWire"), std::string::npos) << playback.reason;
        const nlohmann::json status = document();
        EXPECT_EQ(status["processing"], true);
        EXPECT_EQ(status["playback"]["state"], "waiting");
        EXPECT_EQ(status["playback"]["reason"], playback.reason);
        f.ticks(20);
    }

    // The list must be readable again before the handler runs, or the returned devices could not
    // be found.
    f.hardware.clearFaults();
    f.a = f.hardware.replug(f.a);
    f.b = f.hardware.replug(f.b);
    f.changed();
    EXPECT_EQ(f.playing(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(f.s.status().playbackState.get(), (PlaybackState{PlaybackState::Kind::playing, ""}));
    EXPECT_EQ(document()["playback"]["state"], "playing");
}
