/*
 * Drives the bus sidebar through clicks, keys, an accessibility action and changes to the bus
 * state, then reads back its rows, badges, notes and selection. Changes to the bus list are
 * checked after pump() has let the sidebar take them in, whereas refresh() takes effect at once
 * and serves when the embedder's own override or selection has changed. The sidebar reports
 * through callbacks and the selection binding, and the tests record these calls to show what it
 * leaves to the embedder. What the options and the binding capture is declared before the sidebar,
 * so it outlives it.
 */
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Models/ProgramMute.hpp"
#include "Views/Widgets/Controls/ProgramMuteNote.hpp"
#include "Views/Widgets/LiveViews/BusMeterView.hpp"
#include "Views/Widgets/LiveViews/BusSidebar.hpp"
#include "Views/Widgets/Kit/UnavailableView.hpp"
#include "Views/Widgets/LiveViews/ConsoleLiveViews.hpp"
#include "Views/Support/ControllerViewTest.hpp"

namespace veltro::testing {
namespace {

using namespace std::chrono_literals;

// The adjacent literals join into one JSON array of three bands, which is where the EQ badge's
// count of 3 comes from.
constexpr const char* kThreeBands =
    R"([{"type":"peaking","freq":100,"q":1,"gain":2},{"type":"peaking","freq":800,"q":1,"gain":-2},)"
    R"({"type":"high_shelf","freq":6000,"q":0.7,"gain":1}])";

// The embedder's selection, counting the sidebar's writes.
struct Selection {
    std::optional<Uuid> value;
    int writes = 0;
    // Both functions capture this, so the Selection must stay at its address for as long as a
    // sidebar uses the binding. Writes through the setter are counted; a test that assigns value
    // directly adds nothing to the count.
    BusSelectionBinding binding() {
        return {[this] { return value; }, [this](std::optional<Uuid> id) {
                    value = id;
                    ++writes;
                }};
    }
};

OutputBusConfig makeBus(const std::string& name) {
    OutputBusConfig bus(name, "sink." + name);
    // A non-zero device for each bus made here; Captures puts 0 in its place for the bus without a
    // device.
    bus.deviceID = 7;
    return bus;
}

CrossoverConfig crossover(CrossoverConfig::FilterType type, float frequency) {
    CrossoverConfig c;
    c.type = type;
    c.frequency = frequency;
    c.order = 4;
    return c;
}

// The widget of the last visible item of a row's layout.
QWidget* lastVisibleItem(QWidget* row) {
    QLayout* layout = row->layout();
    for (int i = layout->count() - 1; i >= 0; --i) {
        // Null for spacers and nested layouts, which are passed over. isHidden() asks about the
        // widget itself, so the answer does not depend on whether its parents are shown.
        QWidget* w = layout->itemAt(i)->widget();
        if (w != nullptr && !w->isHidden()) return w;
    }
    return nullptr;
}

class BusSidebarTest : public ControllerViewTest {
protected:
    // These helpers find widgets by object name, so a name changed in the sidebar breaks the tests
    // that look for it. A lookup without a match gives null, which the tests use to show that a
    // part was not built.
    static QLabel* headerLabel(QWidget& sidebar) { return byName<QLabel>(&sidebar, QStringLiteral("headerTitle")); }
    static QToolButton* addButton(QWidget& sidebar) { return byName<QToolButton>(&sidebar, QStringLiteral("addButton")); }
    static PopoverFrame* addPopover(QWidget& sidebar) { return byName<PopoverFrame>(&sidebar, QStringLiteral("addPopover")); }
    static UnavailableView* emptyState(QWidget& sidebar) {
        return byName<UnavailableView>(&sidebar, QStringLiteral("emptyState"));
    }
    static QScrollArea* list(QWidget& sidebar) { return byName<QScrollArea>(&sidebar, QStringLiteral("busList")); }
    // The row of a bus, or null.
    static BusSidebarRow* rowOf(QWidget& sidebar, const Uuid& id) {
        for (BusSidebarRow* row : allByName<BusSidebarRow>(&sidebar, QStringLiteral("sidebarRow")))
            if (row->busId() == id) return row;
        return nullptr;
    }
    static BusMeterView* meterOf(QWidget* row) { return byName<BusMeterView>(row, QStringLiteral("meter")); }
    static QLabel* nameOf(QWidget* row) { return byName<QLabel>(row, QStringLiteral("busName")); }
    static QWidget* muteIconOf(QWidget* row) { return byName(row, QStringLiteral("muteIcon")); }

