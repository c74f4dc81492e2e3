/*
 * Exercises the output routing tab as a user would: adding buses through the device popover,
 * selecting and removing them in the list, and moving the divider. Actions go through the widgets
 * or straight to the controller, and the tests then compare the bus list and selection in the
 * state with the list, the editor and the placeholder. Widgets are looked up by object name on
 * each call, since rows and popovers come and go. Two tests also draw or walk the whole tab, one
 * for pictures and one for the Tab order.
 */
#include <QAction>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSplitter>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Platform/Files/Paths.hpp"
#include "Views/Widgets/Controls/BusControlTest.hpp"
#include "Views/Widgets/LiveViews/BusSidebar.hpp"
#include "Views/Widgets/Kit/PopoverFrame.hpp"
#include "Views/Widgets/Kit/UnavailableView.hpp"
#include "Views/Routing/BusConfigEditor.hpp"
#include "Views/Routing/DevicePickerPopover.hpp"
#include "Views/Routing/OutputRoutingView.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

QString textOf(QWidget* view, const char* part) { return ViewHarness::byName<QLabel>(view, part)->text(); }

// The popover's rows top to bottom (a row replaced by a rebuild is hidden until it goes).
std::vector<QAbstractButton*> rowsOf(DevicePickerPopover* popover) {
    std::vector<QAbstractButton*> out;
    for (QAbstractButton* row : ViewHarness::allByName<QAbstractButton>(popover, "deviceRow"))
        if (!row->isHidden()) out.push_back(row);
    return out;
}

// The view is a member, so it is built before the constructor body adds the two devices. Tests can
// likewise add devices later, as the popover reads them when it opens.
class OutputRoutingViewTest : public BusControlTest {
protected:
    OutputRoutingViewTest() {
        addNamedDevice("usb:desk", "Desk Monitor");
        addNamedDevice("usb:sub", "Sub & Mid", 8, 44100.0);
    }

    void showView(int width = 1100, int height = 700) {
        view.resize(width, height);
        view.show();
        activate(&view);
    }

    // Safe to call with the popover already open: the add button also closes it, so the button is
    // clicked only when nothing is presented. Returns null if no popover frame can be found
    // afterwards.
    DevicePickerPopover* openPopover() {
        if (!sidebar()->isAddPopoverPresented()) click(byName(sidebar(), "addButton"));
        PopoverFrame* frame = addPopover();
        return frame == nullptr ? nullptr : byName<DevicePickerPopover>(frame, "devicePickerPopover");
    }

    static std::vector<QString> rowLabels(DevicePickerPopover* popover) {
        std::vector<QString> out;
        for (QAbstractButton* row : rowsOf(popover)) out.push_back(textOf(row, "deviceLabel"));
        return out;
    }
    // The view's parts, by object name.
    BusSidebar* sidebar() { return byName<BusSidebar>(&view, "routingBusList"); }
    // The list's row of a bus, or null.
    BusSidebarRow* sidebarRow(const Uuid& id) {
        for (BusSidebarRow* row : allByName<BusSidebarRow>(sidebar(), "sidebarRow"))
            if (row->busId() == id) return row;
        return nullptr;
    }
    UnavailableView* emptyState() { return byName<UnavailableView>(sidebar(), "emptyState"); }
    PopoverFrame* addPopover() { return byName<PopoverFrame>(sidebar(), "addPopover"); }
    BusConfigEditor* editor() { return byName<BusConfigEditor>(&view, "busConfigEditor"); }
    QWidget* placeholder() { return byName(&view, "routingPlaceholder"); }
    QSplitter* splitter() { return byName<QSplitter>(&view, "routingSplitter"); }

    // Adds through the popover the device with that label.
    void addFromPopover(const QString& label) {
        // A failed ASSERT or FAIL returns from this helper only; the calling test records the
        // failure and carries on. The return after the click matters too, since the click adds a
        // bus and closes the popover whose rows are being walked.
        DevicePickerPopover* popover = openPopover();
        ASSERT_NE(popover, nullptr);
        for (QAbstractButton* row : rowsOf(popover)) {
            if (textOf(row, "deviceLabel") == label) {
                click(row);
                return;
            }
        }
        FAIL() << "no row " << label.toStdString();
    }

