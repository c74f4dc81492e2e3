/*
 * Tests a combo box widget that shows the output device of a bus and moves the bus to another one.
 * The fixture puts two simulated devices beside the system one, and each test hands the picker a
 * copy of a bus and reads the combo back. A pick goes through the controller into the stored bus
 * list, and returns to the picker as a fresh copy where followBusList is attached. After
 * processing starts or stops, events are pumped before the widget is read.
 */
#include "Views/Widgets/Controls/BusControlTest.hpp"

#include <QComboBox>
#include <QLabel>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Views/Widgets/Controls/BusDevicePicker.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Widgets/LiveViews/Core/ControlFaces.hpp"

namespace veltro::testing {
namespace {

QStringList items(const QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
}

// What a pick from the open list does: the shown entry becomes the chosen one.
void choose(QComboBox* combo, int index) { combo->setCurrentIndex(index); }

// Order matters to the tests: the combo lists System first, then the devices as the constructor
// added them. Without a disconnected entry the indices are 0 System, 1 Desk Monitor and 2 Sub &
// Mid.
class BusDevicePickerTest : public BusControlTest {
protected:
    BusDevicePickerTest() {
        addNamedDevice("usb:desk", "Desk Monitor");
        addNamedDevice("usb:sub", "Sub & Mid", 8, 96000.0);
    }
    static constexpr const char* kDesk = "Desk Monitor \u2022 48000 Hz \u2022 2 ch";
    static constexpr const char* kSub = "Sub & Mid \u2022 96000 Hz \u2022 8 ch";
    static constexpr const char* kSystem = "System \u2022 48000 Hz \u2022 2 ch";

