/*
 * Runs starts and stops of audio processing on simulated devices and checks what the controller
 * reports, records and plays. A test places buses on the rig's devices, prepares a fault, a
 * setting or earlier state, then starts or stops and reads the status, error text, bus errors and
 * lifecycle record. TestWrite sets published values directly, and DspAppStateTestAccess reaches
 * the controller's inner state. The later tests also run simulated time to measure level and
 * delay, or build a second controller on the same settings file to find an interrupted run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Launch/LaunchSequence.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Controller/VolumeMonitor.hpp"
#include "ControllerTestFixture.hpp"
#include "Controller/KeyboardVolumeStatus.hpp"
#include "Models/UserPreferences.hpp"
#include "support/TestWrite.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// A controller with buses on devices "sim:a", "sim:b", "sim:c".
struct ProcessingRig : ControllerFixture {
    // The IDs serve for injecting faults and recording; the buses refer to the same devices by
    // their text UIDs.
    AudioObjectID a = addDevice("sim:a");
    AudioObjectID b = addDevice("sim:b");
    AudioObjectID c = addDevice("sim:c");

    // The list is written once the controller exists and does not pass through the bus editor, so
    // a test can begin with buses whose device is absent or disabled.
    DspAppState& withBuses(std::vector<OutputBusConfig> buses) {
        DspAppState& s = makeController();
        TestWrite::set(s.buses().outputBusConfigs, std::move(buses));
        return s;
    }
    DspAppState& withThreeBuses() { return withBuses({bus("A", "sim:a"), bus("B", "sim:b"), bus("C", "sim:c")}); }
};

// Samples are interleaved, so a frame number is multiplied by the channel count: frame 100 of a
// stereo recording begins at sample 200. A start at or past the end gives 0.
float peak(const SimulatedRecording& r, std::size_t fromFrame) {
    float p = 0.0f;
    for (std::size_t i = fromFrame * r.channels; i < r.samples.size(); ++i) p = std::max(p, std::fabs(r.samples[i]));
    return p;
}

}  // namespace

TEST(ControllerProcessing, StartIsRefusedInReviewModeWhileRunningAndDuringARateRecovery) {
    {
        ProcessingRig f;
        f.environmentVariables["VELTRO_OPERATOR_PREVIEW_DIR"] = "";  // an empty value counts
        DspAppState& s = f.withThreeBuses();
        s.processing().startProcessing();
        EXPECT_FALSE(s.status().isProcessing.get());
        EXPECT_FALSE(s.router().isRunning());
        // This refusal is silent: no error is reported to the user.
        EXPECT_FALSE(s.status().errorMessage.get().has_value());
    }
    ProcessingRig f;
    DspAppState& s = f.withThreeBuses();
    auto& recoveries = DspAppStateTestAccess::rateRecoveries(s);
    // An entry for one bus holds back the whole start, although the other two have none. Once the
    // map is cleared, the same call starts all three.
    recoveries.emplace(s.buses().outputBusConfigs.get()[0].id, StallRateRecovery(48000.0, 44100.0));
    s.processing().startProcessing();
    EXPECT_FALSE(s.status().isProcessing.get());
    recoveries.clear();
    s.processing().startProcessing();
    ASSERT_TRUE(s.status().isProcessing.get());
    EXPECT_EQ(s.router().outputBuses().size(), 3u);

    // A second start calls nothing and leaves the text alone.
    s.status().report("marker");
    int busErrorWrites = 0;
    auto connection = s.processing().busErrors().changed.connect([&](const auto&) { ++busErrorWrites; });
    s.processing().startProcessing();
    EXPECT_EQ(s.status().errorMessage.get(), std::string("marker"));
    EXPECT_EQ(busErrorWrites, 0);
}

TEST(ControllerProcessing, StoredSettingsOutOfRangeStartWithTheDefaults) {
    ProcessingRig f;
    namespace Key = UserPreferences::Key;
    // Stored before the controller is built. All three values are replaced by defaults: 5.0 ms
    // becomes 40.0, 300 frames become 256, and a margin of 0.0 ms becomes 3.5.
    f.settings.setDouble(Key::latencyTargetMs, 5.0);
    f.settings.setInt(Key::ioBufferFrames, 300);
    f.settings.setDouble(Key::latencyMarginMs, 0.0);
    DspAppState& s = f.withBuses({ProcessingRig::bus("A", "sim:a")});
    s.processing().startProcessing();
    ASSERT_TRUE(s.status().isProcessing.get());
    EXPECT_EQ(s.router().latencyTargetMs(), 40.0);  // before any poll replaces it
    EXPECT_EQ(s.router().ioBufferFrames(), 256);
    EXPECT_EQ(s.router().latencyMarginMs(), 3.5);
}

TEST(ControllerProcessing, FailedBusesAreCountedAndAFullStartClearsThem) {
    ProcessingRig f;
    DspAppState& s = f.withThreeBuses();
    // The fault sits on one device of three, so A and B still start and processing counts as
    // running, with the failure reported beside it.
    f.hardware.injectFault(SimulatedFault::StartDevice, audiostatus::kIO, f.c);
    s.processing().startProcessing();
    ASSERT_TRUE(s.status().isProcessing.get());
    EXPECT_EQ(s.status().errorMessage.get(), std::string("1 bus(es) failed to start (C: Failed to start audio device (status: -5))"));
    ASSERT_EQ(s.processing().busErrors().get().size(), 1u);
    EXPECT_EQ(s.processing().busErrors().get()[0].name, "C");

    // Cleared before the second start so that all three buses can come up; it is that full start,
    // not the stop, that empties the error list.
    f.hardware.clearFaults();
    s.processing().stopProcessing(true);
    EXPECT_EQ(s.processing().busErrors().get().size(), 1u);  // a stop leaves them
    s.processing().startProcessing();
    EXPECT_FALSE(s.status().errorMessage.get().has_value());
    EXPECT_TRUE(s.processing().busErrors().get().empty());
}

TEST(ControllerProcessing, RefusedAndFailedStartsChangeNothingElse) {
    {
        ProcessingRig f;
        // One bus is enabled but its device is absent, the other has a device but is disabled. The
        // error names the first and leaves out the disabled one.
        DspAppState& s = f.withBuses({ProcessingRig::bus("Gone", "sim:absent"), [] {
                                          auto off = ProcessingRig::bus("Off", "sim:a");
                                          off.isEnabled = false;
                                          return off;
                                      }()});
        s.processing().startProcessing();
        EXPECT_EQ(s.status().errorMessage.get(), std::string("Gone: device 'sim:absent' is not connected"));
        EXPECT_FALSE(s.router().isRunning());
    }
    {
        // No enabled bus at all: nothing to name.
        ProcessingRig f;
        DspAppState& s = f.withBuses({[] {
            auto off = ProcessingRig::bus("Off", "sim:a");
            off.isEnabled = false;
            return off;
        }()});
        s.processing().startProcessing();
        EXPECT_EQ(s.status().errorMessage.get(),
                  std::string("No enabled output devices found. Add and enable at least one output bus."));
    }
    {
        // The others start; the missing one is named all the same.
        ProcessingRig f;
        DspAppState& s = f.withBuses({ProcessingRig::bus("A", "sim:a"), ProcessingRig::bus("Gone", "sim:absent")});
        s.processing().startProcessing();
        EXPECT_TRUE(s.router().isRunning());
        EXPECT_EQ(s.status().errorMessage.get(), std::string("Gone: device 'sim:absent' is not connected"));
    }
    ProcessingRig f;
    DspAppState& s = f.withThreeBuses();
    // An earlier bus error and a copy of the lifecycle record are set aside first, because a start
    // that fails completely must leave both as they were.
    TestWrite::set(DspAppStateTestAccess::busErrors(s), {{"Earlier", "kept"}});
    const auto recordBefore = DspAppStateTestAccess::processingLifecycle(s).record();
    // With every device failing there is nothing left to play, so this is a failed start and not a
    // partial one as with a single fault.
    for (AudioObjectID d : {f.a, f.b, f.c}) f.hardware.injectFault(SimulatedFault::StartDevice, audiostatus::kIO, d);
    s.processing().startProcessing();
    EXPECT_FALSE(s.status().isProcessing.get());
    // Each bus named with its reason.
    EXPECT_EQ(s.status().errorMessage.get(), std::string("Audio format error: No output bus could start; capture was stopped (A: "
                                                         "Failed to start audio device (status: -5); B: Failed to start audio "
                                                         "device (status: -5); C: Failed to start audio device (status: -5))"));
    // The three failures appear in the error text but do not replace the bus error list, which
    // still holds the earlier entry.
    ASSERT_EQ(s.processing().busErrors().get().size(), 1u);
    EXPECT_EQ(s.processing().busErrors().get()[0].name, "Earlier");
    EXPECT_EQ(DspAppStateTestAccess::processingLifecycle(s).record(), recordBefore);
    EXPECT_EQ(f.controllerLog(LogLevel::Error, "Failed to start: Audio format error").size(), 1u);
}

TEST(ControllerProcessing, ResumeFlagsAfterACrash) {
    {
        ProcessingRig f;
        DspAppState& s = f.withThreeBuses();
        // Stands in for a launch after a crash. The start turns the pending flag into
        // resumedFromUnclean and clears it, so a later start is not taken for a resume as well.
        DspAppStateTestAccess::resumePending(s).set(true);
        s.processing().startProcessing();
        EXPECT_TRUE(s.processing().resumedFromUnclean.get());
        EXPECT_FALSE(DspAppStateTestAccess::resumePending(s).get());
    }
    ProcessingRig f;
    DspAppState& s = f.withThreeBuses();
    DspAppStateTestAccess::resumePending(s).set(true);
    // A deliberate stop uses up the pending resume, so the start that follows counts as an
    // ordinary one.
    s.processing().stopProcessing(true);  // a user stop before any start
    s.processing().startProcessing();
    EXPECT_FALSE(s.processing().resumedFromUnclean.get());
}

TEST(ControllerProcessing, StopsWriteTheRecordAndKeepOrClearTheLoss) {
    ProcessingRig f;
    DspAppState& s = f.withThreeBuses();
    const Uuid lost = s.buses().outputBusConfigs.get()[0].id;
    // Levels, rendering state and a stalled bus are planted by hand, so the stop has something to
    // clear although nothing was started.
    DspAppStateTestAccess::meters(s).peakLevels[lost] = {0.5f, 0.5f};
    DspAppStateTestAccess::meters(s).renderingBuses.insert(lost);
    TestWrite::set(s.stalls().stalledBuses, {lost});
    int stalledWrites = 0;
    // Connected after the planting, so the single write counted below is the one made by the stop.
    auto connection2 = s.stalls().stalledBuses.changed.connect([&](const auto&) { ++stalledWrites; });

    // A profile-load stop after a device loss keeps the reason and the loss set.
    DspAppStateTestAccess::unrecoveredDeviceLosses(s).set({lost});
    DspAppStateTestAccess::processingLifecycle(s).deviceRecovery(true);
    // The argument false marks a stop that the user did not ask for. It clears the meters, but the
    // device loss stays as the reason and the lost bus stays in the set.
    s.processing().stopProcessing(false);
    EXPECT_EQ(s.processing().lastStopReason.get(), "deviceLoss");
    EXPECT_EQ(DspAppStateTestAccess::unrecoveredDeviceLosses(s).get(), std::set<Uuid>{lost});
    EXPECT_TRUE(s.meters().peakLevels.empty());
    EXPECT_TRUE(s.meters().renderingBuses.empty());
    EXPECT_EQ(stalledWrites, 1);

    // A user stop while idle: the record says so.
    s.processing().stopProcessing(true);
    const auto& record = DspAppStateTestAccess::processingLifecycle(s).record();
    EXPECT_FALSE(record.running);
    EXPECT_TRUE(record.cleanStop);
    EXPECT_EQ(record.reason, "user");
    EXPECT_EQ(s.processing().lastStopReason.get(), "user");
    EXPECT_TRUE(DspAppStateTestAccess::unrecoveredDeviceLosses(s).get().empty());
    // One refresh for each of the two stops, so an idle stop still asks for it.
    EXPECT_EQ(f.serverCalls->snapshotRefreshes, 2);
    EXPECT_EQ(f.settings.getBool(UserPreferences::Key::lastMasterVolumeIsSet), true);
}

TEST(ControllerProcessing, DismissingNoWarningNotifiesNobody) {
    ProcessingRig f;
    DspAppState& s = f.makeController();
    int writes = 0;
    auto connection3 = s.launch().launchSafetyWarning.changed.connect([&](const auto&) { ++writes; });
    s.launch().dismissLaunchSafetyWarning();
    EXPECT_EQ(writes, 0);
    TestWrite::set(s.launch().launchSafetyWarning, std::string("warning"));
    s.launch().dismissLaunchSafetyWarning();
    // The counter sees the test's own write of the warning as well as the dismissal, hence two;
    // the earlier dismissal with no warning added none.
    EXPECT_EQ(writes, 2);
    EXPECT_FALSE(s.launch().launchSafetyWarning.get().has_value());
}

TEST(ControllerProcessing, VolumeMonitorFollowsStartAndStop) {
    ProcessingRig f;
    SimulatedDeviceSpec multi;
    // Made the default output, without volume settings, before the controller is built.
    multi.uid = "sim:multi-output";
    multi.volume = {};
    f.hardware.setDefaultOutputDevice(f.hardware.addDevice(multi));
    f.executor.runPending();
    DspAppState& s = f.withBuses({ProcessingRig::bus("A", "sim:a")});
    // Links the monitor to the master control by hand and must come before the first toggle, or
    // the status text from the start would not reach it.
    s.volumeMonitor().onKeyboardStatusChanged = [&s](const std::string& text) { s.master().handleKeyboardVolumeStatus(text); };
    s.processing().toggleProcessing();
    EXPECT_TRUE(f.mediaKeys.isArmed());
    EXPECT_EQ(s.master().keyboardVolumeStatus.get(), KeyboardVolumeStatus::text(true, true, false, true));
    s.processing().toggleProcessing();
    EXPECT_FALSE(f.mediaKeys.isArmed());
    // Against the text after the start, the first and last arguments turn false while the second
    // stays true: the keys are released, but the default device is the same.
    EXPECT_EQ(s.master().keyboardVolumeStatus.get(), KeyboardVolumeStatus::text(false, true, false, false));
    // Switching off through the toggle is recorded as a stop by the user.
    EXPECT_EQ(s.processing().lastStopReason.get(), "user");
}

TEST(ControllerProcessing, BusesPlayTheProgrammeAtTheMasterGainAndIgnoreDirectListWrites) {
    ProcessingRig f;
    f.play(0.5);
    f.hardware.setRecording(f.a, 48000, true);
    DspAppState& s = f.withBuses({ProcessingRig::bus("A", "sim:a")});
    s.master().setMasterVolume(-6.0f);
    s.processing().startProcessing();
    ASSERT_TRUE(f.runUntilPublished());
    f.run(0.5);
    // Decibels to amplitude: -6 dB is a factor of about 0.501, so a programme peak of 0.5 should
    // be recorded at about 0.251.
    const float expected = 0.5f * std::pow(10.0f, -6.0f / 20.0f);
    const auto first = f.hardware.recording(f.a);
    // Measures the last 4800 frames, which leaves out the start-up. The subtraction is unsigned,
    // so the recording must hold at least that many frames.
    EXPECT_NEAR(peak(first, first.samples.size() / first.channels - 4800), expected, 0.01f);

    auto buses = s.buses().outputBusConfigs.get();
    // If this reached the output, the peak would fall by a further factor of ten to about 0.025,
    // far outside the tolerance of 0.01.
    buses[0].volumeDb = -20.0f;
    TestWrite::set(s.buses().outputBusConfigs, buses);  // not pushed to the running output
    f.run(0.5);
    const auto second = f.hardware.recording(f.a);
    EXPECT_NEAR(peak(second, second.samples.size() / second.channels - 4800), expected, 0.01f);
}

TEST(ControllerProcessing, AControllerGoneWithoutTerminationLeavesAnInterruptedRecord) {
    ProcessingRig f;
    const auto file = f.folders.path() / "settings.json";
    // Builds a controller on the given settings object, used for both general and profile
    // settings. The environment holds plain pointers, so that object must outlive the controller.
    auto launch = [&](JsonFileSettings& settings) -> DspAppState& {
        ControllerEnvironment env = f.environment();
        env.settings = &settings;
        env.profileSettings = &settings;
        DspAppState& s = f.makeController(std::move(env));
        TestWrite::set(s.buses().outputBusConfigs, {ProcessingRig::bus("A", "sim:a")});
        return s;
    };
    {
        // The inner scope ends this settings object before the second one opens the same file, so
        // what the second controller knows of the run comes from disk.
        JsonFileSettings settings(file, &f.executor);
        launch(settings).processing().startProcessing();
        ASSERT_TRUE(f.state->status().isProcessing.get());
        f.state.reset();  // the process ends here, with no termination handling
    }
    JsonFileSettings settings(file, &f.executor);
    DspAppState& s = launch(settings);
    auto& lifecycle = DspAppStateTestAccess::processingLifecycle(s);
    EXPECT_TRUE(lifecycle.interrupted());
    // The first controller left its record marked as running; the next launch finds it so and
    // gives the reason as a crash.
    EXPECT_EQ(lifecycle.record().reason, "crash");
    // Locals are destroyed in reverse order, so settings would go before f and the controller
    // inside it. Dropping the controller here keeps its settings pointer valid to the end.
    f.state.reset();
}

TEST(ControllerProcessing, TheLatencyTargetMovesEveryBusByItsChangeAtTheNextStart) {
    // The devices need far less than either target: each bus plays the target behind the
    // source, so a longer target moves every bus's arrival by the difference.
    const struct Case {
        // The pairs cover a longer target, a shorter one and an unchanged one; the last checks
        // that a restart alone does not move the arrival.
        double from, to;
    } cases[] = {{40.0, 80.0}, {80.0, 40.0}, {40.0, 40.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        ProcessingRig f;
        f.play();
        DspAppState& s = f.withBuses({ProcessingRig::bus("A", "sim:a"), ProcessingRig::bus("B", "sim:b")});
        // Makes one full run at a target and returns the measured delay of each bus in
        // milliseconds. It stops at the end because a start while running is ignored, so the next
        // target would not be taken up.
        const auto arrivals = [&](double target) {
            s.settings().setLatencyTargetMs(target);
            s.processing().startProcessing();
            EXPECT_TRUE(f.runUntilPublished());
            f.run(1.0);
            EXPECT_EQ(s.router().latencyTargetMs(), target);
            std::vector<double> ms;
            // The measurement is in seconds. It is read while processing still runs, after a
            // further second of simulated time.
            for (const auto& bus : s.router().outputBuses()) ms.push_back(bus->latencyLock().measured().value() * 1000.0);
            s.processing().stopProcessing(true);
            return ms;
        };
        const std::vector<double> before = arrivals(c.from);
        const std::vector<double> after = arrivals(c.to);
        ASSERT_EQ(before.size(), 2u);
        ASSERT_EQ(after.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_NEAR(before[i], c.from, 0.1) << i;
            // Compares the change as well as the absolute value: 40 to 80 must move each bus by
            // +40 ms and 80 to 40 by -40 ms, within 0.1 ms.
            EXPECT_NEAR(after[i] - before[i], c.to - c.from, 0.1) << i;
        }
    }
}
