/*
 * Drives the channel pair picker through its combo box and compares what it shows with what the
 * controller has stored. Each test puts a bus into the fixture, builds the picker from that copy
 * and pumps the events before looking at the widgets. A pick travels from the combo to the stored
 * bus list and, where the test follows that list, comes back to the picker as a new copy of the
 * bus. A refused pick ends as an error message, with the stored pair unchanged.
 */
#include <QComboBox>
#include <QLabel>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Views/Widgets/Controls/BusControlTest.hpp"
#include "Views/Widgets/Controls/DeviceChannelPairPicker.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Widgets/LiveViews/Core/ControlFaces.hpp"

namespace veltro::testing {
namespace {

QStringList comboItems(const QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
}

// What a pick from the open list does: the shown entry becomes the chosen one.
void choose(QComboBox* combo, const QString& text) { combo->setCurrentIndex(combo->findText(text)); }

class DeviceChannelPairPickerTest : public BusControlTest {
protected:
    // Eight channels make four pairs. The returned id is kept so that a test can unplug this
    // device later.
    DeviceChannelPairPickerTest() { eight = addNamedDevice("usb:eight", "Eight Out", 8); }
    AudioObjectID eight = 0;
    const QString toolTip = plainToolTip(QString::fromUtf8(widgets::kChannelPairToolTip));

    static QComboBox* combo(QWidget& picker) { return byName<QComboBox>(&picker, QStringLiteral("channelPairCombo")); }
    static QLabel* caption(QWidget& picker) { return byName<QLabel>(&picker, QStringLiteral("channelPairCaption")); }
};

TEST_F(DeviceChannelPairPickerTest, DisabledWithItsCaptionWhileProcessingRuns) {
    auto bus = ControllerFixture::bus("Living", "usb:eight");
    // The offset counts channels from zero while the labels count from one, so offset 2 is shown
    // as "3–4".
    bus.deviceChannelOffset = 2;
    presetBuses({bus});
    DeviceChannelPairPicker picker(busHardwareFaces(state().status(), state().buses()), bus);
    picker.show();
    pump();
    EXPECT_EQ(comboItems(combo(picker)), (QStringList{"1\u20132", "3\u20134", "5\u20136", "7\u20138"}));
    EXPECT_EQ(combo(picker)->currentText(), QStringLiteral("3\u20134"));
    EXPECT_TRUE(combo(picker)->isEnabled());
    EXPECT_FALSE(caption(picker)->isVisible());
    EXPECT_EQ(picker.toolTip(), toolTip);

    state().processing().startProcessing();
    ASSERT_TRUE(state().status().isProcessing.get());
    pump();
    EXPECT_FALSE(combo(picker)->isEnabled());
    EXPECT_TRUE(caption(picker)->isVisible());
    EXPECT_EQ(caption(picker)->text(), QStringLiteral("Stop processing to change output channels."));
    // QRect::bottom() is the last row inside the combo, so + 1 gives the first row below it and +
    // 4 is the gap. A combo at y 0 with height 24 has bottom 23, which puts the caption at y 28.
    EXPECT_EQ(caption(picker)->y(), combo(picker)->geometry().bottom() + 1 + 4);
    EXPECT_EQ(picker.toolTip(), toolTip);
    EXPECT_EQ(combo(picker)->currentText(), QStringLiteral("3\u20134"));
    capture(&picker, QStringLiteral("DeviceChannelPairPicker-processing"));

    state().processing().stopProcessing(true);
    pump();
    EXPECT_TRUE(combo(picker)->isEnabled());
    EXPECT_FALSE(caption(picker)->isVisible());
    EXPECT_EQ(picker.toolTip(), toolTip);
}

TEST_F(DeviceChannelPairPickerTest, AnAcceptedPickIsStoredAndShownFromTheNewCopy) {
    auto bus = ControllerFixture::bus("Living", "usb:eight");
    presetBuses({bus});
    DeviceChannelPairPicker picker(busHardwareFaces(state().status(), state().buses()), bus);
    // Without following the list, the picker would keep the copy of the bus it was built from, and
    // the check of picker.bus() below relies on the new one.
    followBusList(picker);
    picker.show();
    pump();

    // The pair "5–6" begins at the fifth channel, which is offset 4 counted from zero.
    choose(combo(picker), QStringLiteral("5\u20136"));
    EXPECT_EQ(stored(bus.id).deviceChannelOffset, 4);
    EXPECT_FALSE(state().status().errorMessage.get().has_value());
    pump();
    EXPECT_EQ(picker.bus().deviceChannelOffset, 4);
    EXPECT_EQ(combo(picker)->currentText(), QStringLiteral("5\u20136"));
}

TEST_F(DeviceChannelPairPickerTest, APickCheckedAgainstADeviceUnpluggedSinceIsRefusedAndReported) {
    auto bus = ControllerFixture::bus("Living", "usb:eight");
    bus.deviceChannelOffset = 2;
    presetBuses({bus});
    DeviceChannelPairPicker picker(busHardwareFaces(state().status(), state().buses()), bus);
    followBusList(picker);
    picker.show();
    pump();

    // No pump follows the unplugging, so the combo still lists "7–8" and the pick can be made. The
    // refusal therefore has to come from checking the pick against the device, not from a disabled
    // control.
    machine().hardware.unplug(eight);
    choose(combo(picker), QStringLiteral("7\u20138"));
    EXPECT_EQ(state().status().errorMessage.get(), std::optional<std::string>(widgets::kChannelPairRefusal));
    EXPECT_EQ(stored(bus.id).deviceChannelOffset, 2);
    // Checked before and after the pump: the combo must return to the stored pair at once, and
    // events delivered later must not bring the refused one back.
    EXPECT_EQ(combo(picker)->currentText(), QStringLiteral("3\u20134"));
    pump();
    EXPECT_EQ(combo(picker)->currentText(), QStringLiteral("3\u20134"));

    // Built again for the missing device: disabled, the current pair and 1–2, never mono.
    picker.setBus(stored(bus.id));
    EXPECT_EQ(comboItems(combo(picker)), (QStringList{"1\u20132", "3\u20134"}));
    EXPECT_FALSE(combo(picker)->isEnabled());
    EXPECT_EQ(picker.toolTip(), toolTip);
}

TEST_F(DeviceChannelPairPickerTest, AMonoDeviceOffersItsOneChannelWhileStopped) {
    addNamedDevice("usb:mono", "Mono Out", 1);
    auto bus = ControllerFixture::bus("Sub", "usb:mono");
    presetBuses({bus});
    DeviceChannelPairPicker picker(busHardwareFaces(state().status(), state().buses()), bus);
    picker.show();
    pump();
    // A single channel cannot form a pair, so the one entry is labelled as mono instead of "1–2".
    EXPECT_EQ(comboItems(combo(picker)), QStringList{QStringLiteral("1 (mono)")});
    EXPECT_TRUE(combo(picker)->isEnabled());
}

}  // namespace
}  // namespace veltro::testing
