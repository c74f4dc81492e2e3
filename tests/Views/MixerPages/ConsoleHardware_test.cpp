/*
 * Drives the hardware assignment page through its real widgets against a simulated machine and
 * controller. A typical test adds devices and presets buses through the inherited fixture, calls
 * open() to build and show the view, then clicks widgets and compares what the view shows with
 * what the controller stores. The view and the controller share state, so a change made through a
 * button is checked on both sides, with pump() between a change and the checks where the view has
 * to catch up. Devices are matched to buses by UID, and the lock row follows whether processing
 * runs. The last two tests use the whole page instead of the bare assignment view.
 */
#include <QAction>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <memory>

#include "Views/Widgets/BusControlTest.hpp"
#include "Views/Widgets/BusDevicePicker.hpp"
#include "Views/Widgets/DeviceChannelPairPicker.hpp"
#include "Views/Widgets/Sheet.hpp"
#include "Views/MixerPages/ConsoleHardware.hpp"
#include "Views/Widgets/Core/ConsolePalette.hpp"
#include "Views/MixerWindow/MixerContainerView.hpp"
#include "Views/Support/PlainText.hpp"

namespace veltro::testing {
namespace {

constexpr const char* kStopped = "Processing stopped \u2014 devices can be changed";
constexpr const char* kRunning = "Processing is running \u2014 stop it to change devices";

// Texts come back in menu order and unaltered, so comparing the whole list also catches a wrong
// order, an extra entry or a doubled ampersand.
QStringList menuTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) texts << action->text();
    return texts;
}