    // Goes through the list's context menu and the confirmation, so the bus leaves only after the
    // answer. The id must belong to a configured bus, because the lookup of its name is
    // dereferenced unchecked.
    void remove(const Uuid& id) {
        // The test takes ownership of the menu, which is deleted when this helper ends.
        std::unique_ptr<QMenu> menu(sidebar()->contextMenu(id));
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Remove"));
        // The name is copied before the action runs, since the bus may be gone from the list by
        // the time the dialog's title is compared.
        const std::string name = findOutputBus(state().buses().outputBusConfigs.get(), id)->name;
        menu->actions().front()->trigger();
        // Asked first, naming the bus.
        ASSERT_EQ(dialogs.waiting(), 1u);
        EXPECT_EQ(dialogs.requests.back().title, "Delete '" + name + "'?");
        dialogs.answerConfirm(true);
        pump();
    }

    // Positions shift when a bus is removed, so a test that removes buses has to keep the ids
    // first. An index past the end throws.
    Uuid busAt(std::size_t index) { return state().buses().outputBusConfigs.get().at(index).id; }

    // The names of the list's shown rows, top to bottom.
    std::vector<QString> shownRowNames() {
        std::vector<BusSidebarRow*> rows;
        for (BusSidebarRow* row : allByName<BusSidebarRow>(sidebar(), "sidebarRow"))
            if (row->isVisible()) rows.push_back(row);
        // Rows are ordered by their y in the view's coordinates, so the result is the order on
        // screen and not the order in which the lookup returns them.
        std::sort(rows.begin(), rows.end(), [this](QWidget* a, QWidget* b) {
            return a->mapTo(&view, QPoint()).y() < b->mapTo(&view, QPoint()).y();
        });
        std::vector<QString> names;
        for (BusSidebarRow* row : rows) names.push_back(textOf(row, "busName"));
        return names;
    }
    QString editorName() { return byName<QLineEdit>(editor(), "nameField")->text(); }

    OutputRoutingView view{{{state().buses()}, state().status(), state().meters()}};
};

// The Operator window's bus editor, with its routing sections, reads top to bottom under Tab.
TEST_F(OutputRoutingViewTest, TabReadsTheBusEditorTopToBottom) {
    // With the limiter on and a ceiling set, both sliders of the cap section are shown; hidden
    // widgets would be left out of the Tab order. A ceiling of 0.0 still counts as set.
    auto bus = ControllerFixture::bus("Mains", "usb:desk");
    bus.limiterEnabled = true;
    bus.outputCapDb = 0.0f;
    presetBuses({bus});
    state().buses().selectBus(bus.id);
    showView(1100, 3000);
    pump();
    ASSERT_TRUE(view.showsEditor());
    const auto visited = tabThrough(byName<QLineEdit>(editor(), "nameField"), 80);
    EXPECT_EQ(againstReadingOrder(editor(), visited), QStringList());
    // Keeps the order check above from passing on a walk that hardly visited the editor: an empty
    // walk has nothing out of order.
    EXPECT_GE(std::count_if(visited.begin(), visited.end(), [this](QWidget* w) { return editor()->isAncestorOf(w); }), 12);
}