    static QComboBox* combo(QWidget& picker) { return byName<QComboBox>(&picker, QStringLiteral("busDeviceCombo")); }
};

TEST_F(BusDevicePickerTest, ShowsTheListedDevicesAndADisconnectedEntryOnlyForAnAbsentDevice) {
    auto present = ControllerFixture::bus("Living", "usb:sub");
    // No device with the uid usb:gone is added, so this bus has nothing listed to point at. The
    // markup in its name has to come back unchanged in the entry.
    auto absent = ControllerFixture::bus("Kitchen <b>", "usb:gone");
    presetBuses({present, absent});

    BusDevicePicker picker(busHardwareFaces(state().status(), state().buses()), present);
    picker.resize(360, picker.sizeHint().height());
    picker.show();
    pump();
    EXPECT_EQ(items(combo(picker)), (QStringList{kSystem, kDesk, kSub}));
    EXPECT_EQ(combo(picker)->currentText(), kSub);
    EXPECT_TRUE(combo(picker)->isEnabled());
    EXPECT_EQ(byText(&picker, QStringLiteral("Output device")),
              byName<QLabel>(&picker, QStringLiteral("busDeviceTitle")));
    EXPECT_EQ(picker.toolTip(), plainToolTip(QString::fromUtf8(widgets::kBusDeviceToolTip)));
    capture(&picker, QStringLiteral("BusDevicePicker-present"));

    picker.setBus(absent);
    // The extra entry goes in front and shifts the others by one; its label carries the bus name,
    // not a device name.
    EXPECT_EQ(items(combo(picker)), (QStringList{QStringLiteral("Disconnected \u2022 Kitchen <b>"), kSystem, kDesk, kSub}));
    EXPECT_EQ(combo(picker)->currentIndex(), 0);
    capture(&picker, QStringLiteral("BusDevicePicker-disconnected"));
}

TEST_F(BusDevicePickerTest, DisabledWhileProcessingRunsAndEntriesFollowOnlyProcessingAndNewCopies) {
    auto bus = ControllerFixture::bus("Living", "usb:desk");
    presetBuses({bus});
    BusDevicePicker picker(busHardwareFaces(state().status(), state().buses()), bus);
    picker.show();
    pump();
    const QStringList before = items(combo(picker));

    state().processing().startProcessing();
    ASSERT_TRUE(state().status().isProcessing.get());
    pump();
    EXPECT_FALSE(combo(picker)->isEnabled());
    EXPECT_EQ(items(combo(picker)), before);
    EXPECT_EQ(combo(picker)->currentText(), kDesk);
    capture(&picker, QStringLiteral("BusDevicePicker-processing"));

    state().processing().stopProcessing(true);
    pump();
    EXPECT_TRUE(combo(picker)->isEnabled());
    EXPECT_EQ(items(combo(picker)), before);
    EXPECT_EQ(combo(picker)->currentText(), kDesk);

    // A device that appears is offered only once the picker is built again.
    machine().hardware.addDevice([] {
        SimulatedDeviceSpec spec;
        spec.uid = "usb:new";
        spec.name = "Late Arrival";
        return spec;
    }());
    // The refresh puts the new device in the manager's list, so the unchanged entries below show
    // that the picker keeps the list it built.
    state().deviceManager().refresh();
    pump();
    EXPECT_EQ(items(combo(picker)), before);
    picker.setBus(stored(bus.id));
    EXPECT_EQ(items(combo(picker)), before + QStringList{QStringLiteral("Late Arrival \u2022 48000 Hz \u2022 2 ch")});
    EXPECT_EQ(combo(picker)->currentText(), kDesk);
}

TEST_F(BusDevicePickerTest, ChoosingAnotherDeviceWhileStoppedMovesTheBusAndResetsItsPair) {
    auto bus = ControllerFixture::bus("Living", "usb:sub");
    bus.deviceChannelOffset = 4;
    presetBuses({bus});
    BusDevicePicker picker(busHardwareFaces(state().status(), state().buses()), bus);
    followBusList(picker);
    picker.show();
    pump();

    // Refused while processing runs: the bus stays and the combo shows it again at once.
    presetProcessing(true);
    pump();
    // Index 1 is Desk Monitor, while the bus sits on Sub & Mid at index 2. No pump follows, so the
    // combo must be back on its old entry when this call returns.
    choose(combo(picker), 1);
    EXPECT_EQ(stored(bus.id).deviceUID, "usb:sub");
    EXPECT_EQ(stored(bus.id).deviceChannelOffset, 4);
    EXPECT_EQ(combo(picker)->currentText(), kSub);

    presetProcessing(false);
    pump();
    choose(combo(picker), 1);
    EXPECT_EQ(stored(bus.id).deviceUID, "usb:desk");
    // The old offset 4 would lie beyond the two channels of Desk Monitor, so the move starts again
    // at the first pair.
    EXPECT_EQ(stored(bus.id).deviceChannelOffset, 0);
    pump();
    EXPECT_EQ(picker.bus().deviceUID, "usb:desk");
    EXPECT_EQ(combo(picker)->currentText(), kDesk);
}

TEST_F(BusDevicePickerTest, TheDisconnectedEntryStaysShownAndChangesNothing) {
    auto bus = ControllerFixture::bus("Kitchen", "usb:gone");
    bus.deviceChannelOffset = 2;
    presetBuses({bus});
    BusDevicePicker picker(busHardwareFaces(state().status(), state().buses()), bus);
    followBusList(picker);
    picker.show();
    pump();
    int busListChanges = 0;
    // Connected after the buses are preset, so the count covers just what happens from here on.
    auto id = state().buses().outputBusConfigs.changed.connect([&](const auto&) { ++busListChanges; });

    choose(combo(picker), 0);
    // Another device while processing runs is refused: back to the bus's own entry.
    presetProcessing(true);
    pump();
    // The disconnected entry takes index 0, so 2 is Desk Monitor here, not Sub & Mid.
    choose(combo(picker), 2);
    pump();
    EXPECT_EQ(combo(picker)->currentIndex(), 0);
    EXPECT_EQ(combo(picker)->currentText(), QStringLiteral("Disconnected \u2022 Kitchen"));
    EXPECT_EQ(busListChanges, 0);
    EXPECT_EQ(stored(bus.id).deviceUID, "usb:gone");
    EXPECT_EQ(stored(bus.id).deviceChannelOffset, 2);
    // The handler refers to the local counter, so it is detached before that counter goes out of
    // scope.
    id.disconnect();
}

}  // namespace
}  // namespace veltro::testing