// The match is on the raw action text, so a device named with "&" must be looked up with "&&".
// With equal texts the first action wins. No match gives null, which some tests expect and others
// must rule out before calling trigger().
QAction* menuAction(const QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

// A widget counts as visible only when its parents are shown too, so this gives 0 for a view that
// has not been shown, however many dividers it holds.
int visibleDividers(QWidget* root) {
    int count = 0;
    for (QWidget* w : root->findChildren<QWidget*>(QStringLiteral("busDivider")))
        if (w->isVisible()) ++count;
    return count;
}

class ConsoleHardwareTest : public BusControlTest {
protected:
    // Builds the view from the controller's current state, so devices and buses meant to be there
    // from the start must be set up before this call. The view is shown because the visibility
    // checks would otherwise fail. A second call destroys the earlier view and leaves references
    // to it dangling.
    HardwareAssignments& open() {
        view = std::make_unique<HardwareAssignments>(ConsoleHardwareFaces{state().status(), state().buses(), state().processing()});
        view->resize(640, 600);
        view->show();
        pump();
        return *view;
    }

    // Ids in stored order, for comparing against rowOrder() in one step.
    std::vector<Uuid> busIds() {
        std::vector<Uuid> ids;
        for (const auto& bus : state().outputBusConfigs().get()) ids.push_back(bus.id);
        return ids;
    }

    // Owned here, in the derived fixture, so it is destroyed before the members of BusControlTest.
    std::unique_ptr<HardwareAssignments> view;
};

TEST_F(ConsoleHardwareTest, WithoutBusesShowsTheLockRowTheAddRowAndTheCollapsedDeviceList) {
    HardwareAssignments& v = open();
    EXPECT_EQ(v.lockText()->text(), kStopped);
    EXPECT_EQ(v.lockText()->textFormat(), Qt::PlainText);
    EXPECT_EQ(v.lockSymbol()->objectName(), QStringLiteral("symbol-lock.open"));
    EXPECT_EQ(v.processingButton()->text(), QStringLiteral("Start processing"));
    EXPECT_EQ(v.rescanButton()->text(), QStringLiteral("Rescan devices"));
    EXPECT_TRUE(v.rowOrder().empty());
    EXPECT_EQ(visibleDividers(&v), 0);
    EXPECT_TRUE(v.addOutputButton()->isVisible());
    EXPECT_TRUE(v.addOutputButton()->isEnabled());
    EXPECT_EQ(v.addOutputButton()->text(), QStringLiteral("Add output"));
    // A width equal to the size hint means the layout has not stretched the button across the row.
    EXPECT_EQ(v.addOutputButton()->width(), v.addOutputButton()->sizeHint().width()) << "kept at its natural size";
    EXPECT_EQ(menuTexts(v.addOutputMenu()), QStringList{QStringLiteral("System")});

    // The count is shown in the toggle's own text, so it can be read while the list is still
    // collapsed.
    EXPECT_EQ(v.deviceListToggle()->text(), QStringLiteral("Detected output devices (1)"));
    EXPECT_FALSE(v.isDeviceListExpanded());
    EXPECT_FALSE(v.deviceList()->isVisible()) << "collapsed at first";
    click(v.deviceListToggle());
    EXPECT_TRUE(v.deviceList()->isVisible());
    EXPECT_TRUE(v.isDeviceListExpanded());
    ASSERT_EQ(v.deviceLines().size(), 1u);
    const auto lines = v.deviceLines().front();
    EXPECT_EQ(lines.label, QStringLiteral("System"));
    EXPECT_EQ(lines.line, QStringLiteral("2 ch \u00b7 48000 Hz"));
    EXPECT_EQ(lines.users, QStringLiteral("unused"));
    EXPECT_EQ(lines.uid, QStringLiteral("sim:system-output"));
    auto* uid = byName<QLabel>(v.deviceList(), QStringLiteral("deviceUid"));
    ASSERT_NE(uid, nullptr);
    // Mouse selection lets a user copy the UID out of the list.
    EXPECT_TRUE(uid->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST_F(ConsoleHardwareTest, WithoutDevicesEveryBusIsNotConnectedAndTheMenuIsEmpty) {
    // Unplugging alone is not enough: the controller works from the list it last read, so it has
    // to refresh before the device is gone for the view as well. The ASSERT makes sure the test
    // really starts with no device.
    machine().hardware.unplug(machine().systemOutput);
    state().refreshDevices();
    ASSERT_TRUE(state().availableOutputDevices().empty());
    // One bus names the device just unplugged and the other a UID that was not added here. Both
    // must keep their row and read as not connected.
    presetBuses({ControllerFixture::bus("Left", "sim:system-output"), ControllerFixture::bus("Right", "usb:gone")});
    HardwareAssignments& v = open();
    EXPECT_EQ(v.deviceListToggle()->text(), QStringLiteral("Detected output devices (0)"));
    EXPECT_TRUE(v.addOutputMenu()->actions().isEmpty());
    click(v.deviceListToggle());
    EXPECT_TRUE(v.deviceLines().empty());
    ASSERT_EQ(v.rowOrder().size(), 2u);
    for (const Uuid& id : v.rowOrder()) {
        BusHardwareRow* row = v.row(id);
        EXPECT_FALSE(row->connected());
        EXPECT_EQ(row->statusDot()->toolTip(), plainToolTip(QStringLiteral("Device not connected")));
    }
    EXPECT_EQ(visibleDividers(&v), 2) << "the last row is followed by a divider too";
}

TEST_F(ConsoleHardwareTest, ConnectionFollowsTheUidAmongTheDetectedDevicesExactly) {
    addNamedDevice("usb:Desk", "Desk");
    auto stale = ControllerFixture::bus("Stale number", "usb:Desk");
    // The number 9999 is set to disagree with the real device while the UID still fits. The row
    // must read as connected, which shows that the UID decides and not the number.
    stale.deviceID = 9999;
    // Differs from the detected "usb:Desk" only in the case of one letter, which is enough to
    // count as another device.
    auto lower = ControllerFixture::bus("Lower case", "usb:desk");
    presetBuses({stale, lower});
    HardwareAssignments& v = open();
    BusHardwareRow* first = v.row(stale.id);
    BusHardwareRow* second = v.row(lower.id);
    EXPECT_TRUE(first->connected());
    EXPECT_EQ(first->statusDot()->toolTip(), plainToolTip(QStringLiteral("Device connected")));
    EXPECT_FALSE(second->connected());
    EXPECT_EQ(first->removeButton()->toolTip(), plainToolTip(QStringLiteral("Remove this bus (stop processing first)")));
    EXPECT_EQ(first->nameLabel()->text(), QStringLiteral("Stale number"));
    EXPECT_EQ(first->nameLabel()->textFormat(), Qt::PlainText);
}

TEST_F(ConsoleHardwareTest, RowsTakeTheBusColourOfTheirPositionAndTheSeventhStartsOver) {
    std::vector<OutputBusConfig> buses;
    // Seven buses, so that the last one, at position 6, reaches past the end of the palette and
    // must get the colour of position 0 again.
    for (int i = 0; i < 7; ++i) buses.push_back(ControllerFixture::bus("Bus " + std::to_string(i), "sim:system-output"));
    presetBuses(buses);
    HardwareAssignments& v = open();
    ASSERT_EQ(v.rowOrder(), busIds());
    for (int i = 0; i < 7; ++i) EXPECT_EQ(v.row(buses[static_cast<std::size_t>(i)].id)->tint(), ConsoleStyle::color(i)) << i;
    EXPECT_EQ(v.row(buses[6].id)->tint(), v.row(buses[0].id)->tint());
    EXPECT_EQ(visibleDividers(&v), 7);
    click(v.deviceListToggle());
    // All seven buses sit on the one detected device, so its line names them all, joined by commas
    // in bus order.
    EXPECT_EQ(v.deviceLines().front().users,
              QStringLiteral("Bus 0, Bus 1, Bus 2, Bus 3, Bus 4, Bus 5, Bus 6"));
}

TEST_F(ConsoleHardwareTest, DevicesOfOneNameAreToldApartInTheMenuAndTheList) {
    addNamedDevice("usb:0a12:1111:0001", "Speaker");
    addNamedDevice("usb:0b34:2222:0002", "Speaker");
    HardwareAssignments& v = open();
    const auto& devices = state().availableOutputDevices();
    // Index 0 is the system output that the fixture brings along; the two added devices follow in
    // the order they were added.
    ASSERT_EQ(devices.size(), 3u);
    const QString first = qtext(state().deviceLabel(devices[1]));
    const QString second = qtext(state().deviceLabel(devices[2]));
    EXPECT_NE(first, second);
    // A repeated name has to be extended with something that differs. The test fixes only that the
    // labels differ from each other and from the bare name, not how they are built.
    EXPECT_NE(first, QStringLiteral("Speaker"));
    EXPECT_EQ(menuTexts(v.addOutputMenu()), (QStringList{QStringLiteral("System"), first, second}));
    const auto lines = v.deviceLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].label, first);
    EXPECT_EQ(lines[2].label, second);
}

TEST_F(ConsoleHardwareTest, AddOutputOffersEveryDeviceAndOneDeviceMayCarryTwoBuses) {
    addNamedDevice("usb:desk", "Desk");
    HardwareAssignments& v = open();
    QAction* desk = menuAction(v.addOutputMenu(), QStringLiteral("Desk"));
    ASSERT_NE(desk, nullptr);
    // Triggering the action does what choosing it in the menu would do, without opening the menu.
    desk->trigger();
    pump();
    ASSERT_EQ(state().outputBusConfigs().get().size(), 1u);
    // The device already carrying a bus is still offered.
    desk = menuAction(v.addOutputMenu(), QStringLiteral("Desk"));
    // Looked up afresh instead of reusing the earlier pointer, so the test does not depend on the
    // action surviving the change of buses.
    ASSERT_NE(desk, nullptr);
    desk->trigger();
    pump();
    const auto& buses = state().outputBusConfigs().get();
    ASSERT_EQ(buses.size(), 2u);
    EXPECT_EQ(buses[0].deviceUID, "usb:desk");
    EXPECT_EQ(buses[1].deviceUID, "usb:desk");
    EXPECT_EQ(v.rowOrder(), busIds()) << "the new bus is the last row";
    const auto lines = v.deviceLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].users, QStringLiteral("unused"));
    EXPECT_EQ(lines[1].users, qtext(buses[0].name + ", " + buses[1].name));
}

