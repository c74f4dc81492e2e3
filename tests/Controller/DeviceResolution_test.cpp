/*
 * Checks how output buses get the numbers of their devices and how a lost device shows up in the
 * stop reason. The fixture puts three buses on two simulated devices, and the tests reach the
 * controller's internal steps through a test access type. Each test resolves device numbers first,
 * because the loss update is then judged against the numbers held in the bus list. The loss set,
 * the bus list and the last stop reason live in one shared state, so the order of unplugging,
 * resolving and updating matters.
 */
#include <gtest/gtest.h>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "ControllerTestFixture.hpp"
#include "support/TestWrite.hpp"

using namespace veltro;
using namespace veltro::testing;
using Access = DspAppStateTestAccess;

namespace {

struct DeviceResolution : ::testing::Test {
    DeviceResolution() {
        left = f.addDevice("sim:left");
        right = f.addDevice("sim:right");
        f.makeController();
        // Two buses share the left device, so one unplug can hit several buses, while the right
        // device carries a single one.
        TestWrite::set(s().buses().outputBusConfigs, {ControllerFixture::bus("Woofer", "sim:left"), ControllerFixture::bus("Tweeter", "sim:left"),
                                  ControllerFixture::bus("Sub", "sim:right")});
    }
    DspAppState& s() { return *f.state; }
    const OutputBusConfig& busAt(std::size_t i) { return s().buses().outputBusConfigs.get()[i]; }
    Uuid idAt(std::size_t i) { return busAt(i).id; }
    const std::set<Uuid>& losses() { return Access::unrecoveredDeviceLosses(*f.state).get(); }
    std::size_t notFoundLines() { return f.controllerLog(LogLevel::Error, "Device not found: ").size(); }

    ControllerFixture f;
    AudioObjectID left = 0;
    AudioObjectID right = 0;
};

}  // namespace

TEST_F(DeviceResolution, BusesGetTheirDeviceNumbersAndEveryEntryIsWritten) {
    int notifications = 0;
    auto connection = s().buses().outputBusConfigs.changed.connect([&](const auto&) { ++notifications; });
    Access::resolveDeviceIDs(s());
    EXPECT_EQ(busAt(0).deviceID, left);
    EXPECT_EQ(busAt(1).deviceID, left);  // two buses on one device
    EXPECT_EQ(busAt(2).deviceID, right);
    // Listeners are told once per entry written, not once per list: three buses give three
    // notifications, and a second call brings the count to six.
    EXPECT_EQ(notifications, 3);
    Access::resolveDeviceIDs(s());  // nothing changed: every entry is written again
    EXPECT_EQ(notifications, 6);
    EXPECT_EQ(notFoundLines(), 0u);
}

TEST_F(DeviceResolution, UnpluggedDeviceGivesZeroAndOneLinePerCall) {
    s().deviceManager().onDevicesChanged = nullptr;  // its handling would resolve as well
    Access::resolveDeviceIDs(s());
    f.hardware.unplug(right);
    f.executor.runPending();
    Access::resolveDeviceIDs(s());
    EXPECT_EQ(busAt(2).deviceID, 0u);
    EXPECT_EQ(busAt(0).deviceID, left);
    // Comparing the whole vector also proves that the two buses on the device still present log
    // nothing.
    EXPECT_EQ(f.controllerLog(LogLevel::Error, "Device not found: "),
              std::vector<std::string>{"Device not found: 'Sub' UID=sim:right"});
    Access::resolveDeviceIDs(s());
    EXPECT_EQ(notFoundLines(), 2u);
}

TEST_F(DeviceResolution, LossSetRules) {
    Access::resolveDeviceIDs(s());
    // The ids are copied out now, because the list is changed below and an index may then name
    // another bus or none.
    const std::set<Uuid> allPlaying{idAt(0), idAt(1), idAt(2)};

    // A start (nothing previously running) never adds to the set.
    f.hardware.unplug(right);
    Access::resolveDeviceIDs(s());
    Access::updateDeviceLossReason(s(), {});
    EXPECT_TRUE(losses().empty());

    // A bus that was playing when its device vanished enters; a disabled one never does.
    TestWrite::mutate(s().buses().outputBusConfigs, [](auto& list) { list[1].isEnabled = false; });
    f.hardware.unplug(left);
    Access::resolveDeviceIDs(s());
    int notifications = 0;
    auto countingLosses = Access::unrecoveredDeviceLosses(s()).changed.connect([&](const auto&) { ++notifications; });
    Access::updateDeviceLossReason(s(), allPlaying);
    // All three buses were playing and have lost their devices, but entry 1 is disabled, so only 0
    // and 2 enter.
    EXPECT_EQ(losses(), (std::set<Uuid>{idAt(0), idAt(2)}));
    EXPECT_EQ(notifications, 3);  // three separate writes
    EXPECT_EQ(s().processing().lastStopReason.get(), "deviceLoss");
    EXPECT_EQ(Access::processingLifecycle(s()).record().reason, "deviceLoss");

    // Disabling or removing a bus forgets it at the next call.
    TestWrite::mutate(s().buses().outputBusConfigs, [](auto& list) {
        list[0].isEnabled = false;
        list.erase(list.begin() + 2);
    });
    Access::updateDeviceLossReason(s(), {});
    EXPECT_TRUE(losses().empty());
    // No stop was recorded before the loss in this test, so the reason falls back to "none".
    EXPECT_EQ(s().processing().lastStopReason.get(), "none");
}

TEST_F(DeviceResolution, ReasonReturnsWhenTheBusPlaysAgain) {
    // Records a stop first, so that there is an earlier reason, "user", to come back to once the
    // loss is over.
    Access::processingLifecycle(s()).stopped(true);
    Access::resolveDeviceIDs(s());
    f.hardware.unplug(right);
    Access::resolveDeviceIDs(s());
    Access::updateDeviceLossReason(s(), {idAt(0), idAt(1), idAt(2)});
    EXPECT_EQ(losses(), std::set<Uuid>{idAt(2)});
    EXPECT_EQ(s().processing().lastStopReason.get(), "deviceLoss");

    // Still lost: the reason stays.
    Access::updateDeviceLossReason(s(), {idAt(0), idAt(1)});
    EXPECT_EQ(s().processing().lastStopReason.get(), "deviceLoss");

    // The device returns and the bus plays again.
    f.hardware.replug(right);
    Access::resolveDeviceIDs(s());
    ASSERT_NE(busAt(2).deviceID, 0u);
    // The bus is passed by value, so it must be resolved before this call to carry the new device
    // number.
    s().router().start({busAt(2)});
    ASSERT_EQ(s().router().outputBuses().size(), 1u);
    Access::updateDeviceLossReason(s(), {});
    EXPECT_TRUE(losses().empty());
    EXPECT_EQ(s().processing().lastStopReason.get(), "user");
    EXPECT_EQ(Access::processingLifecycle(s()).record().reason, "user");
    s().router().stop();
}