// Goes through the three cases in which the editor stays away: no buses, buses without a
// selection, and a selection that names none of them.
TEST_F(OutputRoutingViewTest, WithNoBusesTheListAndThePaneShowTheirEmptyStates) {
    showView();
    EXPECT_EQ(byName<QLabel>(sidebar(), "headerTitle")->text(), QStringLiteral("Output Buses"));
    ASSERT_TRUE(emptyState()->isVisible());
    EXPECT_EQ(textOf(emptyState(), "unavailableTitle"), QStringLiteral("No Output Buses"));
    EXPECT_EQ(textOf(emptyState(), "unavailableDescription"), QStringLiteral("Click + to add an output device"));
    EXPECT_FALSE(view.showsEditor());
    ASSERT_TRUE(placeholder()->isVisible());
    EXPECT_EQ(textOf(placeholder(), "unavailableTitle"), QStringLiteral("Select a Bus"));
    EXPECT_EQ(textOf(placeholder(), "unavailableDescription"), QStringLiteral("Select an output bus to configure it"));
    EXPECT_FALSE(state().buses().selectedBusId.get()) << "showing the tab selects nothing";

    // Buses without a selection: still the placeholder, until a row is clicked.
    presetBuses({ControllerFixture::bus("Mains", "usb:desk"), ControllerFixture::bus("Sub", "usb:sub")});
    pump();
    EXPECT_FALSE(view.showsEditor());
    EXPECT_FALSE(state().buses().selectedBusId.get());
    click(sidebarRow(busAt(1)));
    EXPECT_EQ(state().buses().selectedBusId.get(), busAt(1));
    EXPECT_TRUE(view.showsEditor());
    EXPECT_EQ(editor()->busId(), busAt(1));
    EXPECT_TRUE(sidebarRow(busAt(1))->isChecked());
    EXPECT_FALSE(sidebarRow(busAt(0))->isChecked());

    // A selection written elsewhere moves the list's mark; one naming no bus shows the placeholder.
    state().buses().selectBus(busAt(0));
    pump();
    EXPECT_TRUE(sidebarRow(busAt(0))->isChecked());
    EXPECT_FALSE(sidebarRow(busAt(1))->isChecked());
    EXPECT_EQ(editor()->busId(), busAt(0));
    // Writes the property directly with a random id that matches no bus. The editor must give way
    // to the placeholder and the row lose its mark, although the list itself has not changed.
    TestWrite::set(state().buses().selectedBusId, Uuid::random());
    pump();
    EXPECT_FALSE(view.showsEditor());
    EXPECT_FALSE(sidebarRow(busAt(0))->isChecked());
}

TEST_F(OutputRoutingViewTest, ThePopoverAddsABusForAnUnusedDeviceAndClosesTheFirstBusIsSelected) {
    showView();
    DevicePickerPopover* popover = openPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_GE(popover->width(), 280);
    EXPECT_EQ(byName<QLabel>(popover, "popoverTitle")->text(), QStringLiteral("Available Devices"));
    EXPECT_FALSE(byName<QLabel>(popover, "allAssigned")->isVisible());
    // The fixture's two devices follow the system output, which is already there. The indices used
    // below rely on this order: 1 is the desk, 2 the sub.
    EXPECT_EQ(rowLabels(popover), (std::vector<QString>{"System", "Desk Monitor", "Sub & Mid"}));
    EXPECT_EQ(byName<QLabel>(rowsOf(popover)[2], "deviceDetail")->text(), QStringLiteral("8ch @ 44100Hz"));
    // Plain text keeps a device name that happens to contain markup from being drawn as rich text.
    EXPECT_EQ(byName<QLabel>(rowsOf(popover)[2], "deviceLabel")->textFormat(), Qt::PlainText);
    // QRect::bottom() is the last row of pixels inside the rectangle, hence the extra 1. A row at
    // y 0 with height 40 has bottom 39, and a next row at y 48 gives 48 - 39 - 1 = 8.
    EXPECT_EQ(rowsOf(popover)[1]->y() - rowsOf(popover)[0]->geometry().bottom() - 1, 8) << "rows 8 apart";

    click(rowsOf(popover)[1]);
    EXPECT_FALSE(sidebar()->isAddPopoverPresented()) << "the popover closes";
    ASSERT_EQ(state().buses().outputBusConfigs.get().size(), 1u);
    const Uuid desk = busAt(0);
    EXPECT_EQ(state().buses().outputBusConfigs.get()[0].deviceUID, "usb:desk");
    EXPECT_EQ(state().buses().selectedBusId.get(), desk) << "the first bus becomes selected";
    EXPECT_TRUE(view.showsEditor());
    EXPECT_EQ(editor()->busId(), desk);
    EXPECT_EQ(byName<QLineEdit>(editor(), "nameField")->text(), QStringLiteral("Desk Monitor"));

    // A second bus goes to the end and the selection stays; the device is no longer offered.
    popover = openPopover();
    ASSERT_NE(popover, nullptr);
    // The desk has gone from the offer, so index 1 now means the sub.
    EXPECT_EQ(rowLabels(popover), (std::vector<QString>{"System", "Sub & Mid"}));
    click(rowsOf(popover)[1]);
    ASSERT_EQ(state().buses().outputBusConfigs.get().size(), 2u);
    EXPECT_EQ(state().buses().outputBusConfigs.get()[1].deviceUID, "usb:sub");
    // Only the first bus is selected on being added; this one must not take the selection away
    // from the desk.
    EXPECT_EQ(state().buses().selectedBusId.get(), desk);
    EXPECT_EQ(sidebar()->rowOrder(), (std::vector<Uuid>{desk, busAt(1)}));

    addFromPopover(QStringLiteral("System"));
    popover = openPopover();
    ASSERT_NE(popover, nullptr);
    // System was the last device without a bus. With all three taken, the note stands in for the
    // rows.
    EXPECT_TRUE(rowsOf(popover).empty());
    EXPECT_TRUE(byName<QLabel>(popover, "allAssigned")->isVisible());
    EXPECT_EQ(byName<QLabel>(popover, "allAssigned")->text(), QStringLiteral("All devices already assigned"));
    click(byName(sidebar(), "addButton"));
    EXPECT_FALSE(sidebar()->isAddPopoverPresented());
}