TEST_F(ConsoleHardwareTest, WhileProcessingRunsOnlyRescanAndStopAreEnabledAndStopIsAUserStop) {
    addNamedDevice("usb:desk", "Desk");
    // Both buses use detected devices, because a start with nothing but a missing device fails, as
    // AStartThatFailsLeavesTheLockRowAsItWas shows.
    presetBuses({ControllerFixture::bus("Left", "usb:desk"), ControllerFixture::bus("Right", "sim:system-output")});
    HardwareAssignments& v = open();
    click(v.processingButton());
    ASSERT_TRUE(state().isProcessing().get());
    pump();
    EXPECT_EQ(v.lockText()->text(), kRunning);
    EXPECT_EQ(v.lockSymbol()->objectName(), QStringLiteral("symbol-lock.fill"));
    EXPECT_EQ(v.processingButton()->text(), QStringLiteral("Stop processing"));
    EXPECT_TRUE(v.processingButton()->isEnabled());
    EXPECT_TRUE(v.rescanButton()->isEnabled());
    EXPECT_FALSE(v.addOutputButton()->isEnabled());
    // The menu is disabled along with its button, so its actions cannot be reached by another way
    // while processing runs.
    EXPECT_FALSE(v.addOutputMenu()->isEnabled());
    for (const Uuid& id : v.rowOrder()) {
        BusHardwareRow* row = v.row(id);
        EXPECT_FALSE(row->removeButton()->isEnabled());
        EXPECT_FALSE(row->devicePicker()->comboBox()->isEnabled());
        EXPECT_FALSE(row->channelPairPicker()->comboBox()->isEnabled());
    }
    click(v.rescanButton());
    EXPECT_TRUE(state().isProcessing().get()) << "a rescan leaves processing alone";

    click(v.processingButton());
    pump();
    EXPECT_FALSE(state().isProcessing().get());
    // The same button starts and stops. Its stop must be recorded with the reason "user", which
    // sets it apart from a stop with another cause.
    EXPECT_EQ(state().lastStopReason().get(), "user");
    EXPECT_EQ(v.lockText()->text(), kStopped);
    EXPECT_EQ(v.processingButton()->text(), QStringLiteral("Start processing"));
    EXPECT_TRUE(v.addOutputButton()->isEnabled());
    for (const Uuid& id : v.rowOrder()) {
        EXPECT_TRUE(v.row(id)->removeButton()->isEnabled());
        EXPECT_TRUE(v.row(id)->devicePicker()->comboBox()->isEnabled());
    }
}

