/*
 * Runs the controller's termination handling on the simulated machine and checks what it leaves
 * behind: the device's sample rate, the log, the lifecycle record and the saved master volume.
 * Where a rate recovery is needed, a helper starts processing on one bus and plants the recovery
 * in the controller's private maps. Each test then calls handleWillTerminate() once per controller
 * and hands over to a shared check of the stored state. Time is virtual, so waits are measured on
 * the fixture's clock.
 */
#include <gtest/gtest.h>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "ControllerTestFixture.hpp"
#include "Audio/Devices/DeviceTiming.hpp"
#include "Models/UserPreferences.hpp"
#include "support/TestWrite.hpp"

using namespace veltro;
using namespace veltro::testing;
using namespace std::chrono_literals;

namespace {

namespace Key = UserPreferences::Key;
using Access = DspAppStateTestAccess;

// The record, the stop reason and the saved master after a termination.
void expectCleanStopRecorded(ControllerFixture& f, bool running) {
    DspAppState& s = *f.state;
    const auto record = Access::processingLifecycle(s).record();
    // Termination does not clear the running flag: a record can be both running and cleanly
    // stopped, which is what a quit during processing leaves.
    EXPECT_EQ(record.running, running);
    EXPECT_TRUE(record.cleanStop);
    EXPECT_EQ(record.reason, "user");
    // A second lifecycle built on the same settings must give an equal record, so the state was
    // stored and not just held in memory.
    EXPECT_EQ(ProcessingLifecycle(f.settings).record(), record);
    EXPECT_EQ(s.processing().lastStopReason.get(), "user");
    EXPECT_EQ(f.controllerLog(LogLevel::Notice, "lastStopReason=user resumedFromUnclean=false").size(), 1u);
    EXPECT_EQ(f.settings.getBool(Key::lastMasterVolumeIsSet), true);
    // Widening a float to a double is exact, so -7.0f has to come back as exactly -7.0 and no
    // tolerance is needed.
    EXPECT_EQ(f.settings.getDouble(Key::lastMasterVolumeDb), static_cast<double>(s.master().masterVolumeDb.get()));
}

// Processing on one bus on the device, with a rate recovery from 48 kHz recorded for it.
Uuid startWithRecovery(ControllerFixture& f, const std::string& uid) {
    DspAppState& s = *f.state;
    TestWrite::set(s.buses().outputBusConfigs, {ControllerFixture::bus("A", uid)});
    // Has to come before the router lookup below: at(0) throws if no output bus exists yet.
    s.processing().startProcessing();
    EXPECT_TRUE(s.status().isProcessing.get());
    const auto output = s.router().outputBuses().at(0);
    const Uuid id = output->config().id;
    Access::rateRecoveries(s).insert_or_assign(id, StallRateRecovery(48000.0, 44100.0));
    // Both maps share the bus id as key. With an entry in the rate map alone, termination would
    // skip the recovery.
    Access::recoveringBuses(s)[id] = output;
    return id;
}

}  // namespace

TEST(ControllerTermination, PutsBackTheOriginalRateAndRecordsACleanStop) {
    ControllerFixture f;
    const AudioObjectID device = f.addDevice("sim:a");
    DspAppState& s = f.makeController();
    s.master().setMasterVolume(-7.0f);
    startWithRecovery(f, "sim:a");
    // Moves the device to the recovery's 44100, so that reading 48000 afterwards shows termination
    // changed it back.
    ASSERT_EQ(f.hardware.setNominalSampleRate(device, 44100.0), 0);
    // A recovery whose bus is no longer recorded is passed over.
    Access::rateRecoveries(s).insert_or_assign(Uuid::random(), StallRateRecovery(48000.0, 44100.0));

    s.handleWillTerminate();
    EXPECT_EQ(DeviceTiming::rate(f.hardware, device), 48000.0);
    EXPECT_EQ(f.controllerLog(LogLevel::Notice, "Stall recovery shutdown restoration").size(), 1u);
    // Together with the count above, this shows a single attempt that was confirmed; the recovery
    // under the random id logs nothing.
    EXPECT_EQ(f.controllerLog(LogLevel::Notice, "Stall recovery shutdown restoration confirmed=true").size(), 1u);
    EXPECT_TRUE(s.status().isProcessing.get());
    expectCleanStopRecorded(f, true);
}

TEST(ControllerTermination, GivesUpOnADeviceThatNeverConfirmsAfterTwoSeconds) {
    ControllerFixture f;
    SimulatedDeviceSpec spec;
    spec.uid = "sim:stubborn";
    spec.name = "Stubborn";
    spec.nominalRate = 44100.0;
    // The rate request is accepted but the device stays at 44100, so confirmation never arrives
    // and the wait runs to its limit.
    spec.rateChange = SimulatedDeviceSpec::RateChange::AcceptIgnore;
    const AudioObjectID device = f.hardware.addDevice(spec);
    DspAppState& s = f.makeController();
    startWithRecovery(f, "sim:stubborn");

    const double before = f.clock.uptimeSeconds();
    s.handleWillTerminate();
    const double waited = f.clock.uptimeSeconds() - before;
    EXPECT_GE(waited, 2.0);
    // Leaves less than 50 ms of virtual time for overshooting the two-second limit.
    EXPECT_LT(waited, 2.05);
    EXPECT_EQ(DeviceTiming::rate(f.hardware, device), 44100.0);
    EXPECT_EQ(f.controllerLog(LogLevel::Notice, "Stall recovery shutdown restoration confirmed=false").size(), 1u);
    expectCleanStopRecorded(f, true);
}

TEST(ControllerTermination, WithoutRecoveryTouchesNoDevice) {
    for (bool processing : {false, true}) {
        ControllerFixture f;
        const AudioObjectID device = f.addDevice("sim:a");
        DspAppState& s = f.makeController();
        TestWrite::set(s.buses().outputBusConfigs, {ControllerFixture::bus("A", "sim:a")});
        if (processing) s.processing().startProcessing();
        // Changed with no recovery recorded, so termination has to leave 44100 alone, whether or
        // not processing runs.
        ASSERT_EQ(f.hardware.setNominalSampleRate(device, 44100.0), 0);
        const double before = f.clock.uptimeSeconds();
        s.handleWillTerminate();
        // Exact equality is intended: virtual time must not move at all, so even a short wait
        // would fail here.
        EXPECT_EQ(f.clock.uptimeSeconds(), before);
        EXPECT_EQ(DeviceTiming::rate(f.hardware, device), 44100.0);
        EXPECT_TRUE(f.controllerLog(LogLevel::Notice, "Stall recovery shutdown restoration").empty());
        EXPECT_EQ(s.status().isProcessing.get(), processing);
        expectCleanStopRecorded(f, processing);
    }
}

TEST(ControllerTermination, AGoneDeviceIsSkippedSilently) {
    ControllerFixture f;
    const AudioObjectID device = f.addDevice("sim:a");
    DspAppState& s = f.makeController();
    startWithRecovery(f, "sim:a");
    // Unplugged after the recovery was planted, so termination finds an entry whose device no
    // longer exists.
    f.hardware.unplug(device);
    s.handleWillTerminate();
    EXPECT_TRUE(f.controllerLog(LogLevel::Notice, "Stall recovery shutdown restoration").empty());
    // Takes the running state from the controller instead of fixing it: the record only has to
    // agree with the status after the device is lost.
    expectCleanStopRecorded(f, s.status().isProcessing.get());
}