TEST_F(OutputRoutingViewTest, TheOpenPopoverFollowsTheBusListAndADisconnectedBusKeepsItsDevice) {
    // The bus names a device that is not present and is switched off besides. Neither may free the
    // device for a second bus once it appears.
    OutputBusConfig gone = ControllerFixture::bus("Gone", "usb:later");
    gone.isEnabled = false;
    presetBuses({gone});
    showView();
    DevicePickerPopover* popover = openPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(rowLabels(popover), (std::vector<QString>{"System", "Desk Monitor", "Sub & Mid"}));

    // The device comes back: the bus still claims it (the list is read again when the popover opens).
    addNamedDevice("usb:later", "Desk Monitor");
    // The popover is still open here, so this click closes it, and openPopover() then opens it
    // again with the new device known.
    click(byName(sidebar(), "addButton"));
    popover = openPopover();
    ASSERT_NE(popover, nullptr);
    // Two devices are now called Desk Monitor, so the one on offer gets the end of its UID, "desk"
    // from "usb:desk". The other belongs to the bus and is not listed, but it still makes the bare
    // name ambiguous.
    EXPECT_EQ(rowLabels(popover), (std::vector<QString>{"System", QString::fromUtf8("Desk Monitor \u2026desk"), "Sub & Mid"}))
        << "its namesake is told apart against the whole list";

    // A bus added elsewhere while the popover is open is seen at once.
    ASSERT_TRUE(state().buses().addBusByDeviceUID("usb:sub"));
    pump();
    // The same popover object is read without reopening it, so the row must have gone through an
    // update while it was open.
    EXPECT_EQ(rowLabels(popover), (std::vector<QString>{"System", QString::fromUtf8("Desk Monitor \u2026desk")}));
}