TEST_F(ConsoleHardwareTest, AStartThatFailsLeavesTheLockRowAsItWas) {
    // The only bus points at a device that is not detected, so the start is refused with an error
    // message. The lock row must follow the actual processing state and not the click.
    presetBuses({ControllerFixture::bus("Gone", "usb:gone")});
    HardwareAssignments& v = open();
    click(v.processingButton());
    pump();
    EXPECT_FALSE(state().isProcessing().get());
    EXPECT_TRUE(state().errorMessage().get().has_value());
    EXPECT_EQ(v.lockText()->text(), kStopped);
    EXPECT_EQ(v.processingButton()->text(), QStringLiteral("Start processing"));
}

TEST_F(ConsoleHardwareTest, RemovingTheMiddleBusMovesTheThirdUpWithTheSecondColour) {
    const auto a = ControllerFixture::bus("A", "sim:system-output");
    const auto b = ControllerFixture::bus("B", "sim:system-output");
    const auto c = ControllerFixture::bus("C", "sim:system-output");
    presetBuses({a, b, c});
    HardwareAssignments& v = open();
    // A QPointer turns null when its row is destroyed. A plain pointer could by chance equal a new
    // row at the same address and hide that the row was rebuilt.
    QPointer<BusHardwareRow> first = v.row(a.id);
    QPointer<BusHardwareRow> third = v.row(c.id);
    EXPECT_EQ(third->tint(), ConsoleStyle::color(2));
    click(v.row(b.id)->removeButton());
    pump();
    EXPECT_EQ(v.rowOrder(), (std::vector<Uuid>{a.id, c.id}));
    EXPECT_EQ(v.row(b.id), nullptr);
    EXPECT_EQ(v.row(a.id), first.data()) << "a kept bus keeps its row";
    EXPECT_EQ(v.row(c.id), third.data());
    // Bus C moves from position 2 to position 1. Its row object stays the same, so the tint has to
    // be updated on the existing row.
    EXPECT_EQ(third->tint(), ConsoleStyle::color(1));
    // Both origins are mapped into the view's coordinates, which checks the order on screen and
    // not just the one rowOrder() reports.
    EXPECT_LT(first->mapTo(&v, QPoint()).y(), third->mapTo(&v, QPoint()).y());
    EXPECT_EQ(visibleDividers(&v), 2);
}

