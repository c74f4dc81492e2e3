/*
 * Tests the hardware page through its widgets, on a simulated machine whose devices can be added
 * and unplugged. A test sets up devices and buses, calls open(), then clicks buttons or triggers
 * menu actions and compares the rows, the device list and the controller state. Rows are found by
 * bus id, so a check stays with its bus when others are removed. The device list changes only on a
 * refresh or rescan, and structural changes are checked after pump(). The last tests use the whole
 * page, inside the mixer window or on its own, instead of the assignments alone.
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

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Models/CrossoverConfig.hpp"
#include "Views/Widgets/Controls/BusControlTest.hpp"
#include "Views/Widgets/Controls/BusDevicePicker.hpp"
#include "Views/Widgets/Controls/DeviceChannelPairPicker.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"
#include "Views/MixerPages/Hardware/HardwareAssignments.hpp"
#include "Views/Widgets/Kit/Core/ConsolePalette.hpp"
#include "App/MixerWindowFaces.hpp"
#include "Views/MixerWindow/MixerContainerView.hpp"
#include "Views/Support/PlainText.hpp"

namespace veltro::testing {
namespace {

// Compared with a QString, which reads a const char* as UTF-8, so the dash must be encoded as
// UTF-8 in the literal.
constexpr const char* kStopped = "Processing stopped \u2014 devices can be changed";
constexpr const char* kRunning = "Processing is running \u2014 stop it to change devices";

// Gives the raw action text, in which a literal ampersand is doubled: the device "Desk & Sub" is
// "Desk && Sub" here.
QStringList menuTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) texts << action->text();
    return texts;
}

// The text must match exactly, doubled ampersands included. The first match wins, and null means
// the menu has no such entry.
QAction* menuAction(const QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

// isVisible is true only if all parents are shown too, so the view must be open before counting. A
// divider that exists but is hidden does not count.
int visibleDividers(QWidget* root) {
    int count = 0;
    for (QWidget* w : ViewHarness::allByName(root, QStringLiteral("busDivider")))
        if (w->isVisible()) ++count;
    return count;
}

class ConsoleHardwareTest : public BusControlTest {
protected:
    // Buses preset beforehand are there when the view is built. The returned reference is good
    // until the next open(), which replaces the view.
    HardwareAssignments& open() {
        view = std::make_unique<HardwareAssignments>(ConsoleHardwareFaces{state().status(), state().buses(), state().processing()});
        view->resize(640, 600);
        view->show();
        pump();
        return *view;
    }

    // Stored order, for comparing with the order of the rows on screen.
    std::vector<Uuid> busIds() {
        std::vector<Uuid> ids;
        for (const auto& bus : state().buses().outputBusConfigs.get()) ids.push_back(bus.id);
        return ids;
    }

    // The parts of the assignments, of a bus's row and of the page, by object name.
    static QLabel* lockText(QWidget* v) { return byName<QLabel>(v, QStringLiteral("lockText")); }
    static QPushButton* processingButton(QWidget* v) { return byName<QPushButton>(v, QStringLiteral("processingButton")); }
    static QPushButton* rescanButton(QWidget* v) { return byName<QPushButton>(v, QStringLiteral("rescanDevices")); }
    static QPushButton* addOutputButton(QWidget* v) { return byName<QPushButton>(v, QStringLiteral("addOutput")); }
    static QMenu* addOutputMenu(QWidget* v) { return byName<QMenu>(v, QStringLiteral("addOutputMenu")); }
    static QToolButton* deviceListToggle(QWidget* v) { return byName<QToolButton>(v, QStringLiteral("detectedDevicesToggle")); }
    static QWidget* deviceList(QWidget* v) { return byName(v, QStringLiteral("detectedDevices")); }
    // Searches by id and not by position, because positions shift when a bus is removed. Null
    // means the bus has no row, and a test relies on that after a deletion.
    static BusHardwareRow* busRow(QWidget* v, const Uuid& busId) {
        for (BusHardwareRow* shown : allByName<BusHardwareRow>(v, QStringLiteral("busHardwareRow")))
            if (shown->bus().id == busId) return shown;
        return nullptr;
    }
    static QWidget* statusDot(QWidget* row) { return byName(row, QStringLiteral("connectionDot")); }
    static QLabel* nameLabel(QWidget* row) { return byName<QLabel>(row, QStringLiteral("busName")); }
    static QToolButton* removeButton(QWidget* row) { return byName<QToolButton>(row, QStringLiteral("removeBus")); }
    static BusDevicePicker* devicePicker(QWidget* row) { return byName<BusDevicePicker>(row, QStringLiteral("devicePicker")); }
    static DeviceChannelPairPicker* channelPairPicker(QWidget* row) {
        return byName<DeviceChannelPairPicker>(row, QStringLiteral("channelPairPicker"));
    }
    static HardwareAssignments* assignments(QWidget* page) { return byName<HardwareAssignments>(page, QStringLiteral("HardwareAssignments")); }
    static QScrollArea* scrollArea(QWidget* page) { return byName<QScrollArea>(page, QStringLiteral("hardwareScroll")); }
    static QLabel* titleLabel(QWidget* page) { return byName<QLabel>(page, QStringLiteral("pageTitle")); }
    static QLabel* helpLabel(QWidget* page) { return byName<QLabel>(page, QStringLiteral("pageHelp")); }

    // Destroyed before the base fixture, whose status, buses and processing it was given.
    std::unique_ptr<HardwareAssignments> view;
};

TEST_F(ConsoleHardwareTest, WithoutBusesShowsTheLockRowTheAddRowAndTheCollapsedDeviceList) {
    HardwareAssignments& v = open();
    EXPECT_EQ(lockText(&v)->text(), kStopped);
    EXPECT_EQ(lockText(&v)->textFormat(), Qt::PlainText);
    EXPECT_NE(byName(&v, QStringLiteral("symbol-lock.open")), nullptr);
    // The other lock symbol must not exist at all. A hidden one would still be found by name.
    EXPECT_EQ(byName(&v, QStringLiteral("symbol-lock.fill")), nullptr);
    EXPECT_EQ(processingButton(&v)->text(), QStringLiteral("Start processing"));
    EXPECT_EQ(rescanButton(&v)->text(), QStringLiteral("Rescan devices"));
    EXPECT_TRUE(v.rowOrder().empty());
    EXPECT_EQ(visibleDividers(&v), 0);
    EXPECT_TRUE(addOutputButton(&v)->isVisible());
    EXPECT_TRUE(addOutputButton(&v)->isEnabled());
    EXPECT_EQ(addOutputButton(&v)->text(), QStringLiteral("Add output"));
    // The view is 640 wide, so a button stretched by its layout would be wider than its own size
    // hint.
    EXPECT_EQ(addOutputButton(&v)->width(), addOutputButton(&v)->sizeHint().width()) << "kept at its natural size";
    // The simulated machine starts with one output, which is also the 1 in the list title below.
    EXPECT_EQ(menuTexts(addOutputMenu(&v)), QStringList{QStringLiteral("System")});

    EXPECT_EQ(deviceListToggle(&v)->text(), QStringLiteral("Detected output devices (1)"));
    EXPECT_FALSE(v.isDeviceListExpanded());
    // The list widget exists while collapsed and is merely hidden, so the lookup works before and
    // after the click.
    EXPECT_FALSE(deviceList(&v)->isVisible()) << "collapsed at first";
    click(deviceListToggle(&v));
    EXPECT_TRUE(deviceList(&v)->isVisible());
    EXPECT_TRUE(v.isDeviceListExpanded());
    // front() on an empty vector is undefined, hence the ASSERT before it.
    ASSERT_EQ(v.deviceLines().size(), 1u);
    const auto lines = v.deviceLines().front();
    EXPECT_EQ(lines.label, QStringLiteral("System"));
    EXPECT_EQ(lines.line, QStringLiteral("2 ch \u00b7 48000 Hz"));
    EXPECT_EQ(lines.users, QStringLiteral("unused"));
    EXPECT_EQ(lines.uid, QStringLiteral("sim:system-output"));
    auto* uid = byName<QLabel>(deviceList(&v), QStringLiteral("deviceUid"));
    ASSERT_NE(uid, nullptr);
    // The UID can be selected with the mouse and so copied. The flags are masked, as others may be
    // set as well.
    EXPECT_TRUE(uid->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST_F(ConsoleHardwareTest, WithoutDevicesEveryBusIsNotConnectedAndTheMenuIsEmpty) {
    machine().hardware.unplug(machine().systemOutput);
    // The device manager keeps its list until told to refresh, so unplugging alone would leave the
    // old device in it.
    state().deviceManager().refresh();
    ASSERT_TRUE(state().deviceManager().devices().empty());
    // One UID was valid until the unplug and the other never existed. Both buses must keep their
    // rows and read as not connected.
    presetBuses({ControllerFixture::bus("Left", "sim:system-output"), ControllerFixture::bus("Right", "usb:gone")});
    HardwareAssignments& v = open();
    EXPECT_EQ(deviceListToggle(&v)->text(), QStringLiteral("Detected output devices (0)"));
    EXPECT_TRUE(addOutputMenu(&v)->actions().isEmpty());
    click(deviceListToggle(&v));
    EXPECT_TRUE(v.deviceLines().empty());
    ASSERT_EQ(v.rowOrder().size(), 2u);
    for (const Uuid& id : v.rowOrder()) {
        BusHardwareRow* row = busRow(&v, id);
        EXPECT_FALSE(row->connected());
        EXPECT_EQ(statusDot(row)->toolTip(), plainToolTip(QStringLiteral("Device not connected")));
    }
    EXPECT_EQ(visibleDividers(&v), 2) << "the last row is followed by a divider too";
}

TEST_F(ConsoleHardwareTest, ConnectionFollowsTheUidAmongTheDetectedDevicesExactly) {
    addNamedDevice("usb:Desk", "Desk");
    auto stale = ControllerFixture::bus("Stale number", "usb:Desk");
    // A number that does not belong to the device. It must not matter, because the UID alone
    // decides.
    stale.deviceID = 9999;
    // Differs from the device's UID only in the capital letter, which is enough to leave it
    // unconnected.
    auto lower = ControllerFixture::bus("Lower case", "usb:desk");
    presetBuses({stale, lower});
    HardwareAssignments& v = open();
    BusHardwareRow* first = busRow(&v, stale.id);
    BusHardwareRow* second = busRow(&v, lower.id);
    EXPECT_TRUE(first->connected());
    EXPECT_EQ(statusDot(first)->toolTip(), plainToolTip(QStringLiteral("Device connected")));
    EXPECT_FALSE(second->connected());
    // The tooltip text passes through plainToolTip on both sides, so the comparison holds whatever
    // that wraps around it.
    EXPECT_EQ(removeButton(first)->toolTip(), plainToolTip(QStringLiteral("Remove this bus (stop processing first)")));
    EXPECT_EQ(nameLabel(first)->text(), QStringLiteral("Stale number"));
    EXPECT_EQ(removeButton(first)->accessibleName(), QStringLiteral("Remove Stale number"));
    EXPECT_EQ(removeButton(second)->accessibleName(), QStringLiteral("Remove Lower case"));
    EXPECT_EQ(nameLabel(first)->textFormat(), Qt::PlainText);
}

TEST_F(ConsoleHardwareTest, RowsTakeTheBusColourOfTheirPositionAndTheSeventhStartsOver) {
    std::vector<OutputBusConfig> buses;
    for (int i = 0; i < 7; ++i) buses.push_back(ControllerFixture::bus("Bus " + std::to_string(i), "sim:system-output"));
    presetBuses(buses);
    HardwareAssignments& v = open();
    // Stops here if a row is missing, since busRow would return null and the loop below uses it
    // directly.
    ASSERT_EQ(v.rowOrder(), busIds());
    for (int i = 0; i < 7; ++i) EXPECT_EQ(busRow(&v, buses[static_cast<std::size_t>(i)].id)->tint(), ConsoleStyle::color(i)) << i;
    // Six colours go round: position 6 gets the colour of position 0.
    EXPECT_EQ(busRow(&v, buses[6].id)->tint(), busRow(&v, buses[0].id)->tint());
    EXPECT_EQ(visibleDividers(&v), 7);
    // The list is opened first here, though deviceLines() can also be read while it is collapsed.
    click(deviceListToggle(&v));
    EXPECT_EQ(v.deviceLines().front().users,
              QStringLiteral("Bus 0, Bus 1, Bus 2, Bus 3, Bus 4, Bus 5, Bus 6"));
}

TEST_F(ConsoleHardwareTest, DevicesOfOneNameAreToldApartInTheMenuAndTheList) {
    addNamedDevice("usb:0a12:1111:0001", "Speaker");
    addNamedDevice("usb:0b34:2222:0002", "Speaker");
    HardwareAssignments& v = open();
    const auto& devices = state().deviceManager().devices();
    // The machine's own output comes first, so the two added speakers are at 1 and 2.
    ASSERT_EQ(devices.size(), 3u);
    const QString first = qtext(state().buses().deviceLabel(devices[1]));
    const QString second = qtext(state().buses().deviceLabel(devices[2]));
    EXPECT_NE(first, second);
    // Different labels are not enough by themselves, since one of them could still be the bare
    // name. Neither device may be left looking like the only Speaker.
    EXPECT_NE(first, QStringLiteral("Speaker"));
    EXPECT_EQ(menuTexts(addOutputMenu(&v)), (QStringList{QStringLiteral("System"), first, second}));
    // Read without opening the list: the lines are kept up to date while it is collapsed.
    const auto lines = v.deviceLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].label, first);
    EXPECT_EQ(lines[2].label, second);
}

TEST_F(ConsoleHardwareTest, AddOutputOffersEveryDeviceAndOneDeviceMayCarryTwoBuses) {
    addNamedDevice("usb:desk", "Desk");
    HardwareAssignments& v = open();
    QAction* desk = menuAction(addOutputMenu(&v), QStringLiteral("Desk"));
    ASSERT_NE(desk, nullptr);
    desk->trigger();
    pump();
    ASSERT_EQ(state().buses().outputBusConfigs.get().size(), 1u);
    // The device already carrying a bus is still offered.
    desk = menuAction(addOutputMenu(&v), QStringLiteral("Desk"));
    // Looked up again after the first bus was added, so no action from the earlier menu is reused
    // and a missing entry stops the test.
    ASSERT_NE(desk, nullptr);
    desk->trigger();
    pump();
    // The reference is taken after both additions, so no later change to the list can invalidate
    // it.
    const auto& buses = state().buses().outputBusConfigs.get();
    ASSERT_EQ(buses.size(), 2u);
    EXPECT_EQ(buses[0].deviceUID, "usb:desk");
    EXPECT_EQ(buses[1].deviceUID, "usb:desk");
    EXPECT_EQ(v.rowOrder(), busIds()) << "the new bus is the last row";
    const auto lines = v.deviceLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].users, QStringLiteral("unused"));
    // The names come from the stored buses because the controller chose them. The test fixes only
    // their order and the separator.
    EXPECT_EQ(lines[1].users, qtext(buses[0].name + ", " + buses[1].name));
}

TEST_F(ConsoleHardwareTest, WhileProcessingRunsOnlyRescanAndStopAreEnabledAndStopIsAUserStop) {
    addNamedDevice("usb:desk", "Desk");
    presetBuses({ControllerFixture::bus("Left", "usb:desk"), ControllerFixture::bus("Right", "sim:system-output")});
    HardwareAssignments& v = open();
    click(processingButton(&v));
    // Everything below describes the running state, so there is no point in going on if the start
    // failed.
    ASSERT_TRUE(state().status().isProcessing.get());
    pump();
    EXPECT_EQ(lockText(&v)->text(), kRunning);
    EXPECT_NE(byName(&v, QStringLiteral("symbol-lock.fill")), nullptr);
    EXPECT_EQ(byName(&v, QStringLiteral("symbol-lock.open")), nullptr);
    EXPECT_EQ(processingButton(&v)->text(), QStringLiteral("Stop processing"));
    EXPECT_TRUE(processingButton(&v)->isEnabled());
    EXPECT_TRUE(rescanButton(&v)->isEnabled());
    EXPECT_FALSE(addOutputButton(&v)->isEnabled());
    // The menu is checked apart from its button, because its actions could otherwise still be
    // triggered.
    EXPECT_FALSE(addOutputMenu(&v)->isEnabled());
    for (const Uuid& id : v.rowOrder()) {
        BusHardwareRow* row = busRow(&v, id);
        EXPECT_FALSE(removeButton(row)->isEnabled());
        // The combo boxes inside the pickers are checked, as these are what the user would
        // operate.
        EXPECT_FALSE(byName<QComboBox>(devicePicker(row), QStringLiteral("busDeviceCombo"))->isEnabled());
        EXPECT_FALSE(byName<QComboBox>(channelPairPicker(row), QStringLiteral("channelPairCombo"))->isEnabled());
    }
    click(rescanButton(&v));
    // The state is read straight from the controller, not from the button's text, which could lag
    // behind.
    EXPECT_TRUE(state().status().isProcessing.get()) << "a rescan leaves processing alone";

    click(processingButton(&v));
    pump();
    EXPECT_FALSE(state().status().isProcessing.get());
    // The stop reason tells a press of the button from processing ending for some other cause.
    EXPECT_EQ(state().processing().lastStopReason.get(), "user");
    EXPECT_EQ(lockText(&v)->text(), kStopped);
    EXPECT_EQ(processingButton(&v)->text(), QStringLiteral("Start processing"));
    // Stopping must undo the lock completely: the add button, the removal buttons and the device
    // boxes all come back.
    EXPECT_TRUE(addOutputButton(&v)->isEnabled());
    for (const Uuid& id : v.rowOrder()) {
        EXPECT_TRUE(removeButton(busRow(&v, id))->isEnabled());
        EXPECT_TRUE(byName<QComboBox>(devicePicker(busRow(&v, id)), QStringLiteral("busDeviceCombo"))->isEnabled());
    }
}

TEST_F(ConsoleHardwareTest, AStartThatFailsLeavesTheLockRowAsItWas) {
    // The only bus points to a device that does not exist, so the start has nothing to play to.
    presetBuses({ControllerFixture::bus("Gone", "usb:gone")});
    HardwareAssignments& v = open();
    click(processingButton(&v));
    pump();
    EXPECT_FALSE(state().status().isProcessing.get());
    // The failure is reported through the status, while the lock row must not show Running even
    // though the press asked for it.
    EXPECT_TRUE(state().status().errorMessage.get().has_value());
    EXPECT_EQ(lockText(&v)->text(), kStopped);
    EXPECT_EQ(processingButton(&v)->text(), QStringLiteral("Start processing"));
}

// The trash asks first, naming the bus and what goes with it; Cancel keeps it. Deleting the middle of
// three moves the third up with its own colour, and a bus added then takes the freed one.
TEST_F(ConsoleHardwareTest, RemovingTheMiddleBusAsksFirstAndTheOthersKeepTheirColours) {
    const auto a = ControllerFixture::bus("A", "sim:system-output");
    auto b = ControllerFixture::bus("B", "sim:system-output");
    // The delay and the crossover are what the confirmation text has to mention below.
    b.delayMs = 2.5;
    b.crossover = CrossoverConfig{CrossoverConfig::FilterType::highPass, 80.0f, 4};
    const auto c = ControllerFixture::bus("C", "sim:system-output");
    presetBuses({a, b, c});
    HardwareAssignments& v = open();
    // A QPointer turns null when its row is deleted. If the page rebuilt its rows, the comparison
    // after the deletion would fail cleanly instead of reading a dangling pointer.
    QPointer<BusHardwareRow> first = busRow(&v, a.id);
    QPointer<BusHardwareRow> third = busRow(&v, c.id);
    EXPECT_EQ(third->tint(), ConsoleStyle::color(2));

    click(removeButton(busRow(&v, b.id)));
    // Exactly one request, so the click has asked and has not deleted anything yet.
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests.back().kind, FakeDialogService::Kind::Confirm);
    EXPECT_EQ(dialogs.requests.back().title, "Delete 'B'?");
    EXPECT_EQ(dialogs.requests.back().message,
              "Its crossover and delay go with it, as do its level and output assignment. This cannot be undone.");
    // A refusal first: the same button must work again afterwards and ask anew.
    dialogs.answerConfirm(false);
    pump();
    EXPECT_EQ(v.rowOrder(), (std::vector<Uuid>{a.id, b.id, c.id})) << "Cancel keeps the bus";

    // The row is looked up again and the question answered with yes this time.
    click(removeButton(busRow(&v, b.id)));
    dialogs.answerConfirm(true);
    pump();
    EXPECT_EQ(v.rowOrder(), (std::vector<Uuid>{a.id, c.id}));
    EXPECT_EQ(busRow(&v, b.id), nullptr);
    EXPECT_EQ(busRow(&v, a.id), first.data()) << "a kept bus keeps its row";
    EXPECT_EQ(busRow(&v, c.id), third.data());
    EXPECT_EQ(first->tint(), ConsoleStyle::color(0));
    EXPECT_EQ(third->tint(), ConsoleStyle::color(2)) << "a kept bus keeps its colour";
    // Both rows are mapped to the same ancestor, as their own coordinates could not be compared if
    // they had different parents.
    EXPECT_LT(first->mapTo(&v, QPoint()).y(), third->mapTo(&v, QPoint()).y());
    EXPECT_EQ(visibleDividers(&v), 2);

    const std::optional<Uuid> added = state().buses().addBusByDeviceUID("sim:system-output");
    ASSERT_TRUE(added);
    pump();
    // A keeps colour 0 and C colour 2, so 1 is free. Going by position, the new bus is third in
    // the list and would get colour 2, the same as C.
    EXPECT_EQ(busRow(&v, *added)->tint(), ConsoleStyle::color(1)) << "the freed colour";
}

TEST_F(ConsoleHardwareTest, RescanShowsANewDeviceAtOnceAndNotBefore) {
    HardwareAssignments& v = open();
    click(deviceListToggle(&v));
    SimulatedDeviceSpec spec;
    spec.uid = "usb:late";
    spec.name = "Late Arrival";
    // The 8 is the channel count that appears as "8 ch" in the device line.
    spec.outputStreams = {SimulatedStreamSpec{8, 0}};
    spec.nominalRate = 96000.0;
    machine().hardware.addDevice(spec);
    // Gives the page a chance to react, so the old count below shows that a new device is not
    // picked up by itself.
    pump();
    EXPECT_EQ(deviceListToggle(&v)->text(), QStringLiteral("Detected output devices (1)"));
    EXPECT_EQ(menuAction(addOutputMenu(&v), QStringLiteral("Late Arrival")), nullptr);

    click(rescanButton(&v));
    // The title, the menu and the lines are three views of one device list and must all change
    // with the same rescan.
    EXPECT_EQ(deviceListToggle(&v)->text(), QStringLiteral("Detected output devices (2)"));
    EXPECT_NE(menuAction(addOutputMenu(&v), QStringLiteral("Late Arrival")), nullptr);
    ASSERT_EQ(v.deviceLines().size(), 2u);
    EXPECT_EQ(v.deviceLines()[1].line, QStringLiteral("8 ch \u00b7 96000 Hz"));
}

TEST_F(ConsoleHardwareTest, DeviceNamesArePlainTextWithoutMnemonics) {
    addNamedDevice("usb:desk-sub", "Desk & Sub");
    addNamedDevice("usb:markup", "<b>Bold</b>");
    presetBuses({ControllerFixture::bus("<i>Room</i>", "usb:markup")});
    HardwareAssignments& v = open();
    // In action text a single ampersand marks the next character as a shortcut, and a doubled one
    // shows as a plain ampersand.
    QAction* action = menuAction(addOutputMenu(&v), QStringLiteral("Desk && Sub"));
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(QKeySequence::mnemonic(action->text()).isEmpty());
    action->trigger();
    pump();
    // The action must lead to the device's UID. Finding the device by the menu text would fail, as
    // that text has the doubled ampersand.
    EXPECT_EQ(state().buses().outputBusConfigs.get().back().deviceUID, "usb:desk-sub");
    const auto lines = v.deviceLines();
    ASSERT_EQ(lines.size(), 3u);
    // The list shows the name as it is, with a single ampersand, because the doubling is only for
    // the menu.
    EXPECT_EQ(lines[1].label, QStringLiteral("Desk & Sub"));
    EXPECT_EQ(lines[2].label, QStringLiteral("<b>Bold</b>"));
    EXPECT_EQ(lines[2].users, QStringLiteral("<i>Room</i>"));
    // Outside text is never read as markup (the pickers' fixed titles are theirs).
    for (QLabel* label : v.findChildren<QLabel*>()) {
        QWidget* owner = label->parentWidget();
        // Only the direct parent is tested, so a label nested deeper inside a picker would not be
        // skipped.
        if (dynamic_cast<BusDevicePicker*>(owner) != nullptr || dynamic_cast<DeviceChannelPairPicker*>(owner) != nullptr) continue;
        // A QLabel starts with automatic format detection, which would render "<b>Bold</b>" as
        // bold text. A label that was never set to plain text fails here, and its object name is
        // printed.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
}

TEST_F(ConsoleHardwareTest, ThePageScrollsAsOneAndComesBackCollapsedAfterAnotherPage) {
    std::vector<OutputBusConfig> buses;
    for (int i = 0; i < 8; ++i) buses.push_back(ControllerFixture::bus("Bus " + std::to_string(i), "sim:system-output"));
    presetBuses(buses);
    const std::unique_ptr<MixerContainerView> window(MixerWindowFaces::makeContainer(state()));
    // The smallest window the mixer allows, which makes sure eight rows overflow and there is
    // something to scroll.
    window->resize(MixerContainerView::kMinimumWidth, MixerContainerView::kMinimumHeight);
    window->show();
    state().operatorWindow().showMixerPage(MixerPage::Hardware);
    pump();
    auto* page = byName<ConsoleHardware>(window.get(), QStringLiteral("consolePage"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(titleLabel(page)->text(), QStringLiteral("HARDWARE"));
    EXPECT_EQ(helpLabel(page)->text(),
              QStringLiteral("Assign each bus to a physical output and stereo pair. Device changes need processing "
                             "stopped; they are kept for the next start by themselves, and a profile keeps them "
                             "once it is saved."));
    QScrollBar* bar = scrollArea(page)->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0) << "eight buses do not fit";
    EXPECT_TRUE(scrollArea(page)->widget()->isAncestorOf(titleLabel(page)));
    // Title and assignments sit in the same scrolled widget, so the heading moves away with the
    // rows and does not stay fixed.
    EXPECT_TRUE(scrollArea(page)->widget()->isAncestorOf(assignments(page)));

    // The toggle is below eight rows, so it has to be scrolled into view before a click can reach
    // it.
    scrollArea(page)->ensureWidgetVisible(deviceListToggle(assignments(page)));
    pump();
    // Proves that the toggle really was out of view, or the call above would not have moved the
    // bar.
    EXPECT_GT(bar->value(), 0);
    click(deviceListToggle(assignments(page)));
    EXPECT_TRUE(deviceList(assignments(page))->isVisible());
    state().operatorWindow().showMixerPage(MixerPage::Mixer);
    pump();
    state().operatorWindow().showMixerPage(MixerPage::Hardware);
    pump();
    // Looked up again, because leaving the page may have destroyed it and the old pointer must not
    // be used after the switch.
    page = byName<ConsoleHardware>(window.get(), QStringLiteral("consolePage"));
    ASSERT_NE(page, nullptr);
    // The list was expanded before leaving, so finding it collapsed means the state was not
    // carried over to the page shown now.
    EXPECT_FALSE(assignments(page)->isDeviceListExpanded());
    EXPECT_FALSE(deviceList(assignments(page))->isVisible());
}

TEST_F(ConsoleHardwareTest, Screenshots) {
    addNamedDevice("usb:0a12:desk:0001", "Desk Monitors");
    addNamedDevice("usb:0b34:sub:0002", "Sub & Mid", 8, 96000.0);
    addNamedDevice("usb:0c56:room:0003", "Room Speakers", 2, 44100.0);
    // The Kitchen bus names a UID that was never added, so the picture includes a row that is not
    // connected beside two that are.
    presetBuses({ControllerFixture::bus("Mains", "usb:0a12:desk:0001"), ControllerFixture::bus("Subwoofer", "usb:0b34:sub:0002"),
                 ControllerFixture::bus("Kitchen", "usb:unplugged")});
    // A local page, destroyed at the end of the test and before the fixture it reads from.
    ConsoleHardware page({state().status(), state().buses(), state().processing()});
    page.resize(820, 800);
    page.show();
    pump();
    deviceListToggle(assignments(&page))->click();  // no pointer left hovering over it
    capture(&page, QStringLiteral("ConsoleHardware-stopped"));

    state().processing().startProcessing();
    // Without this check a failed start would go unnoticed and be captured as the running picture.
    ASSERT_TRUE(state().status().isProcessing.get());
    pump();
    capture(&page, QStringLiteral("ConsoleHardware-running"));
    // Ends processing while the page still exists, so nothing is left running when the fixture is
    // torn down.
    state().processing().stopProcessing(true);
}

}  // namespace
}  // namespace veltro::testing