    // Gives the drawn symbol as an image, so that two views can be compared pixel by pixel.
    QImage symbolImage(UnavailableView* view) {
        return byName<QLabel>(view, QStringLiteral("unavailableSymbol"))->pixmap().toImage();
    }
    // GoogleTest builds a new fixture for each test, so each starts with nothing selected and no
    // writes. As a member it outlives the sidebars local to a test body.
    Selection selection;
};

TEST_F(BusSidebarTest, EmptyStateGivesWayToTheControllersListInItsOrder) {
    BusSidebar sidebar({state().status(), state().buses(), state().meters()}, selection.binding());
    sidebar.resize(260, 400);
    sidebar.show();
    pump();

    EXPECT_EQ(headerLabel(sidebar)->text(), QStringLiteral("Output Buses"));
    EXPECT_EQ(addButton(sidebar), nullptr) << "hidden by default";
    ASSERT_TRUE(emptyState(sidebar)->isVisible());
    EXPECT_FALSE(list(sidebar)->isVisible());
    EXPECT_EQ(byName<QLabel>(emptyState(sidebar), QStringLiteral("unavailableTitle"))->text(), QStringLiteral("No Output Buses"));
    EXPECT_EQ(byName<QLabel>(emptyState(sidebar), QStringLiteral("unavailableDescription"))->text(),
              QStringLiteral("Click + to add an output device"));
    UnavailableView reference(QStringLiteral("speaker.slash"), QStringLiteral("No Output Buses"));
    // The symbols are compared as images, so both views need the same palette; a difference in
    // colour alone would make them unequal.
    reference.setPalette(sidebar.palette());
    EXPECT_EQ(symbolImage(emptyState(sidebar)), symbolImage(&reference)) << "the speaker.slash symbol";

    // The first bus, added by the controller: the list replaces the empty state, no sidebar action.
    machine().addDevice("sink.first");
    const std::optional<Uuid> first = state().buses().addBusByDeviceUID("sink.first");
    ASSERT_TRUE(first);
    pump();
    EXPECT_FALSE(emptyState(sidebar)->isVisible());
    EXPECT_TRUE(list(sidebar)->isVisible());
    EXPECT_EQ(sidebar.rowOrder(), std::vector<Uuid>{*first});
    EXPECT_TRUE(rowOf(sidebar, *first)->isVisible());

    machine().addDevice("sink.second");
    const std::optional<Uuid> second = state().buses().addBusByDeviceUID("sink.second");
    ASSERT_TRUE(second);
    pump();
    EXPECT_EQ(sidebar.rowOrder(), (std::vector<Uuid>{*first, *second})) << "an appended bus comes last";
    // rowOrder() alone would not show where the rows stand, so their y positions are compared as
    // well.
    EXPECT_GT(rowOf(sidebar, *second)->y(), rowOf(sidebar, *first)->y());
    EXPECT_EQ(selection.writes, 0);

    // A new order moves the same rows.
    QPointer<BusSidebarRow> firstRow = rowOf(sidebar, *first);
    // A copy, so the swap does not touch the state's list before presetBuses() puts the new order
    // in place.
    std::vector<OutputBusConfig> reversed = state().buses().outputBusConfigs.get();
    std::swap(reversed[0], reversed[1]);
    presetBuses(reversed);
    pump();
    EXPECT_EQ(sidebar.rowOrder(), (std::vector<Uuid>{*second, *first}));
    EXPECT_EQ(rowOf(sidebar, *first), firstRow.data());
    EXPECT_GT(firstRow->y(), rowOf(sidebar, *second)->y());

    state().buses().removeBus(*first);
    state().buses().removeBus(*second);
    pump();
    EXPECT_TRUE(emptyState(sidebar)->isVisible());
    EXPECT_TRUE(firstRow.isNull());
}

TEST_F(BusSidebarTest, ALongNameIsCutWithAMarkAndLeavesTheListItsWidth) {
    presetBuses({makeBus("Mains"), makeBus("Sub")});
    const Uuid mains = state().buses().outputBusConfigs.get()[0].id;
    BusSidebar sidebar({state().status(), state().buses(), state().meters()}, selection.binding());
    // Measured with the short names, as the width that the long name must not change.
    const int before = sidebar.sizeHint().width();
    // Each replace swaps one character for one space, so the name stays 119 long, in words of 10,
    // 49 and 58 characters.
    state().buses().updateBusName(mains, std::string(119, 'x').replace(10, 1, " ").replace(60, 1, " "));
    pump();
    EXPECT_EQ(sidebar.sizeHint().width(), before) << "the name does not widen the list";
    sidebar.resize(260, 400);
    sidebar.show();
    pump();
    QLabel* name = nameOf(rowOf(sidebar, mains));
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
    // The mapped point lies just past the label's right edge, so it may equal the sidebar's width.
    EXPECT_LE(name->mapTo(&sidebar, QPoint(name->width(), 0)).x(), sidebar.width());
    // The cut concerns the drawn text alone: the accessible name keeps all 119 characters.
    EXPECT_EQ(rowOf(sidebar, mains)->accessibleName().size(), 119);
}

TEST_F(BusSidebarTest, RowsAreUpdatedInPlaceAndARemovedRowIsGoneAfterOneTurn) {
    presetBuses({makeBus("Mains"), makeBus("Sub")});
    const Uuid mains = state().buses().outputBusConfigs.get()[0].id;
    const Uuid sub = state().buses().outputBusConfigs.get()[1].id;
    BusSidebar sidebar({state().status(), state().buses(), state().meters()}, selection.binding());
    sidebar.resize(260, 400);
    sidebar.show();
    pump();

    QPointer<BusSidebarRow> row = rowOf(sidebar, mains);
    QPointer<BusMeterView> meter = meterOf(row);
    ASSERT_TRUE(row && meter);
    // Taken while both rows exist and compared before the second is removed, so an equal count
    // means that the updates neither added nor lost a meter.
    const std::size_t tickerViews = ConsoleTicker::shared().viewCount();

    // Five volumes from 0 down to -4, then a name, a mute and a delay, all before one pump(): the
    // row has to take in the whole batch without being replaced.
    for (int step = 0; step < 5; ++step) state().buses().updateBusVolume(mains, -1.0f * static_cast<float>(step));
    state().buses().updateBusName(mains, "Mains <b>L/R</b>");
    state().buses().toggleBusMute(mains);
    state().buses().updateBusDelay(mains, 2.5);
    pump();
    EXPECT_EQ(rowOf(sidebar, mains), row.data()) << "the same row";
    EXPECT_EQ(meterOf(row), meter.data()) << "the same meter, with its ballistics";
    EXPECT_EQ(ConsoleTicker::shared().viewCount(), tickerViews);
    EXPECT_EQ(nameOf(row)->text(), QStringLiteral("Mains <b>L/R</b>"));
    // Plain text keeps the tags of the name as typed; as rich text the label would turn them into
    // bold type.
    EXPECT_EQ(nameOf(row)->textFormat(), Qt::PlainText);
    EXPECT_TRUE(muteIconOf(row)->isVisible());
    EXPECT_EQ(row->badgeTexts(), QStringList{QString::fromUtf8("\u0394" "2.50ms")});

    state().buses().removeBus(sub);
    pump();
    EXPECT_EQ(rowOf(sidebar, sub), nullptr);
    EXPECT_EQ(sidebar.rowOrder(), std::vector<Uuid>{mains});
    EXPECT_EQ(rowOf(sidebar, mains), row.data());
}

TEST_F(BusSidebarTest, BadgesAndBandCountPrecedence) {
    OutputBusConfig crossed = makeBus("Crossed");
    // The badge rounds to the nearest whole number, so 80.6 reads HP 81.
    crossed.crossover = crossover(CrossoverConfig::FilterType::highPass, 80.6f);
    crossed.userBands = PEQBandText(kThreeBands);
    // A delay of 0 gets no badge, so the polarity sign follows the EQ count directly in the
    // expected list.
    crossed.delayMs = 0.0;
    crossed.polarityInverted = true;
    OutputBusConfig plain = makeBus("Plain");
    plain.crossover = crossover(CrossoverConfig::FilterType::lowPass, 120.0f);
    plain.isEnabled = false;
    presetBuses({crossed, plain});

    std::optional<int> overridden;
    int asked = 0;
    BusSidebarOptions options;
    // An empty result hands the choice back to the bus's own bands. The lambda reads overridden by
    // reference at each call, so the badge goes from 3 to 5 and back to 3 as the variable is
    // empty, set and emptied again.
    options.bandCountOverride = [&](const Uuid& id) -> std::optional<int> {
        ++asked;
        return id == crossed.id ? overridden : std::nullopt;
    };
    BusSidebar sidebar({state().status(), state().buses(), state().meters()}, selection.binding(), options);
    sidebar.show();
    pump();

    const QString eq3 = QString::fromUtf8("EQ\u00B73");
    EXPECT_EQ(rowOf(sidebar, crossed.id)->badgeTexts(), (QStringList{QStringLiteral("HP 81"), eq3, QString::fromUtf8("\u00F8")}));
    EXPECT_EQ(rowOf(sidebar, plain.id)->badgeTexts(), QStringList{QStringLiteral("LP 120")});
    EXPECT_EQ(rowOf(sidebar, crossed.id)->model().dotColor, ColorRole::Green);
    EXPECT_EQ(rowOf(sidebar, plain.id)->model().dotColor, ColorRole::Grey);
    EXPECT_EQ(asked, 2) << "once per row";

    // The embedder's override changes without a bus-list change: refresh() reads it again.
    overridden = 5;
    sidebar.refresh();
    EXPECT_EQ(rowOf(sidebar, crossed.id)->badgeTexts().at(1), QString::fromUtf8("EQ\u00B75"));
    // Two calls at the start and two more from refresh(): the override is asked again for each
    // row, not remembered.
    EXPECT_EQ(asked, 4);
    overridden.reset();
    sidebar.refresh();
    EXPECT_EQ(rowOf(sidebar, crossed.id)->badgeTexts().at(1), eq3);
}

TEST_F(BusSidebarTest, AddButtonVariants) {
    // One case: which options are set and whether a button is expected. A button needs the request
    // and at least one of the two actions; if both are given, the press opens the popover.
    struct Row {
        const char* what;
        bool show;
        bool withOnAdd;
        bool withPopover;
        bool button;
    };
    const Row rows[] = {
        {"asked with neither", true, false, false, false},
        {"not asked", false, true, true, false},
        {"plain action", true, true, false, true},
        {"popover wins", true, true, true, true},
    };
    for (const Row& row : rows) {
        int added = 0;
        int built = 0;
        BusSidebarOptions options;
        options.showAddButton = row.show;
        if (row.withOnAdd) options.onAdd = [&] { ++added; };
        if (row.withPopover) {
            // Builds the content and receives the function that closes the popover. The click
            // handler keeps its own copy, because it runs after this call has returned.
            options.addButtonPopover = [&](std::function<void()> close) {
                ++built;
                auto* done = new QPushButton(QStringLiteral("Done"));
                done->setObjectName(QStringLiteral("done"));
                QObject::connect(done, &QPushButton::clicked, [close] { close(); });
                return done;
            };
        }
        BusSidebar sidebar({state().status(), state().buses(), state().meters()}, selection.binding(), options);
        sidebar.resize(260, 300);
        sidebar.show();
        activate(&sidebar);
        EXPECT_EQ(addButton(sidebar) != nullptr, row.button) << row.what;
        // The first two cases end here, having no button to press.
        if (addButton(sidebar) == nullptr) continue;

        click(addButton(sidebar));
        if (!row.withPopover) {
            EXPECT_EQ(added, 1) << row.what;
            EXPECT_EQ(addPopover(sidebar), nullptr);
            continue;
        }
        EXPECT_EQ(added, 0) << "the popover variant does not call onAdd";
        ASSERT_TRUE(sidebar.isAddPopoverPresented());
        // Closing has to destroy the frame and not just hide it, which the QPointer shows by
        // turning null.
        QPointer<PopoverFrame> frame = addPopover(sidebar);
        ASSERT_TRUE(frame && frame->isVisible());
        // The search starts at the button instead of the sidebar, so it finds the frame only if
        // that is a descendant of the button.
        EXPECT_EQ(byName<PopoverFrame>(addButton(sidebar), QStringLiteral("addPopover")), frame.data())
            << "anchored at the button";
        EXPECT_EQ(built, 1);

        // The second press closes it; the press is not replayed to the button, so nothing reopens.
        bool noReplay = false;
        // Read while closed is being emitted and kept in a local, because the frame no longer
        // exists once click() has returned.
        QObject::connect(frame, &PopoverFrame::closed, [&] { noReplay = frame->testAttribute(Qt::WA_NoMouseReplay); });
        click(addButton(sidebar));
        EXPECT_FALSE(sidebar.isAddPopoverPresented());
        EXPECT_TRUE(frame.isNull());
        EXPECT_TRUE(noReplay);
        EXPECT_EQ(built, 1);

        // The content closes it through the function it was given.
        click(addButton(sidebar));
        ASSERT_TRUE(sidebar.isAddPopoverPresented());
        // The frame is looked up afresh, since this is a second one and the earlier pointer is
        // null.
        click(byName<QPushButton>(addPopover(sidebar), QStringLiteral("done")));
        EXPECT_FALSE(sidebar.isAddPopoverPresented());
        EXPECT_EQ(added, 0);
    }
}

TEST_F(BusSidebarTest, MetersCanBeLeftOutLeavingTheMuteIconLast) {
    OutputBusConfig muted = makeBus("Muted");
    // The mute icon shows for a muted bus, so it can be the last visible item once the meter is
    // left out.
    muted.isMuted = true;
    presetBuses({muted});
    for (const bool meters : {true, false}) {
        BusSidebarOptions options;
        options.showPeakMeters = meters;
        BusSidebar sidebar({state().status(), state().buses(), state().meters()}, selection.binding(), options);
        sidebar.show();
        pump();
        BusSidebarRow* row = rowOf(sidebar, muted.id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(allByName<BusMeterView>(row, QStringLiteral("meter")).size(), meters ? 1 : 0);
        if (meters) {
            EXPECT_EQ(lastVisibleItem(row), meterOf(row));
            EXPECT_EQ(meterOf(row)->size(), QSize(12, 20));
            EXPECT_FALSE(meterOf(row)->isHorizontal());
            EXPECT_EQ(meterOf(row)->busId(), muted.id);
        } else {
            EXPECT_EQ(lastVisibleItem(row), muteIconOf(row));
        }
    }
}

TEST_F(BusSidebarTest, ContextMenuRemoveOnlyWithOnRemove) {
    presetBuses({makeBus("Mains"), makeBus("Sub")});
    const Uuid sub = state().buses().outputBusConfigs.get()[1].id;
    for (const bool withRemove : {false, true}) {
        std::vector<Uuid> removed;
        BusSidebarOptions options;
        // Setting onRemove is what puts the Remove entry in the menu. It receives the id of the
        // row whose menu was opened, and that row need not be selected.
        if (withRemove) options.onRemove = [&](const Uuid& id) { removed.push_back(id); };
        BusSidebar sidebar({state().status(), state().buses(), state().meters()}, selection.binding(), options);
        sidebar.show();
        activate(&sidebar);
        BusSidebarRow* row = rowOf(sidebar, sub);
        QMenu* menu = openContextMenu(row);
        if (!withRemove) {
            EXPECT_EQ(menu, nullptr) << "an empty menu is not shown";
            EXPECT_EQ(sidebar.contextMenu(sub), nullptr);
            continue;
        }
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Remove"));
        menu->actions().front()->trigger();
        menu->close();
        pump();
        EXPECT_EQ(removed, std::vector<Uuid>{sub});
        EXPECT_EQ(state().buses().outputBusConfigs.get().size(), 2u) << "the sidebar removes nothing itself";
    }
}

// A row says a mute the program set with its reason (its note and its mute icon's tip); with the
// embedder's Unmute the note offers it, and the Unmute neither selects the row nor is the row's.
TEST_F(BusSidebarTest, ARowSaysAMuteTheProgramSetAndOffersItsUnmute) {
    presetBuses({makeBus("Mains"), makeBus("Sub")});
    const Uuid sub = state().buses().outputBusConfigs.get()[1].id;
    std::vector<Uuid> unmuted;
    BusSidebarOptions options;
    options.onUnmuteProgramMute = [&](const Uuid& id) { unmuted.push_back(id); };
    BusSidebar sidebar({state().status(), state().buses(), state().meters()}, selection.binding(), options);
    sidebar.resize(260, 480);
    sidebar.show();
    activate(&sidebar);
    BusSidebarRow* row = rowOf(sidebar, sub);
    // With the callback set, the note exists from the start and is merely hidden, so the mute
    // below has only to make it visible.
    ASSERT_NE(row->programMuteNote(), nullptr);
    EXPECT_FALSE(row->programMuteNote()->isVisible());

    // Asserted, since the texts checked below need the mute to have been accepted with this cause.
    ASSERT_TRUE(state().buses().muteBusForSafety({sub, ProgramMute::Cause::outputLost}));
    pump();
    const QString said = QStringLiteral("Muted by the measurement: its output stopped while it played a test signal.");
    ASSERT_TRUE(row->programMuteNote()->isVisible());
    EXPECT_EQ(row->programMuteNote()->text()->text(), said);
    EXPECT_TRUE(muteIconOf(row)->toolTip().contains(said));
    EXPECT_EQ(row->programMuteNote()->unmuteButton()->accessibleName(), QStringLiteral("Unmute Sub"));
    // The cause belongs to one bus, so the other row's note stays hidden.
    EXPECT_FALSE(rowOf(sidebar, state().buses().outputBusConfigs.get()[0].id)->programMuteNote()->isVisible());
    // The note reads whole under its row, which grows for it.
    EXPECT_LE(row->programMuteNote()->text()->heightForWidth(row->programMuteNote()->text()->width()),
              row->programMuteNote()->text()->height());
    capture(&sidebar, QStringLiteral("BusSidebar-program-mute"));

    // The callback just records the id, and the sidebar does not lift the mute itself. The bus is
    // therefore still muted when the second sidebar below reads its tip.
    click(row->programMuteNote()->unmuteButton());
    EXPECT_EQ(unmuted, std::vector<Uuid>{sub});
    EXPECT_EQ(selection.writes, 0) << "the Unmute selects nothing";

    // Without the embedder's Unmute the row says it on its icon alone.
    BusSidebar plain({state().status(), state().buses(), state().meters()}, selection.binding());
    plain.show();
    pump();
    EXPECT_EQ(rowOf(plain, sub)->programMuteNote(), nullptr);
    EXPECT_TRUE(muteIconOf(rowOf(plain, sub))->toolTip().contains(said));
}

TEST_F(BusSidebarTest, ClickSelectsThroughTheBindingAndAModelSelectionWritesNothing) {
    presetBuses({makeBus("Mains"), makeBus("Sub"), makeBus("Rear")});
    const auto& buses = state().buses().outputBusConfigs.get();
    // The ids are copied out, so they do not depend on the list when later steps change it.
    const Uuid mains = buses[0].id, sub = buses[1].id, rear = buses[2].id;
    BusSidebar sidebar({state().status(), state().buses(), state().meters()}, selection.binding());
    sidebar.resize(260, 400);
    sidebar.show();
    activate(&sidebar);

    click(rowOf(sidebar, sub));
    EXPECT_EQ(selection.value, sub);
    EXPECT_EQ(selection.writes, 1);
    EXPECT_TRUE(rowOf(sidebar, sub)->isChecked());
    EXPECT_FALSE(rowOf(sidebar, mains)->isChecked());

    // A plain checkable button would be unchecked by a second click. Only the check mark and the
    // value are tested here; how many writes a repeated click makes is left open.
    click(rowOf(sidebar, sub));  // the selected row again stays selected
    EXPECT_TRUE(rowOf(sidebar, sub)->isChecked());
    EXPECT_EQ(selection.value, sub);

    click(meterOf(rowOf(sidebar, mains)));  // a press on the meter selects its row
    EXPECT_EQ(selection.value, mains);
    click(nameOf(rowOf(sidebar, sub)));
    EXPECT_EQ(selection.value, sub);

    // Down from Sub goes to the next row in the list's order, Rear, and takes the focus along with
    // the selection.
    key(rowOf(sidebar, sub), Qt::Key_Down);
    EXPECT_EQ(selection.value, rear);
    EXPECT_TRUE(rowOf(sidebar, rear)->hasFocus());

    // A screen reader's toggle selects a row as a click does.
    QAccessible::queryAccessibleInterface(rowOf(sidebar, mains))->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    pump();
    EXPECT_EQ(selection.value, mains);
    EXPECT_TRUE(rowOf(sidebar, mains)->isChecked());
    EXPECT_FALSE(rowOf(sidebar, rear)->isChecked());
    click(rowOf(sidebar, rear));
    // Taken after the last user action, so the checks that follow can show that no write was
    // added.
    const int writes = selection.writes;

    // Set by the model: shown, nothing written back.
    int toggles = 0;
    QObject::connect(rowOf(sidebar, mains), &QAbstractButton::toggled, [&] { ++toggles; });
    // Assigning value goes past the binding's setter: it is not counted and the sidebar is not
    // told. refresh() makes the sidebar read it.
    selection.value = mains;
    sidebar.refresh();
    EXPECT_TRUE(rowOf(sidebar, mains)->isChecked());
    EXPECT_FALSE(rowOf(sidebar, rear)->isChecked());
    EXPECT_EQ(selection.writes, writes);
    EXPECT_EQ(toggles, 0) << "applied from the model, reporting nothing";

    selection.value = Uuid::random();  // not in the list: nothing selected
    // The volume change serves to make the sidebar update its rows, and with them it reads the
    // selection again without refresh(). The unknown id stays in the binding, as the sidebar does
    // not write an empty choice over it.
    state().buses().updateBusVolume(mains, -3.0f);
    pump();
    for (const Uuid& id : {mains, sub, rear}) EXPECT_FALSE(rowOf(sidebar, id)->isChecked());
    EXPECT_EQ(selection.writes, writes);
}

TEST_F(BusSidebarTest, RowMeterHelpFollowsTheMeter) {
    presetBuses({makeBus("Mains")});
    const Uuid mains = state().buses().outputBusConfigs.get()[0].id;
    presetRenderingBuses({mains});
    BusSidebar sidebar({state().status(), state().buses(), state().meters()}, selection.binding());
    sidebar.show();
    pump();
    const QString samplePeak = meterOf(rowOf(sidebar, mains))->toolTip();
    EXPECT_TRUE(samplePeak.startsWith(QStringLiteral("Sample peak")));
    presetStop();
    advance(1s);
    EXPECT_TRUE(meterOf(rowOf(sidebar, mains))->toolTip().startsWith(QStringLiteral("No output")))
        << "with the meter's last frame, not at the next rebuild";
    // A rebuild must not set the help back to the signal text either.
    sidebar.refresh();
    EXPECT_TRUE(meterOf(rowOf(sidebar, mains))->toolTip().startsWith(QStringLiteral("No output")));
}

// Pictures four different buses and then an empty list. The checks beside the captures state in
// code what the pictures should show.
TEST_F(BusSidebarTest, Captures) {
    OutputBusConfig mains = makeBus("Mains");
    mains.userBands = PEQBandText(kThreeBands);
    mains.delayMs = 2.5;
    OutputBusConfig sub = makeBus("Subwoofer");
    sub.crossover = crossover(CrossoverConfig::FilterType::lowPass, 80.0f);
    sub.polarityInverted = true;
    sub.delayMs = 4.0;
    OutputBusConfig rear = makeBus("Rear surrounds");
    rear.crossover = crossover(CrossoverConfig::FilterType::highPass, 80.6f);
    rear.isMuted = true;
    OutputBusConfig spare = makeBus("Spare (no device)");
    // Replaces the 7 from makeBus; the row still has to appear, with no badge.
    spare.deviceID = 0;
    presetBuses({mains, sub, rear, spare});
    presetProcessing(true);
    presetRenderingBuses({mains.id, sub.id, rear.id});
    // Peak levels are handed over as linear amplitudes: -12 dB becomes 10^(-12 / 20), about 0.25,
    // and -4 dB about 0.63.
    const auto linear = [](double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); };
    presetPeakLevels({{mains.id, {linear(-12.0), linear(-14.0)}},
                      {sub.id, {linear(-4.0), linear(-4.5)}},
                      {rear.id, {linear(-30.0), linear(-28.0)}}});

    // Aggregate initialisation sets value and leaves writes at 0, so the Subwoofer row is selected
    // without a click.
    Selection chosen{sub.id};
    BusSidebarOptions options;
    options.showAddButton = true;
    // An empty function is enough: the button needs some action to be built, and this test never
    // presses it.
    options.onAdd = [] {};
    BusSidebar sidebar({state().status(), state().buses(), state().meters()}, chosen.binding(), options);
    sidebar.resize(240, 300);
    sidebar.show();
    pump();
    // Ten steps of a thirtieth of a second, about 333 ms in all, let the meters take up the preset
    // levels before the picture is taken.
    for (int i = 0; i < 10; ++i) advance(std::chrono::nanoseconds(33'333'333));
    capture(&sidebar, QStringLiteral("BusSidebar-four-buses"));

    // The four rows under one another in the list's order, each whole inside the list's width, with
    // its name, its badges, the mute mark of the muted one and the choice on the subwoofer.
    const QWidget* viewport = list(sidebar)->viewport();
    // The expected badges stand in the order in which the loop below asks for them, because the
    // lists are compared element by element. The reference members bind to the four local buses.
    const struct {
        const OutputBusConfig& bus;
        QStringList badges;
    } rows[] = {
        {mains, {QStringLiteral("eqBadge"), QStringLiteral("delayBadge")}},
        {sub, {QStringLiteral("crossoverBadge"), QStringLiteral("delayBadge"), QStringLiteral("polarityBadge")}},
        {rear, {QStringLiteral("crossoverBadge")}},
        {spare, {}},
    };
    // Holds the last pixel line of the row before, and -1 lets the first row start at 0.
    // QRect::bottom() is top + height - 1, so a row 40 pixels high at 0 gives 39, and the next may
    // not start above that line.
    int below = -1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bus.name);
        BusSidebarRow* shown = rowOf(sidebar, row.bus.id);
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(shown->isVisible());
        const QRect r(shown->mapTo(viewport, QPoint(0, 0)), shown->size());
        EXPECT_GE(r.top(), below);
        // right() is the last pixel inside the row, so a row as wide as the viewport still passes
        // the strict comparison.
        EXPECT_TRUE(r.left() >= 0 && r.right() < viewport->width()) << r.left() << ".." << r.right();
        below = r.bottom();
        EXPECT_EQ(nameOf(shown)->text(), QString::fromStdString(row.bus.name));
        QStringList badges;
        // The result is dereferenced at once, so each row must contain all four badge widgets; an
        // unused one is hidden, not absent.
        for (const char* name : {"crossoverBadge", "eqBadge", "delayBadge", "polarityBadge"})
            if (byName(shown, QString::fromLatin1(name))->isVisible()) badges << QString::fromLatin1(name);
        EXPECT_EQ(badges, row.badges);
        EXPECT_EQ(muteIconOf(shown)->isVisible(), row.bus.isMuted);
        EXPECT_EQ(shown->isChecked(), row.bus.id == sub.id);
    }
    // By now below is the bottom line of the last row, which has to lie in the viewport without
    // scrolling.
    EXPECT_LT(below, viewport->height()) << "all four fit";

    presetStop();
    // Emptying the list of the same sidebar also covers the way back from full to empty, where the
    // rows have to be gone after one pump().
    presetBuses({});
    pump();
    capture(&sidebar, QStringLiteral("BusSidebar-empty"));
    EXPECT_TRUE(emptyState(sidebar)->isVisible());
    EXPECT_FALSE(list(sidebar)->isVisible());
    EXPECT_TRUE(allByName<BusSidebarRow>(&sidebar, QStringLiteral("sidebarRow")).isEmpty());
    EXPECT_EQ(byName<QLabel>(emptyState(sidebar), QStringLiteral("unavailableTitle"))->text(), QStringLiteral("No Output Buses"));
}

}  // namespace
}  // namespace veltro::testing