TEST_F(OutputRoutingViewTest, RemovingBusesMovesTheSelectionAsTheControllerSays) {
    presetBuses({ControllerFixture::bus("A", "usb:desk"), ControllerFixture::bus("B", "usb:sub"),
                 ControllerFixture::bus("C", "sim:system-output")});
    // The ids are taken now because busAt() counts positions: once B is removed, index 1 would
    // mean C.
    const Uuid a = busAt(0), b = busAt(1), c = busAt(2);
    state().buses().selectBus(b);
    showView();
    ASSERT_EQ(editor()->busId(), b);

    // B is the selected bus, so its removal has to choose another. A is the first of the two that
    // remain, and the editor follows it.
    remove(b);
    EXPECT_EQ(state().buses().selectedBusId.get(), a) << "the first remaining bus";
    EXPECT_EQ(editor()->busId(), a);
    EXPECT_EQ(byName<QLineEdit>(editor(), "nameField")->text(), QStringLiteral("A"));

    remove(c);
    EXPECT_EQ(state().buses().selectedBusId.get(), a) << "another bus's removal keeps the selection";
    EXPECT_TRUE(view.showsEditor());

    // Also while processing runs.
    state().processing().startProcessing();
    // Makes sure processing did start; otherwise the removal below would only repeat the idle
    // case.
    ASSERT_TRUE(state().status().isProcessing.get());
    remove(a);
    EXPECT_TRUE(state().buses().outputBusConfigs.get().empty());
    // A was the last bus, so there is nothing to move the selection to. It becomes empty, and both
    // the list and the pane return to their empty states.
    EXPECT_FALSE(state().buses().selectedBusId.get());
    EXPECT_FALSE(view.showsEditor());
    EXPECT_TRUE(placeholder()->isVisible());
    EXPECT_TRUE(emptyState()->isVisible());
    state().processing().stopProcessing(true);
}

// The limits are checked at the starting width, after each drag and in the size hint, because each
// could break without the others.
TEST_F(OutputRoutingViewTest, TheDividerKeepsTheListBetween220And300AndTheEditorAtLeast450) {
    presetBuses({ControllerFixture::bus("Mains", "usb:desk")});
    showView(1100, 600);
    QWidget* list = splitter()->widget(0);
    QWidget* pane = splitter()->widget(1);
    EXPECT_GE(list->width(), 220);
    EXPECT_LE(list->width(), 300);
    QSplitterHandle* handle = splitter()->handle(1);
    const QPoint centre = handle->rect().center();
    // The drags build on each other, and the first two go far beyond the 80 pixels between the
    // limits, in both directions. The start point is in the handle's own coordinates, so it stays
    // valid after the handle has moved.
    for (int dx : {-400, 600, -50, 900}) {
        drag(handle, centre, centre + QPoint(dx, 0));
        EXPECT_GE(list->width(), 220) << dx;
        EXPECT_LE(list->width(), 300) << dx;
        EXPECT_GE(pane->width(), 450) << dx;
    }
    // Both minimums together are 670; if the view allowed less, a narrow window would have to
    // squeeze one of the panes.
    EXPECT_GE(view.minimumSizeHint().width(), 220 + 450) << "neither pane collapses";
    EXPECT_FALSE(splitter()->childrenCollapsible());
}

// Draws the open popover over the tab where it stands, in both appearances.
void capturePopoverOver(QWidget* tab, PopoverFrame* frame, const QString& name) {
    // Maps the frame's corner through global coordinates into the tab's, so its separate grab is
    // painted where the popover stands.
    const QPoint at = tab->mapFromGlobal(frame->mapToGlobal(QPoint(0, 0)));
    for (const Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        ViewTheme::applyAppearance(tab, appearance);
        ViewTheme::applyAppearance(frame, appearance);
        QPixmap image = tab->grab();
        QPainter painter(&image);
        painter.drawPixmap(at, frame->grab());
        // The painter has to let go of the pixmap before it is saved.
        painter.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "PNG"));
        const auto file = ViewHarness::artifactFolder() /
                          (name.toStdString() + (appearance == Appearance::Light ? "-light.png" : "-dark.png"));
        std::string error;
        // The size is passed along because PNG data contains zero bytes, at which a view made from
        // the pointer alone would end.
        EXPECT_TRUE(writeFileAtomically(file, std::string_view(png.constData(), static_cast<std::size_t>(png.size())), &error))
            << error;
    }
    // An empty palette drops what was set on the widgets, so they take their colours from their
    // surroundings again and later checks are not left in the dark appearance.
    tab->setPalette(QPalette());
    frame->setPalette(QPalette());
}