TEST_F(ConsoleHardwareTest, RescanShowsANewDeviceAtOnceAndNotBefore) {
    HardwareAssignments& v = open();
    click(v.deviceListToggle());
    SimulatedDeviceSpec spec;
    spec.uid = "usb:late";
    spec.name = "Late Arrival";
    // The 8 here and the nominal rate below are what the device line must show later as "8 ch" and
    // "96000 Hz".
    spec.outputStreams = {SimulatedStreamSpec{8, 0}};
    spec.nominalRate = 96000.0;
    machine().hardware.addDevice(spec);
    pump();
    // The device is already in the simulated hardware, yet the view keeps the old count and menu
    // until a rescan is asked for.
    EXPECT_EQ(v.deviceListToggle()->text(), QStringLiteral("Detected output devices (1)"));
    EXPECT_EQ(menuAction(v.addOutputMenu(), QStringLiteral("Late Arrival")), nullptr);

    click(v.rescanButton());
    EXPECT_EQ(v.deviceListToggle()->text(), QStringLiteral("Detected output devices (2)"));
    EXPECT_NE(menuAction(v.addOutputMenu(), QStringLiteral("Late Arrival")), nullptr);
    ASSERT_EQ(v.deviceLines().size(), 2u);
    EXPECT_EQ(v.deviceLines()[1].line, QStringLiteral("8 ch \u00b7 96000 Hz"));
}