// Each picture is taken only after checks on what it should show, so a picture of the wrong state
// comes with a failed test. The three buses cover a plain one, one with inverted polarity and
// solo, and a muted one whose device is missing.
TEST_F(OutputRoutingViewTest, Pictures) {
    addNamedDevice("alsa:usb:AB12CD34:0", "Studio Speaker");
    addNamedDevice("alsa:usb:EF56GH78:0", "Studio Speaker");
    OutputBusConfig mains = ControllerFixture::bus("Mains L/R", "usb:desk");
    mains.volumeDb = -3.5f;
    mains.delayMs = 2.4;
    OutputBusConfig sub = ControllerFixture::bus("Sub & Mid", "usb:sub");
    sub.polarityInverted = true;
    sub.isSoloed = true;
    OutputBusConfig rear = ControllerFixture::bus("Rear (unplugged)", "usb:rear");
    rear.isMuted = true;
    presetBuses({mains, sub, rear});
    DspAppStateTestAccess::resolveDeviceIDs(state());
    state().buses().selectBus(mains.id);
    showView(1100, 760);
    // No device has the UID "usb:rear", so the third bus stays at device ID 0. The picture of a
    // disconnected bus depends on this.
    ASSERT_EQ(state().buses().outputBusConfigs.get()[2].deviceID, 0u);
    // The three rows in list order, the list left of the editor of Mains, both within the tab.
    EXPECT_EQ(shownRowNames(), (std::vector<QString>{"Mains L/R", "Sub & Mid", "Rear (unplugged)"}));
    EXPECT_LE(splitter()->widget(0)->geometry().right(), splitter()->widget(1)->geometry().left());
    EXPECT_TRUE(view.rect().contains(splitter()->geometry()));
    ASSERT_TRUE(view.showsEditor());
    EXPECT_EQ(editorName(), QStringLiteral("Mains L/R"));
    EXPECT_EQ(textOf(editor(), "volumeText"), QStringLiteral("-3.5 dB"));
    EXPECT_FALSE(byName(editor(), "deviceNotConnected")->isVisible());
    capture(&view, QStringLiteral("OutputRoutingView-3buses"));

    state().buses().selectBus(sub.id);
    pump();
    EXPECT_EQ(editorName(), QStringLiteral("Sub & Mid"));
    EXPECT_TRUE(byName(editor(), "polarityDot")->isVisible());
    EXPECT_TRUE(sidebarRow(sub.id)->badgeTexts().contains(QString::fromUtf8("\u00F8"))) << "the list marks it too";
    capture(editor(), QStringLiteral("OutputRoutingView-editor-polarity"));

    state().buses().selectBus(rear.id);
    pump();
    EXPECT_EQ(editorName(), QStringLiteral("Rear (unplugged)"));
    EXPECT_TRUE(byName(editor(), "deviceNotConnected")->isVisible());
    EXPECT_TRUE(byName(sidebarRow(rear.id), "muteIcon")->isVisible());
    capture(&view, QStringLiteral("OutputRoutingView-disconnected"));

    DevicePickerPopover* popover = openPopover();
    ASSERT_NE(popover, nullptr);
    // The desk and the sub are taken by buses, which leaves the system output and the two
    // namesakes. Their UIDs both end in ":0", so the suffix comes from the part before it:
    // "AB12CD34" gives "CD34" and "EF56GH78" gives "GH78".
    EXPECT_EQ(rowLabels(popover), (std::vector<QString>{"System", QString::fromUtf8("Studio Speaker \u2026CD34"),
                                                        QString::fromUtf8("Studio Speaker \u2026GH78")}));
    EXPECT_TRUE(addPopover()->isVisible());
    EXPECT_FALSE(byName(popover, "allAssigned")->isVisible());
    // Rows reaching outside the popover would be cut off in the picture taken next.
    for (QAbstractButton* row : rowsOf(popover)) EXPECT_TRUE(popover->rect().contains(row->geometry())) << textOf(row, "deviceLabel").toStdString();
    capturePopoverOver(&view, addPopover(), QStringLiteral("OutputRoutingView-popover"));
}

}  // namespace
}  // namespace veltro::testing