TEST_F(ConsoleHardwareTest, DeviceNamesArePlainTextWithoutMnemonics) {
    addNamedDevice("usb:desk-sub", "Desk & Sub");
    addNamedDevice("usb:markup", "<b>Bold</b>");
    presetBuses({ControllerFixture::bus("<i>Room</i>", "usb:markup")});
    HardwareAssignments& v = open();
    // In a menu text Qt takes a single "&" as the mark of a keyboard mnemonic, so "Desk & Sub"
    // must be written with "&&" to show one ampersand and claim no shortcut key.
    QAction* action = menuAction(v.addOutputMenu(), QStringLiteral("Desk && Sub"));
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(QKeySequence::mnemonic(action->text()).isEmpty());
    action->trigger();
    pump();
    // The escaped text is for display only: the bus that was added must carry the UID of the right
    // device.
    EXPECT_EQ(state().outputBusConfigs().get().back().deviceUID, "usb:desk-sub");
    const auto lines = v.deviceLines();
    ASSERT_EQ(lines.size(), 3u);
    // Unlike the menu, the list shows names unescaped, with a single ampersand and with angle
    // brackets as typed.
    EXPECT_EQ(lines[1].label, QStringLiteral("Desk & Sub"));
    EXPECT_EQ(lines[2].label, QStringLiteral("<b>Bold</b>"));
    EXPECT_EQ(lines[2].users, QStringLiteral("<i>Room</i>"));
    // Outside text is never read as markup (the pickers' fixed titles are theirs).
    for (QLabel* label : v.findChildren<QLabel*>()) {
        QWidget* owner = label->parentWidget();
        // Only labels whose direct parent is a picker are left out; every other label below the
        // view has to be plain text.
        if (dynamic_cast<BusDevicePicker*>(owner) != nullptr || dynamic_cast<DeviceChannelPairPicker*>(owner) != nullptr) continue;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
}

TEST_F(ConsoleHardwareTest, ThePageScrollsAsOneAndComesBackCollapsedAfterAnotherPage) {
    std::vector<OutputBusConfig> buses;
    for (int i = 0; i < 8; ++i) buses.push_back(ControllerFixture::bus("Bus " + std::to_string(i), "sim:system-output"));
    presetBuses(buses);
    MixerContainerView window(state());
    // At the window's minimum size eight bus rows overflow the page, which the scroll bar checks
    // below depend on.
    window.resize(MixerContainerView::kMinimumWidth, MixerContainerView::kMinimumHeight);
    window.show();
    state().consoleTab().set("Hardware");
    pump();
    auto* page = dynamic_cast<ConsoleHardware*>(window.pageWidget());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("HARDWARE"));
    EXPECT_EQ(page->helpLabel()->text(),
              QStringLiteral("Assign each bus to a physical output and stereo pair. Device changes need processing "
                             "stopped; save the profile afterward to keep them."));
    QScrollBar* bar = page->scrollArea()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0) << "eight buses do not fit";
    // Heading and assignments both lie inside the scrolled widget, so they move together and the
    // heading does not stay fixed.
    EXPECT_TRUE(page->scrollArea()->widget()->isAncestorOf(page->titleLabel()));
    EXPECT_TRUE(page->scrollArea()->widget()->isAncestorOf(page->assignments()));

    // The toggle comes into the visible part of the page before it is clicked, and a scroll value
    // above 0 confirms that the page had to move.
    page->scrollArea()->ensureWidgetVisible(page->assignments()->deviceListToggle());
    pump();
    EXPECT_GT(bar->value(), 0);
    click(page->assignments()->deviceListToggle());
    EXPECT_TRUE(page->assignments()->deviceList()->isVisible());
    state().consoleTab().set("Mixer");
    pump();
    state().consoleTab().set("Hardware");
    pump();
    // The page is fetched again after the tab change, and the pointer from before is not used any
    // more. The expanded list must not carry over from the earlier visit.
    page = dynamic_cast<ConsoleHardware*>(window.pageWidget());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->assignments()->isDeviceListExpanded());
    EXPECT_FALSE(page->assignments()->deviceList()->isVisible());
}

TEST_F(ConsoleHardwareTest, Screenshots) {
    addNamedDevice("usb:0a12:desk:0001", "Desk Monitors");
    addNamedDevice("usb:0b34:sub:0002", "Sub & Mid", 8, 96000.0);
    addNamedDevice("usb:0c56:room:0003", "Room Speakers", 2, 44100.0);
    // "Kitchen" names a device that was not added, so the pictures show a disconnected row beside
    // connected ones. Processing still starts with this mix, as the ASSERT below requires.
    presetBuses({ControllerFixture::bus("Mains", "usb:0a12:desk:0001"), ControllerFixture::bus("Subwoofer", "usb:0b34:sub:0002"),
                 ControllerFixture::bus("Kitchen", "usb:unplugged")});
    ConsoleHardware page({state().status(), state().buses(), state().processing()});
    page.resize(820, 800);
    page.show();
    pump();
    page.assignments()->deviceListToggle()->click();  // no pointer left hovering over it
    capture(&page, QStringLiteral("ConsoleHardware-stopped"));

    state().startProcessing();
    ASSERT_TRUE(state().isProcessing().get());
    pump();
    capture(&page, QStringLiteral("ConsoleHardware-running"));
    // Ends the run while the page still exists, so that the test does not leave processing
    // switched on.
    state().stopProcessing(true);
}

}  // namespace
}  // namespace veltro::testing
