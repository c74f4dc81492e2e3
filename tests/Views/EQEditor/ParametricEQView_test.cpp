/*
 * Drives the parametric EQ page with simulated clicks, keys, wheel turns and drags, and checks
 * what the rows, the graph, the undo bar and the bus list then show and what text ends up stored
 * on the bus. A shared fixture sets up two buses with known bands, opens the page in a window and
 * records each new stored text per bus. An edit changes the page's editor at once but reaches the
 * bus only after a 150 ms pause, so a test advances the clock before it reads the stored text.
 * Several tests switch bus, hide the page or destroy it inside that pause to pin down when the
 * waiting edit is written.
 */
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Audio/Meters/SpectrumAnalyzer.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Models/EQBand.hpp"
#include "Models/EQPresetLibrary.hpp"
#include "Models/PEQBandText.hpp"
#include "Models/UserPreferences.hpp"
#include "Platform/Async/Connection.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Files/Settings.hpp"
#include "Views/Widgets/LiveViews/BusSidebar.hpp"
#include "Views/Widgets/Kit/UnavailableView.hpp"
#include "Views/Widgets/Kit/RotaryControl.hpp"
#include "Views/EQEditor/Core/EQGraphGeometry.hpp"
#include "Views/EQEditor/Core/ParametricEQEditor.hpp"
#include "Views/MixerWindow/Core/MixerContainerRules.hpp"
#include "App/OperatorWindowAssembly.hpp"
#include "Views/OperatorWindow/OperatorWindowView.hpp"
#include "Views/EQEditor/EQBandRow.hpp"
#include "Views/EQEditor/InteractiveEQCurve.hpp"
#include "Views/EQEditor/ParametricEQView.hpp"
#include "Views/EQEditor/TestBands.hpp"
#include "App/MixerWindowFaces.hpp"
#include "Views/MixerWindow/MixerPages.hpp"
#include "Views/Support/ControllerViewTest.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/PlainText.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

using namespace std::chrono_literals;

// Bus A's bands unless a test replaces them. Later checks lean on these values: a count of two,
// the order low_shelf then peaking, and the first band's gain of -3.5.
constexpr const char* kTwoBands =
    R"([{"type":"low_shelf","freq":80.0,"q":0.707,"gain":-3.5},{"type":"peaking","freq":2500.0,"q":2.0,"gain":4.0}])";
// Bus B's single band. Its type does not occur in kTwoBands, so the row types alone tell which bus
// the page has loaded. One test compares the stored text with this string character for character,
// so its spelling matters as well as its values.
constexpr const char* kOneBand = R"([{"type":"high_shelf","freq":8000.0,"q":0.707,"gain":-2.0}])";
// Four bands of four different types, so a row that shows the wrong band after a removal is caught
// by its type. The notch has a gain of 0.0 to cover how a zero gain is displayed.
constexpr const char* kFourBands =
    R"([{"type":"low_shelf","freq":100.0,"q":0.7,"gain":2.0},{"type":"peaking","freq":400.0,"q":1.0,"gain":-3.0},)"
    R"({"type":"notch","freq":1500.0,"q":4.0,"gain":0.0},{"type":"high_shelf","freq":9000.0,"q":0.7,"gain":-1.5}])";


// Fixture that holds buses A and B, the window with the open page, and a record of the stored band
// texts. A test may change a or b before it calls open(); the controller sees them only then.
class ParametricEQViewTest : public ControllerViewTest {
protected:
    ParametricEQViewTest() : a(ControllerFixture::bus("Mains", "sim:a")), b(ControllerFixture::bus("Sub", "sim:b")) {
        a.userBands = PEQBandText(kTwoBands);
        b.userBands = PEQBandText(kOneBand);
        // The first text seen for a bus becomes its baseline and is not recorded; after that only
        // a text that differs from the last one is appended. Opening the page on A therefore
        // leaves changes[a.id] empty, and one written edit gives it exactly one entry, even if the
        // bus list is announced several times with the same text.
        watchConnection = state().buses().outputBusConfigs.changed.connect([this](const auto& buses) {
            for (const OutputBusConfig& bus : buses) {
                const std::string text = bus.userBands ? bus.userBands->text() : std::string();
                auto [it, added] = lastText.try_emplace(bus.id, text);
                if (!added && it->second != text) {
                    it->second = text;
                    changes[bus.id].push_back(text);
                }
            }
        });
    }
    // Destroying the page can write a waiting edit, which runs the recording callback above. The
    // window goes here, before any member, so the maps that callback fills and the controller
    // state the page uses still exist.
    ~ParametricEQViewTest() override { window.reset(); }
    // The recording is tied to the bus list of the state that existed when the fixture was built.
    // A test that makes a new controller disconnects it first.
    void stopRecording() { watchConnection.disconnect(); }

    // Read from state() on each call, so a page built after makeController() gets the settings and
    // presets of the new environment. The executor, settings and presets pointers are dereferenced
    // here and must not be null.
    ParametricEQView::Faces pageFaces() {
        const ControllerEnvironment& env = state().environment();
        return {state().status(), state().buses(), state().meters(), *env.executor,
                *env.settings,    *env.presets};
    }

    // The page in a window, with buses A and B (A selected unless told otherwise).
    ParametricEQView& open(std::vector<OutputBusConfig> buses, std::optional<Uuid> selected, QSize size = {1100, 760}) {
        // The buses and the selection are set before the page is built, so it comes up on the
        // wanted bus without a separate change of selection.
        presetBuses(std::move(buses));
        state().buses().selectBus(selected);
        // On a second open() this destroys the earlier window together with its page. Widget
        // pointers taken before that are gone, and a test has to look them up again.
        window = std::make_unique<QWidget>();
        page = new ParametricEQView(pageFaces());
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout makes the window the parent of the page, so the window deletes it.
        layout->addWidget(page);
        window->resize(size);
        window->show();
        // The focus checks and the key presses need an active window, because Qt gives the
        // keyboard focus to widgets of the active window only.
        activate(window.get());
        pump();
        return *page;
    }
    ParametricEQView& openAB() { return open({a, b}, a.id); }

    // Gives the text as the controller holds it, which lags behind the editor until the pause has
    // passed. An unknown bus and a bus without bands both give an empty string, while a bus whose
    // bands were all removed on the page gives "[]".
    std::string stored(const Uuid& id) {
        for (const auto& bus : state().buses().outputBusConfigs.get())
            if (bus.id == id && bus.userBands) return bus.userBands->text();
        return {};
    }
    // A page's widgets by name.
    template <typename T = QWidget>
    static T* on(QWidget* view, const char* name) { return byName<T>(view, QString::fromLatin1(name)); }
    static InteractiveEQCurve* graphOf(QWidget* view) { return on<InteractiveEQCurve>(view, "eqGraph"); }
    static QPushButton* spectrumButtonOf(QWidget* view) { return on<QPushButton>(view, "eqSpectrum"); }
    static QMenu* presetsMenuOf(QWidget* view) { return on<QMenu>(view, "eqPresetsMenu"); }
    // The band rows in list order.
    static std::vector<EQBandRow*> rowsOf(QWidget* view) {
        const QList<EQBandRow*> found = allByName<EQBandRow>(view, QStringLiteral("eqBandRow"));
        return {found.begin(), found.end()};
    }
    // A row's parts.
    static QLabel* numberOf(QWidget* row) { return on<QLabel>(row, "numberLabel"); }
    static QComboBox* typeOf(QWidget* row) { return on<QComboBox>(row, "typePicker"); }
    static RotaryControl* knobOf(QWidget* row, const char* name) { return on<RotaryControl>(row, name); }
    static QPushButton* removeOf(QWidget* row) { return on<QPushButton>(row, "removeButton"); }

    // The open page's.
    std::vector<EQBandRow*> rows() const { return rowsOf(page); }
    InteractiveEQCurve* graph() const { return graphOf(page); }
    QScrollArea* bandList() const { return on<QScrollArea>(page, "eqBandList"); }
    QPushButton* button(const char* name) const { return on<QPushButton>(page, name); }
    QLabel* label(const char* name) const { return on<QLabel>(page, name); }
    BusSidebar* sidebar() const { return on<BusSidebar>(page, "eqBusList"); }
    // The list's row of a bus, or null.
    BusSidebarRow* sidebarRow(const Uuid& id) const {
        for (BusSidebarRow* row : allByName<BusSidebarRow>(sidebar(), QStringLiteral("sidebarRow")))
            if (row->busId() == id) return row;
        return nullptr;
    }

    // Reads the bands from the row widgets and not from the editor, so a match also shows that the
    // page has handed the change on to its rows.
    std::vector<std::string> rowTypes() const {
        std::vector<std::string> out;
        for (const EQBandRow* row : rows()) out.push_back(typeText(row->band()));
        return out;
    }
    // Presses band `index`'s handle on the graph; where it pressed.
    QPoint pressHandle(std::size_t index) {
        // The handle's place comes from the same geometry function as the checks use, at the
        // graph's present size, so the page must be laid out already. The index is not checked and
        // must be below the number of bands. The mouse button stays down: the caller moves on from
        // the returned point and has to call release() at the end.
        InteractiveEQCurve* graph = graphOf(page);
        const EQBand& band = page->editor().bands()[index].band;
        const PointF centre = eqeditor::handleCentre(band.frequency, band.gain, graph->width(), graph->height());
        const QPoint at(static_cast<int>(std::lround(centre.x)), static_cast<int>(std::lround(centre.y)));
        press(graph, at);
        return at;
    }
    // Chooses a type as a user would. Qt emits activated() only for a choice made by the user, so
    // setCurrentIndex() alone would not send it and the signal is emitted by hand. The entries are
    // found by the type code kept as their data, not by their label. A failed assertion here
    // leaves this helper only, not the calling test.
    void chooseType(EQBandRow* row, const char* type) {
        QComboBox* picker = typeOf(row);
        const int index = picker->findData(static_cast<int>(eqBandTypeCode(type)));
        ASSERT_GE(index, 0);
        picker->setCurrentIndex(index);
        Q_EMIT picker->activated(index);
    }

    // Plain copies for setting up the controller. They do not follow edits made on the page, so
    // passing them to presetBuses() again brings back the starting bands.
    OutputBusConfig a, b;
    // The newest text seen per bus, against which the recorder decides whether a text is new.
    std::map<Uuid, std::string> lastText;
    std::map<Uuid, std::vector<std::string>> changes;  // each new stored text, per bus
    Connection watchConnection;
    std::unique_ptr<QWidget> window;
    // Owned by window and not cleared when the window goes, so it must not be used after
    // window.reset(). It stays null in tests that do not call open().
    ParametricEQView* page = nullptr;
};

// With no buses and no selection, the list and the editor area each show their own notice. Both
// notices use the same object names for their labels, so each label is looked up inside its own
// pane.
TEST_F(ParametricEQViewTest, WithoutBusesBothPanesSayWhatIsMissing) {
    open({}, std::nullopt);
    QLabel* const emptyTitle = on<QLabel>(sidebar(), "unavailableTitle");
    EXPECT_EQ(emptyTitle->text(), QStringLiteral("No Output Buses"));
    EXPECT_EQ(on<QLabel>(sidebar(), "unavailableDescription")->text(), QStringLiteral("Add an output bus in the Routing tab first"));
    EXPECT_TRUE(emptyTitle->isVisible());
    EXPECT_FALSE(page->showsEditor());
    QWidget* const placeholder = on(page, "eqPlaceholder");
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(on<QLabel>(placeholder, "unavailableTitle")->text(), QStringLiteral("Select an Output"));
    EXPECT_EQ(on<QLabel>(placeholder, "unavailableDescription")->text(),
              QStringLiteral("Choose an output bus to edit its parametric EQ"));
    // This list only picks a bus. Adding one is left to the Routing tab, as the notice says.
    EXPECT_EQ(on(sidebar(), "addButton"), nullptr);

    // An id no bus has still shows the editor, with no bands.
    TestWrite::set(state().buses().selectedBusId, Uuid::random());
    pump();
    EXPECT_TRUE(page->showsEditor());
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(label("eqBandCount")->text(), QStringLiteral("0 bands"));
}

// Tab reads each band row left to right, the rows top to bottom; a row's knobs are in the chain.
TEST_F(ParametricEQViewTest, TabReadsTheBandRowsInOrder) {
    openAB();
    ASSERT_EQ(rows().size(), 2u);
    const auto visited = tabThrough(typeOf(rows()[0]), 30);
    EXPECT_EQ(againstReadingOrder(on(page, "eqBandRows"), visited), QStringList());
    const auto knobs = std::count_if(visited.begin(), visited.end(), [](QWidget* w) {
        return w != nullptr && w->objectName() == QStringLiteral("rotaryKnob");
    });
    // Two rows with a frequency, a gain and a Q knob each make 2 x 3 = 6 knobs.
    EXPECT_GE(knobs, 6);
}

// Checks the fixed texts and size limits of the page first, then the band count as bands come and
// go, and last where newly added bands are placed.
TEST_F(ParametricEQViewTest, TheEditorShowsTheSelectedBusWithHeaderRowsAndToolbar) {
    openAB();
    EXPECT_TRUE(page->showsEditor());
    EXPECT_EQ(on<QLabel>(sidebar(), "headerTitle")->text(), QStringLiteral("Output Bus"));
    ASSERT_NE(sidebarRow(a.id), nullptr);
    EXPECT_EQ(on(sidebarRow(a.id), "meter"), nullptr) << "no meter in this list";
    EXPECT_GE(sidebar()->width(), 200);
    EXPECT_LE(sidebar()->width(), 260);
    EXPECT_EQ(label("eqTitle")->text(), QStringLiteral("PARAMETRIC EQ"));
    EXPECT_EQ(label("eqHint")->text(),
              QString::fromUtf8("20 Hz\u201320 kHz \u00B7 \u00B124 dB \u00B7 drag: frequency / gain \u00B7 scroll: Q \u00B7 Alt/Shift: fine"));
    EXPECT_GE(graph()->height(), 220);
    EXPECT_EQ(bandList()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_GE(bandList()->height(), 110);
    EXPECT_LE(bandList()->height(), 380);
    EXPECT_EQ(rowTypes(), (std::vector<std::string>{"low_shelf", "peaking"}));
    EXPECT_EQ(numberOf(rows()[1])->text(), QStringLiteral("02"));
    EXPECT_EQ(button("eqSpectrum")->toolTip(), plainToolTip(QStringLiteral("Show or hide the selected bus spectrum overlay")));
    const std::vector<QWidget*> toolbarItems{button("eqAddBand"), button("eqFlat"), button("eqPresets"),
                                             button("eqSpectrum")};
    for (QWidget* item : toolbarItems) {
        EXPECT_TRUE(item->isEnabled());
    }

    struct Case {
        std::function<void(ParametricEQEditor&)> edit;
        const char* count;
    };
    // The cases run in this order on one editor, each starting from the result of the one before:
    // Flat leaves 0, the first addBand() makes 1 and the second makes 2. The middle case covers
    // the singular "1 band".
    const Case cases[] = {{[](ParametricEQEditor& e) { e.flat(); }, "0 bands"},
                          {[](ParametricEQEditor& e) { e.addBand(); }, "1 band"},
                          {[](ParametricEQEditor& e) { e.addBand(); }, "2 bands"}};
    for (const Case& c : cases) {
        c.edit(page->editor());
        EXPECT_EQ(label("eqBandCount")->text(), QString::fromLatin1(c.count));
    }
    click(button("eqFlat"));
    EXPECT_TRUE(rows().empty());
    click(button("eqAddBand"));
    EXPECT_EQ(rowTypes(), std::vector<std::string>{"peaking"});
    // A second band lands beside the first, both handles in sight.
    click(button("eqAddBand"));
    const auto& bands = page->editor().bands();
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(bands[0].band.frequency, 1000.0f);
    const PointF first = eqeditor::handleCentre(bands[0].band.frequency, bands[0].band.gain, graph()->width(), graph()->height());
    const PointF second = eqeditor::handleCentre(bands[1].band.frequency, bands[1].band.gain, graph()->width(), graph()->height());
    // At two hit radii or more the areas that catch a press on each handle do not overlap, so
    // either band can be grabbed on its own.
    EXPECT_GE(std::hypot(second.x - first.x, second.y - first.y), 2.0 * eqeditor::kHitRadius);
}

// Flat and a preset over listed bands offer their undo; Undo (its button or Ctrl+Z) brings every
// band back, stored as before. A pick of another bus withdraws the offer.
TEST_F(ParametricEQViewTest, FlatAndAPresetCanBeUndoneByTheBarAndByCtrlZ) {
    openAB();
    const std::vector<std::string> before = rowTypes();
    ASSERT_EQ(before.size(), 2u);
    auto* bar = on(page, "undoBar");
    EXPECT_FALSE(bar->isVisible());
    // The third field is the name the undo bar quotes. The preset has one band where the bus has
    // two, so applying it changes the row count as well as the values.
    const EQPreset preset{"p", "c", "Warm", "", {{"peaking", 500.0f, 1.0f, 2.0f}}};
    // Each case ends with its own undo, so the next one starts from the same two bands. That is
    // why all the texts speak of 2 bands.
    const struct {
        const char* name;
        std::function<void()> replace;
        bool byKey;
        const char* text;
    } cases[] = {
        {"Flat, the bar's Undo", [&] { click(button("eqFlat")); }, false, "Flat removed 2 bands."},
        {"Flat, Ctrl+Z", [&] { click(button("eqFlat")); }, true, "Flat removed 2 bands."},
        {"a preset, Ctrl+Z", [&] { page->editor().applyPreset(preset); }, true, "'Warm' replaced 2 bands."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string storedBefore = stored(a.id);
        c.replace();
        // The replacement is written after the pause. Waiting it out here makes the undo below
        // work against bands already stored, not against an edit still waiting.
        advance(150ms);
        EXPECT_NE(stored(a.id), storedBefore);
        ASSERT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->accessibleName().toStdString(), c.text);
        if (std::string(c.name) == "Flat, the bar's Undo") capture(page, QStringLiteral("ParametricEQView-flat-undo"));
        if (c.byKey) {
            // The click on Flat or on the bar may have left the focus anywhere, so a button of the
            // page gets it before the shortcut is sent.
            button("eqAddBand")->setFocus();
            key(button("eqAddBand"), Qt::Key_Z, Qt::ControlModifier);
        } else {
            click(on<QPushButton>(bar, "undo"));
        }
        advance(150ms);
        EXPECT_EQ(bar->accessibleName().toStdString(), std::string("Undone: ") + c.text) << "with Redo";
        EXPECT_EQ(rowTypes(), before);
        EXPECT_TRUE(sameBands(PEQBandText(stored(a.id)).shownBands(), PEQBandText(storedBefore).shownBands())) << "every band back";
    }
    click(button("eqFlat"));
    ASSERT_TRUE(bar->isVisible());
    // Goes through the editor's own pick, not through the controller's selection.
    page->editor().pickBus(b.id);
    pump();
    EXPECT_FALSE(bar->isVisible()) << "another bus: nothing of it to undo";
}

// A band removed by its Remove, clicked or pressed with Space, comes back by the bar's Undo or by
// Ctrl+Z; the focus leaves the Remove, so a second Space removes nothing more.
TEST_F(ParametricEQViewTest, ARemovedBandComesBackByTheBarOrCtrlZAndTheFocusLeavesTheRemove) {
    // Four bands leave three after each removal, which gives both a row that moves up into the gap
    // and a last row with nothing below it.
    a.userBands = PEQBandText(kFourBands);
    openAB();
    const std::string storedBefore = stored(a.id);
    auto* bar = on(page, "undoBar");
    const struct {
        const char* name;
        bool byKeyboard;
        bool undoByKey;
        // Counted from 0, while the bar counts from 1: position 1 gives "Removed band 2." and
        // position 3 gives "Removed band 4.".
        std::size_t removed;  // its position
    } cases[] = {
        {"clicked, the bar's Undo", false, false, 1},
        {"Space, Ctrl+Z", true, true, 1},
        {"the last by Space, the bar's Undo", true, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPushButton* remove = removeOf(rows()[c.removed]);
        // The list scrolls, so a lower row's button may lie outside the visible part and would
        // then not be reachable by a click.
        bandList()->ensureWidgetVisible(remove);
        pump();
        if (c.byKeyboard) {
            remove->setFocus(Qt::TabFocusReason);
            key(remove, Qt::Key_Space);
        } else {
            click(remove);
        }
        ASSERT_EQ(rows().size(), 3u);
        ASSERT_TRUE(bar->isVisible());
        const std::string text = "Removed band " + std::to_string(c.removed + 1) + ".";
        EXPECT_EQ(bar->accessibleName().toStdString(), text);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // Three rows are left, at positions 0 to 2. Removing position 1 puts the focus on the row
        // now at 1; removing position 3 is capped to 2, the new last row.
        EXPECT_EQ(focus, typeOf(rows()[std::min<std::size_t>(c.removed, 2)])) << "the band now in its place, or the one before";
        // A second Space where the focus went removes nothing.
        key(focus, Qt::Key_Space);
        // Space on a type picker can open its menu. An open popup would take the keys that follow,
        // so it is closed before the test goes on.
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        pump();
        EXPECT_EQ(rows().size(), 3u);
        if (c.removed == 1 && c.byKeyboard) capture(page, QStringLiteral("ParametricEQView-remove-undo"));
        advance(150ms);
        EXPECT_NE(stored(a.id), storedBefore);
        if (c.undoByKey) {
            key(focus, Qt::Key_Z, Qt::ControlModifier);
        } else {
            click(on<QPushButton>(bar, "undo"));
        }
        advance(150ms);
        ASSERT_EQ(rows().size(), 4u);
        // The texts must match exactly, so the band is back at its old position with its old
        // values. This also gives the next case the same four bands to start from.
        EXPECT_EQ(stored(a.id), storedBefore) << "the band back in its place";
        EXPECT_EQ(bar->accessibleName().toStdString(), "Undone: " + text) << "and the undo can be taken back";
        EXPECT_EQ(on<QPushButton>(bar, "undo")->text(), QStringLiteral("Redo"));
    }
    // The last band gone by keyboard: the focus goes to Add Band.
    open({b}, b.id);
    // open() has replaced the window, so the button is looked up in the new page and the earlier
    // bar pointer is no longer used. With B's only band gone there is no row left to take the
    // focus.
    QPushButton* remove = removeOf(rows().at(0));
    remove->setFocus(Qt::TabFocusReason);
    key(remove, Qt::Key_Space);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(QApplication::focusWidget(), button("eqAddBand"));
}

// Each Undo takes back one step, newest first, and Redo brings them back in turn: Flat, then Add Band,
// then Undo takes back the added band (saying so, with Redo), never the Flat under it. The bar offers
// an older step only while nothing came after it.
TEST_F(ParametricEQViewTest, UndoTakesBackOneStepAtATimeNewestFirstAndRedoBringsThemBack) {
    openAB();
    const std::string original = stored(a.id);
    auto* bar = on(page, "undoBar");
    // One button serves both directions. Its text switches between Undo and Redo, so the same
    // pointer is clicked later to redo.
    auto* barButton = on<QPushButton>(bar, "undo");
    // Sends a Ctrl shortcut and waits until its result is stored. The focus is set first each
    // time, because an undo may just have removed the row that had it.
    const auto ctrl = [&](Qt::Key k, Qt::KeyboardModifiers more = {}) {
        button("eqAddBand")->setFocus();
        key(button("eqAddBand"), k, Qt::ControlModifier | more);
        advance(150ms);
    };
    // Puts the bar's text and its button into one string, for example "Added band 1. [Undo]", and
    // gives an empty string when the bar is hidden, so one comparison covers all three.
    const auto offer = [&]() -> std::string {
        return bar->isVisible() ? bar->accessibleName().toStdString() + " [" + barButton->text().toStdString() + "]" : "";
    };
    click(button("eqFlat"));
    advance(150ms);
    EXPECT_EQ(offer(), "Flat removed 2 bands. [Undo]");
    click(button("eqAddBand"));
    advance(150ms);
    const std::string added = stored(a.id);
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(offer(), "") << "Flat's offer goes: undoing it now would take the added band";
    // The third step. The stored text has now gone from original to "[]", then to added and then
    // to notch, and the undo and redo checks below walk along this chain.
    chooseType(rows()[0], "notch");
    advance(150ms);
    const std::string notch = stored(a.id);

    ctrl(Qt::Key_Z);
    EXPECT_EQ(stored(a.id), added);
    EXPECT_EQ(offer(), "Undone: Changed the type of band 1. [Redo]");
    ctrl(Qt::Key_Z);
    EXPECT_EQ(stored(a.id), "[]") << "the added band alone goes, the Flat stays";
    EXPECT_EQ(offer(), "Undone: Added band 1. [Redo]");
    capture(page, QStringLiteral("ParametricEQView-undo-redo"));
    ctrl(Qt::Key_Z);
    EXPECT_EQ(stored(a.id), original);
    EXPECT_EQ(offer(), "Undone: Flat removed 2 bands. [Redo]");
    // One undo more than there are steps, which must change nothing.
    ctrl(Qt::Key_Z);
    EXPECT_EQ(stored(a.id), original) << "nothing older";

    click(barButton);  // Redo
    advance(150ms);
    EXPECT_EQ(stored(a.id), "[]");
    EXPECT_EQ(offer(), "Flat removed 2 bands. [Undo]");
    // The three ways to redo are each used once: the bar's button gave "[]", Ctrl+Y gives the
    // added band, and Ctrl+Shift+Z gives the notch.
    ctrl(Qt::Key_Y);
    EXPECT_EQ(stored(a.id), added);
    ctrl(Qt::Key_Z, Qt::ShiftModifier);
    EXPECT_EQ(stored(a.id), notch) << "every step back, in order";
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(typeText(rows()[0]->band()), "notch");

    // The bands changed another way: the history would replace that newer work, so it goes.
    ctrl(Qt::Key_Z);
    ASSERT_EQ(stored(a.id), added);
    // Writes to the bus through the controller, past the page's editor. At this point there is a
    // step on either side, two to undo and one to redo, so both keys below have something they
    // could wrongly bring back.
    ASSERT_TRUE(state().buses().updateBusPEQ(a.id, PEQBandText(kOneBand)));
    pump();
    EXPECT_EQ(offer(), "");
    ctrl(Qt::Key_Z);
    ctrl(Qt::Key_Y);
    EXPECT_TRUE(sameBands(PEQBandText(stored(a.id)).shownBands(), PEQBandText(kOneBand).shownBands()));
}

// However many bands a bus's text holds, the page builds and draws no more than a bus takes,
// and adds none past that.
TEST_F(ParametricEQViewTest, ABusOfTooManyBandsBuildsNoMoreRowsThanABusTakes) {
    std::string text = "[";
    // Builds 100,000 comma-separated bands, with no comma before the first, far more than the
    // limit of 64 that the label check below shows.
    for (int i = 0; i < 100'000; ++i) text += std::string(i ? "," : "") + R"({"type":"peaking","freq":1000.0})";
    // The copy keeps A's id, so it stands in for A beside B.
    OutputBusConfig huge = a;
    huge.userBands = PEQBandText(text + "]");
    open({huge, b}, huge.id);
    EXPECT_EQ(page->editor().bands().size(), eqlimits::kMaxBandsPerBus);
    EXPECT_EQ(rows().size(), eqlimits::kMaxBandsPerBus);
    // At the limit the button adds no row, and the count stays at 64.
    click(button("eqAddBand"));
    EXPECT_EQ(rows().size(), eqlimits::kMaxBandsPerBus);
    EXPECT_EQ(label("eqBandCount")->text(), QStringLiteral("64 bands"));
}

// Pins the length of the pause from both sides: nothing is written at 149 ms and exactly one text
// at 150 ms. Another second shows that the edit is not written again.
TEST_F(ParametricEQViewTest, ARowEditIsWrittenOnceAfterTheDebounce) {
    openAB();
    chooseType(rows()[0], "notch");
    advance(149ms);
    // Indexing the map creates an empty list for a bus without recorded texts, so a bus that was
    // never written reads as empty.
    EXPECT_TRUE(changes[a.id].empty());
    advance(1ms);
    ASSERT_EQ(changes[a.id].size(), 1u);
    EXPECT_EQ(peqtext::readLenient(changes[a.id][0]).at(0).type, eqBandTypeCode("notch"));
    EXPECT_EQ(rowTypes(), (std::vector<std::string>{"notch", "peaking"}));
    advance(1s);
    EXPECT_EQ(changes[a.id].size(), 1u);
}

// Wheel notches up and as many down over a band, and a handle's keys one way and back: the band's Q
// (or frequency and gain) and the profile's modified mark are as stored before. The keys step on
// round values (the band's knobs' steps): 100 Hz lies between two of them, so the first key takes
// the band onto one before the profile is stored.
TEST_F(ParametricEQViewTest, EqualStepsUpAndDownOverABandLeaveItAndTheProfileAsStored) {
    a.userBands = PEQBandText(kFourBands);
    openAB();
    // The handle takes the focus by Tab and moves by its keys.
    QWidget* handle = graph()->handleElements()[0];
    EXPECT_NE(handle->focusPolicy() & Qt::TabFocus, 0);
    handle->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(handle->hasFocus());
    ASSERT_EQ(page->editor().bands()[0].band.frequency, 100.0f);
    key(handle, Qt::Key_Right);
    advance(1s);
    ASSERT_EQ(page->editor().bands()[0].band.frequency, 105.0f);
    // The saved profile is what the modified mark is measured against, so it is saved only after
    // the stepped frequency has been stored.
    ASSERT_TRUE(state().profiles().saveProfile("Room"));
    pump();
    ASSERT_FALSE(state().profiles().activeProfileModified.get());
    const std::string storedText = stored(a.id);
    const EQBand before = page->editor().bands()[0].band;
    ASSERT_EQ(before.q, 0.7f);
    const PointF centre = eqeditor::handleCentre(before.frequency, before.gain, graph()->width(), graph()->height());
    const QPoint at(static_cast<int>(std::lround(centre.x)), static_cast<int>(std::lround(centre.y)));
    // Waits well past the pause and then compares the numbers exactly, not within a tolerance. A
    // tiny rounding drift would give a different text and mark the profile as modified.
    const auto expectAsStored = [&](const char* what) {
        advance(1s);
        const EQBand now = page->editor().bands()[0].band;
        EXPECT_EQ(now.q, before.q) << what;
        EXPECT_EQ(now.frequency, before.frequency) << what;
        EXPECT_EQ(now.gain, before.gain) << what;
        EXPECT_EQ(stored(a.id), storedText) << what;
        EXPECT_FALSE(state().profiles().activeProfileModified.get()) << what;
    };
    // Qt reports 120 for one notch of a common wheel. Three notches take Q from 0.7 to 1.45, which
    // is 0.25 a notch. The check that the profile is now modified shows that the edit was really
    // stored, so the unmodified mark after the way back means something.
    for (const int notch : {120, 120, 120}) wheel(graph(), at, {}, {0, notch});
    advance(1s);
    EXPECT_FLOAT_EQ(page->editor().bands()[0].band.q, 1.45f);
    EXPECT_TRUE(state().profiles().activeProfileModified.get());
    for (const int notch : {-120, -120, -120}) wheel(graph(), at, {}, {0, notch});
    expectAsStored("wheel");

    handle->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(handle->hasFocus());
    const std::pair<Qt::Key, Qt::Key> there[] = {{Qt::Key_Up, Qt::Key_Down}, {Qt::Key_PageUp, Qt::Key_PageDown},
                                                 {Qt::Key_Right, Qt::Key_Left}};
    // Each pair steps away and back before the next one starts, so every pair begins at the stored
    // band.
    for (const auto& [forth, back] : there) {
        key(handle, forth);
        advance(1s);
        EXPECT_TRUE(state().profiles().activeProfileModified.get()) << forth;
        key(handle, back);
        expectAsStored("keys");
    }
}

// A band as a correction leaves it, off every grid the steps land on: wheel notches and the
// handle's keys one way and back, and the band knobs' keys, write the stored values back exactly,
// so the profile is not marked changed.
TEST_F(ParametricEQViewTest, StepsBackToAnOffGridStoredBandLeaveTheProfileUnmodified) {
    // None of these values is a round step. Stepping back by plain subtraction from a rounded
    // value would end near them, not on them.
    a.userBands = PEQBandText(R"([{"type":"peaking","freq":101.7,"q":2.8095512,"gain":-3.0312}])");
    openAB();
    ASSERT_TRUE(state().profiles().saveProfile("Room"));
    pump();
    ASSERT_FALSE(state().profiles().activeProfileModified.get());
    const EQBand before = page->editor().bands()[0].band;
    ASSERT_FLOAT_EQ(before.q, 2.8095512f);
    const PointF centre = eqeditor::handleCentre(before.frequency, before.gain, graph()->width(), graph()->height());
    const QPoint at(static_cast<int>(std::lround(centre.x)), static_cast<int>(std::lround(centre.y)));
    QWidget* handle = graph()->handleElements()[0];
    // The outer control carries the name of the value; the part inside it named rotaryKnob takes
    // the keys.
    QWidget* qKnob = byName(byName(rows()[0], QStringLiteral("qKnob")), QStringLiteral("rotaryKnob"));
    struct Way {
        const char* name;
        std::function<void(bool forth)> step;
    };
    // Each way does one step in either direction, and the flag picks which. The wheel uses the
    // handle's position worked out above, which holds because the band is at its starting values
    // when a way begins.
    const std::vector<Way> ways{
        {"wheel", [&](bool forth) { wheel(graph(), at, {}, {0, forth ? 120 : -120}); }},
        {"handle Page keys", [&](bool forth) { key(handle, forth ? Qt::Key_PageUp : Qt::Key_PageDown); }},
        {"handle arrows up", [&](bool forth) { key(handle, forth ? Qt::Key_Up : Qt::Key_Down); }},
        {"handle arrows right", [&](bool forth) { key(handle, forth ? Qt::Key_Right : Qt::Key_Left); }},
        {"Q knob arrows", [&](bool forth) { key(qKnob, forth ? Qt::Key_Up : Qt::Key_Down); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        for (int i = 0; i < 3; ++i) way.step(true);
        // The stepped values are stored before the way back starts. The exact return therefore
        // cannot come from an edit that was still waiting and simply cancelled out.
        advance(1s);
        EXPECT_TRUE(state().profiles().activeProfileModified.get());
        for (int i = 0; i < 3; ++i) way.step(false);
        advance(1s);
        const EQBand now = page->editor().bands()[0].band;
        EXPECT_EQ(now.q, before.q);
        EXPECT_EQ(now.frequency, before.frequency);
        EXPECT_EQ(now.gain, before.gain);
        EXPECT_FALSE(state().profiles().activeProfileModified.get());
    }
}

// Removes the second of four bands and checks that the rows below take over the number, values and
// id of the band now at their position. One text is written for the removal.
TEST_F(ParametricEQViewTest, RemovingARowRenumbersTheRowsBelowWithTheirOwnValues) {
    a.userBands = PEQBandText(kFourBands);
    openAB();
    ASSERT_EQ(rows().size(), 4u);
    const EQBandRow* const third = rows()[2];
    bandList()->ensureWidgetVisible(removeOf(rows()[1]));
    pump();
    click(removeOf(rows()[1]));
    pump();
    ASSERT_EQ(rows().size(), 3u);
    EXPECT_EQ(rows()[2], third);  // rows stay by position and show the band now there
    struct Expected {
        const char* number;
        const char* type;
        const char* frequency;
        const char* gain;
    };
    // The bands at positions 0, 2 and 3 of kFourBands under their new numbers. A gain of zero is
    // shown with a plus sign.
    const Expected expected[] = {{"01", "low_shelf", "100 Hz", "+2.0 dB"},
                                 {"02", "notch", "1500 Hz", "+0.0 dB"},
                                 {"03", "high_shelf", "9000 Hz", "-1.5 dB"}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EQBandRow* row = rows()[i];
        EXPECT_EQ(numberOf(row)->text(), QString::fromLatin1(expected[i].number));
        EXPECT_EQ(typeText(row->band()), expected[i].type);
        EXPECT_EQ(knobOf(row, "frequencyKnob")->valueText(), expected[i].frequency);
        EXPECT_EQ(knobOf(row, "gainKnob")->valueText(), expected[i].gain);
        EXPECT_EQ(row->band().id, page->editor().bands()[i].id);
    }
    EXPECT_EQ(label("eqBandCount")->text(), QStringLiteral("3 bands"));
    advance(150ms);
    ASSERT_EQ(changes[a.id].size(), 1u);
    // The expected text is made by parsing the starting bands, dropping the same one and writing
    // the rest with peqtext::write(), so the comparison does not depend on how the constant above
    // is formatted.
    auto all = *peqtext::read(kFourBands);
    all.erase(all.begin() + 1);
    EXPECT_EQ(changes[a.id][0], peqtext::write(all));
}

// While a row's type menu is open, edits made elsewhere reach the editor but not that row, which
// would otherwise change under the open menu.
TEST_F(ParametricEQViewTest, ARowWithItsTypeMenuOpenIsNotUpdatedUnderTheUsersHand) {
    openAB();
    EQBandRow* row = rows()[0];
    const Uuid id = row->band().id;
    typeOf(row)->showPopup();
    pump();
    ASSERT_TRUE(typeOf(row)->view()->isVisible());
    page->editor().setBandGain(id, 5.0f);
    EXPECT_EQ(row->band().band.gain, -3.5f);
    EXPECT_EQ(rows()[1]->bandNumber(), 2);
    typeOf(row)->hidePopup();
    pump();
    // The Q edit comes after the menu has closed. The row then has the whole band again, with the
    // gain of 5.0 it was held back from and not only the new Q.
    page->editor().setBandQ(id, 2.0f);
    EXPECT_EQ(row->band().band.gain, 5.0f);
    EXPECT_EQ(row->band().band.q, 2.0f);
    EXPECT_EQ(knobOf(row, "gainKnob")->valueText(), "+5.0 dB");
}

// Fills the menu by sending aboutToShow, so it is never opened as a popup. The expected entries
// are built from the library itself, and no preset name is fixed in the test.
TEST_F(ParametricEQViewTest, ThePresetsMenuListsTheLibraryBySectionAndAPresetReplacesEveryRow) {
    openAB();
    QMenu* menu = presetsMenuOf(page);
    Q_EMIT menu->aboutToShow();
    EXPECT_TRUE(menu->toolTipsVisible());
    const auto groups = state().environment().presets->presetsByCategory();
    ASSERT_FALSE(groups.empty());
    // Expected: per category a disabled title, then its presets; a separator between categories.
    QStringList expected;
    std::vector<const EQPreset*> presets;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (g > 0) {
            expected << QStringLiteral("---");
            // Strictly less, so the categories come sorted and none appears twice.
            EXPECT_LT(groups[g - 1].category, groups[g].category);
        }
        expected << QStringLiteral("[%1]").arg(qtext(groups[g].category));
        for (const EQPreset& preset : groups[g].presets) {
            expected << qtext(preset.name);
            // These pointers lead into groups, which stays unchanged until the test ends.
            presets.push_back(&preset);
        }
    }
    QStringList shown;
    std::vector<QAction*> items;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            shown << QStringLiteral("---");
        } else if (!action->isEnabled()) {
            // A disabled entry counts as a category title. Only enabled ones are collected as
            // presets, so items and presets line up index by index.
            shown << QStringLiteral("[%1]").arg(action->text());
        } else {
            shown << action->text();
            items.push_back(action);
        }
    }
    EXPECT_EQ(shown, expected);
    ASSERT_EQ(items.size(), presets.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i]->toolTip(), plainToolTip(qtext(presets[i]->description))) << presets[i]->name;

    // Filled anew: opening again gives the same menu, not a doubled one.
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(menu->actions().size(), shown.size());

    const EQPreset& chosen = *presets.front();
    // Taken from the menu as it was just refilled, not from the earlier items. Entry 0 is the
    // first category's title, so entry 1 is the first preset.
    menu->actions()[1]->trigger();
    ASSERT_EQ(rows().size(), chosen.bands.size());
    for (std::size_t i = 0; i < chosen.bands.size(); ++i) {
        EXPECT_EQ(rows()[i]->bandNumber(), static_cast<int>(i) + 1);
        EXPECT_EQ(typeText(rows()[i]->band()), chosen.bands[i].type);
        EXPECT_EQ(rows()[i]->band().band.frequency, chosen.bands[i].freq);
    }
    advance(150ms);
    ASSERT_EQ(changes[a.id].size(), 1u);
    EXPECT_EQ(changes[a.id][0], chosen.toEngineJSON());
}

// A library with nothing in it leaves the menu without entries or titles, and the presets button
// stays enabled.
TEST_F(ParametricEQViewTest, AnEmptyLibraryGivesAnEmptyPresetsMenu) {
    TemporaryDirectory folder;
    // The environment keeps a pointer to this library, so it has to outlive the controller made
    // below.
    const EQPresetLibrary empty(folder.path());
    stopRecording();
    ControllerEnvironment env = viewEnvironment();
    env.presets = &empty;
    machine().makeController(env);
    DspAppStateTestAccess::stopTick(state());
    {
        ParametricEQView view(pageFaces());
        Q_EMIT presetsMenuOf(&view)->aboutToShow();
        EXPECT_TRUE(presetsMenuOf(&view)->actions().isEmpty());
        EXPECT_TRUE(on(&view, "eqPresets")->isEnabled());
    }
    // The view went with the block above. The state goes next, before the library and the folder
    // it was set up with are destroyed at the end of the test.
    machine().state.reset();
}

// Picking a bus in the list does not wait for the pause: the edit made 100 ms ago is written to A
// as part of the click, with its two bands and the added one. The original 150 ms then run out
// without a second write, and nothing lands on B.
TEST_F(ParametricEQViewTest, APickInTheListWritesTheWaitingEditBeforeTheNextBusLoads) {
    openAB();
    click(button("eqAddBand"));
    advance(100ms);
    click(sidebarRow(b.id));
    ASSERT_EQ(changes[a.id].size(), 1u);
    EXPECT_EQ(peqtext::readLenient(changes[a.id][0]).size(), 3u);
    EXPECT_EQ(state().buses().selectedBusId.get(), b.id);
    EXPECT_EQ(rowTypes(), std::vector<std::string>{"high_shelf"});
    advance(1s);
    EXPECT_EQ(changes[a.id].size(), 1u);
    EXPECT_TRUE(changes[b.id].empty());
}

// The counterpart to a pick in the list. When the controller's selection changes by itself, the
// page shows B at once and A's edit keeps its own timing, 50 ms before the switch and 100 ms after
// it. It must land on A although B is selected by then.
TEST_F(ParametricEQViewTest, ASelectionMadeElsewhereLoadsAtOnceAndTheWaitingEditStillLands) {
    openAB();
    chooseType(rows()[1], "notch");
    advance(50ms);
    state().buses().selectBus(b.id);
    pump();
    EXPECT_EQ(rowTypes(), std::vector<std::string>{"high_shelf"});
    EXPECT_TRUE(changes[a.id].empty());
    advance(100ms);
    ASSERT_EQ(changes[a.id].size(), 1u);
    EXPECT_EQ(peqtext::readLenient(changes[a.id][0]).at(1).type, eqBandTypeCode("notch"));
    advance(1s);
    EXPECT_EQ(changes[a.id].size(), 1u);
    EXPECT_TRUE(changes[b.id].empty());
    // B is compared by its exact text, so even a rewrite of the same bands in another format would
    // show.
    EXPECT_EQ(stored(b.id), kOneBand);
    EXPECT_EQ(rowTypes(), std::vector<std::string>{"high_shelf"});
}

// The selected bus's badge follows the page's editor, so it rises from 2 to 3 while the stored
// text is still unchanged. The other bus keeps its own count.
TEST_F(ParametricEQViewTest, TheListCountsTheSelectedBusFromThePageBeforeTheWrite) {
    openAB();
    EXPECT_EQ(sidebarRow(a.id)->model().eqBadge, std::optional<std::string>("EQ\u00B72"));
    click(button("eqAddBand"));
    pump();
    EXPECT_EQ(sidebarRow(a.id)->model().eqBadge, std::optional<std::string>("EQ\u00B73"));
    EXPECT_EQ(sidebarRow(b.id)->model().eqBadge, std::optional<std::string>("EQ\u00B71"));
    EXPECT_TRUE(changes[a.id].empty());
}

// The pause runs from the last move, not from the release, so a drag held still is stored with the
// button down. Moving down the graph lowers the gain.
TEST_F(ParametricEQViewTest, AGraphDragThatRestsIsWrittenMidDrag) {
    openAB();
    InteractiveEQCurve* graph = graphOf(page);
    const EQBand band = page->editor().bands()[1].band;
    const QPoint from = pressHandle(1);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseEvent(QTest::MouseMove, graph, Qt::LeftButton, {}, from + QPoint(0, 10 * step));
    EXPECT_TRUE(graph->isDragging());
    EXPECT_LT(page->editor().bands()[1].band.gain, band.gain);
    advance(150ms);
    EXPECT_EQ(changes[a.id].size(), 1u);
    EXPECT_EQ(rows()[1]->band().band.gain, page->editor().bands()[1].band.gain);
    // Released at the point of the last move, 40 pixels below the start. The band does not change
    // again, so no second text follows.
    release(graph, from + QPoint(0, 40));
    advance(150ms);
    EXPECT_EQ(changes[a.id].size(), 1u);
}

// Counts the paints and the layout requests its widgets receive.
class RedrawCounter final : public QObject {
public:
    // Also sets the counts back to zero, so only events from this call on are counted.
    void watch(QObject* object) {
        object->installEventFilter(this);
        paints[object] = 0;
        layouts[object] = 0;
    }
    // Returns false so that the event still reaches the widget. The counter watches and must not
    // hold back the painting it counts.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints[watched];
        if (event->type() == QEvent::LayoutRequest) ++layouts[watched];
        return false;
    }
    std::map<QObject*, int> paints, layouts;
};

// A drag changes the graph and the dragged band's row: each move repaints the graph once and relays
// out nothing, so the rest of the page (other rows, list, header) is not repainted.
TEST_F(ParametricEQViewTest, EachDragMoveRepaintsTheGraphOnceAndNothingAroundIt) {
    openAB();
    InteractiveEQCurve* graph = graphOf(page);
    const EQBand band = page->editor().bands()[1].band;
    const QPoint from = pressHandle(1);
    QTest::mouseEvent(QTest::MouseMove, graph, Qt::LeftButton, {}, from + QPoint(0, 10));  // past the drag's start
    // Grabbing the handle changes the page in its own way. Those redraws are worked off before the
    // counter is attached, so only the moves below are counted.
    pump();
    pump();
    ASSERT_TRUE(graph->isDragging());
    RedrawCounter counter;
    QWidget* const busList = sidebar();
    ASSERT_NE(busList, nullptr);
    // The dragged band's row shows its new gain; its Q stays, and so does the knob that shows it.
    QWidget* const gainFace = on<QWidget>(knobOf(rows()[1], "gainKnob"), "rotaryKnob");
    QWidget* const qFace = on<QWidget>(knobOf(rows()[1], "qKnob"), "rotaryKnob");
    for (QObject* watched : {static_cast<QObject*>(graph), static_cast<QObject*>(rows()[0]),
                             static_cast<QObject*>(busList), static_cast<QObject*>(page),
                             static_cast<QObject*>(gainFace), static_cast<QObject*>(qFace)}) {
        counter.watch(watched);
    }
    constexpr int kMoves = 5;
    for (int step = 1; step <= kMoves; ++step) {
        // Each move goes to a new place, from (3, 14) to (15, 30) off the pressed point, so none
        // can be skipped as unchanged. Moving both ways alters the frequency and the gain but not
        // Q.
        QTest::mouseEvent(QTest::MouseMove, graph, Qt::LeftButton, {}, from + QPoint(3 * step, 10 + 4 * step));
        pump();
        // Checked as an upper limit inside the loop, since a repaint may still be waiting. The
        // exact count is checked after the last events have been handled.
        EXPECT_LE(counter.paints[graph], step) << "at most one repaint per move";
    }
    pump();
    EXPECT_EQ(counter.paints[graph], kMoves) << "one repaint per move";
    EXPECT_NE(page->editor().bands()[1].band.gain, band.gain);
    EXPECT_EQ(counter.paints[rows()[0]], 0) << "another band's row";
    EXPECT_EQ(counter.paints[busList], 0);
    EXPECT_GT(counter.paints[gainFace], 0) << "the dragged band's gain";
    EXPECT_EQ(counter.paints[qFace], 0) << "its Q did not change";
    EXPECT_EQ(counter.layouts[page], 0) << "a move relays out nothing";
    release(graph, from + QPoint(3 * kMoves, 10 + 4 * kMoves));
}

// Each move repaints only part of the graph: that part holds every pixel the move changed.
TEST_F(ParametricEQViewTest, ADragMoveRepaintsEveryPixelItChanges) {
    openAB();
    InteractiveEQCurve* graph = graphOf(page);
    const QPoint from = pressHandle(0);
    QTest::mouseEvent(QTest::MouseMove, graph, Qt::LeftButton, {}, from + QPoint(0, 10));
    pump();
    pump();
    ASSERT_TRUE(graph->isDragging());

    struct RegionRecorder final : QObject {
        // grab() makes the graph paint itself too. Recording is switched on only around the move,
        // so the region holds the move's own repaints and not those of the two pictures.
        bool recording = false;
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override {
            if (recording && event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } recorder;
    graph->installEventFilter(&recorder);
    // These are offsets from one fixed point and do not add up. The second move therefore runs
    // from (20, 30) to (-45, -60), a jump of 65 pixels left and 90 up, which leaves a wide old
    // area to be redrawn.
    for (const QPoint step : {QPoint(20, 30), QPoint(-45, -60), QPoint(70, 5)}) {
        SCOPED_TRACE(::testing::Message() << step.x() << "," << step.y());
        const QImage before = graph->grab().toImage();
        recorder.painted = QRegion();
        recorder.recording = true;
        QTest::mouseEvent(QTest::MouseMove, graph, Qt::LeftButton, {}, from + QPoint(0, 10) + step);
        pump();
        pump();
        recorder.recording = false;
        const QImage after = graph->grab().toImage();
        ASSERT_EQ(before.size(), after.size());
        int changed = 0, outside = 0;
        // Compares the two pictures pixel by pixel and uses the picture's coordinates as the
        // widget's, which holds at a device pixel ratio of 1.
        for (int y = 0; y < after.height(); ++y) {
            for (int x = 0; x < after.width(); ++x) {
                if (before.pixel(x, y) == after.pixel(x, y)) continue;
                ++changed;
                if (!recorder.painted.contains(QPoint(x, y))) ++outside;
            }
        }
        // Without a changed pixel the check on those outside the region would pass without testing
        // anything.
        EXPECT_GT(changed, 0);
        EXPECT_EQ(outside, 0) << "changed pixels the move did not repaint";
        // Compares the area of the box around the repainted region with the whole graph, so
        // repainting everything on each move would fail here.
        EXPECT_LT(recorder.painted.boundingRect().height() * recorder.painted.boundingRect().width(),
                  graph->width() * graph->height())
            << "only part of the graph";
    }
    graph->removeEventFilter(&recorder);
    release(graph, from);
}

// Neither way out waits for the pause: the text is there right after the page is hidden or its
// window destroyed, and another second brings no second one.
TEST_F(ParametricEQViewTest, HidingOrClosingThePageWritesAWaitingEdit) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close);
        // Drops what the previous round recorded, including the return to the starting bands at
        // its end.
        changes.clear();
        openAB();
        click(button("eqAddBand"));
        if (close) {
            window.reset();
        } else {
            page->hide();
        }
        EXPECT_EQ(changes[a.id].size(), 1u);
        advance(1s);
        EXPECT_EQ(changes[a.id].size(), 1u);
        // Takes the added band away again, so the next round starts with the same bands.
        presetBuses({a, b});
    }
}

// A window that closes or is destroyed while a band's field is being typed in: the typed text is
// abandoned, as when the window loses the activation, and the stored band stays as it was. The
// page's widgets go while its editor is whole (the sanitizers see any read of a gone editor).
TEST_F(ParametricEQViewTest, AWindowGoingWhileAFieldIsTypedInLeavesTheStoredBand) {
    for (const bool closeFirst : {true, false}) {
        SCOPED_TRACE(closeFirst);
        openAB();
        click(button("eqAddBand"));
        // The added band is stored before the typing starts. Only the typed text is then pending
        // when the window goes.
        advance(1s);
        const std::size_t rowCount = rows().size();
        RotaryControl* gain = knobOf(rows().back(), "gainKnob");
        gain->knob()->setFocus(Qt::TabFocusReason);
        // F2 opens the knob's text field, where a value can be typed.
        QTest::keyClick(gain->knob(), Qt::Key_F2);
        pump();
        auto* typed = byName<QLineEdit>(gain, QStringLiteral("numericEditor"));
        ASSERT_NE(typed, nullptr);
        ASSERT_TRUE(typed->hasFocus());
        // Set in the field but not confirmed with Enter. If it were taken over, the last band
        // would end with a gain of -3.5 and not the 0.0 expected below.
        typed->setText(QStringLiteral("-3.5"));
        if (closeFirst) window->close();
        window.reset();
        const auto& buses = state().buses().outputBusConfigs.get();
        const auto bus = std::find_if(buses.begin(), buses.end(), [&](const OutputBusConfig& c) { return c.id == a.id; });
        ASSERT_NE(bus, buses.end());
        ASSERT_TRUE(bus->userBands && bus->userBands->bands());
        ASSERT_EQ(bus->userBands->bands()->size(), rowCount);
        EXPECT_FLOAT_EQ(bus->userBands->bands()->back().gain, 0.0f);
    }
}

// Shows the page in both the operator window and the mixer window and switches the spectrum once
// from each. Both follow, because the choice lives in settings they share. These pages are not
// made by open(), so the fixture's page stays null and the lookups that take a view are used.
TEST_F(ParametricEQViewTest, TheSpectrumToggleReachesTheOperatorAndTheMixerPage) {
    presetBuses({a, b});
    state().buses().selectBus(a.id);
    QWidget operatorWindow;
    auto* detail = assembleOperatorWindowView(state(), OperatorTab::ParametricEQ);
    (new QVBoxLayout(&operatorWindow))->addWidget(detail);
    QWidget mixerWindow;
    QWidget* mixerPage = MixerPages::make(mixerwindow::MixerPage::EQ, MixerWindowFaces::pages(state()));
    (new QVBoxLayout(&mixerWindow))->addWidget(mixerPage);
    for (QWidget* w : {&operatorWindow, &mixerWindow}) {
        w->resize(1100, 760);
        w->show();
    }
    pump();
    // The page at index 1 must be the EQ page. The cast gives null for any other, and the
    // assertion below then ends the test.
    auto* first = dynamic_cast<ParametricEQView*>(detail->page(1));
    auto* second = dynamic_cast<ParametricEQView*>(mixerPage);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (ParametricEQView* p : {first, second}) {
        EXPECT_TRUE(spectrumButtonOf(p)->isChecked());
        EXPECT_EQ(p->legendOpacity(), 1.0);
        EXPECT_NE(on(graphOf(p), "spectrum"), nullptr);
    }
    click(spectrumButtonOf(first));
    pump();
    for (ParametricEQView* p : {first, second}) {
        EXPECT_FALSE(spectrumButtonOf(p)->isChecked());
        // The legend is dimmed, not hidden, while the spectrum item disappears from the graph
        // altogether.
        EXPECT_EQ(p->legendOpacity(), 0.35);
        EXPECT_EQ(on(graphOf(p), "spectrum"), nullptr);
    }
    EXPECT_EQ(machine().settings.getBool(UserPreferences::Key::eqShowSpectrum), false);
    click(spectrumButtonOf(second));
    pump();
    EXPECT_TRUE(spectrumButtonOf(first)->isChecked());
    EXPECT_EQ(first->legendOpacity(), 1.0);
}

// In a window of 800 x 500 the graph and the band list must still keep the least heights asked of
// them at the normal size, 220 and 110.
TEST_F(ParametricEQViewTest, CapturesTheMixerWindowsEQPageAtItsSmallestOperatorSize) {
    open({a, b}, b.id, {800, 500});
    EXPECT_GE(graph()->height(), 220);
    EXPECT_GE(bandList()->height(), 110);
    capture(window.get(), QStringLiteral("ParametricEQView-small"));
}

// Builds a controller on a settings file, turns the spectrum off on a page and reads the file back
// with a new settings object, as the next start would.
TEST_F(ParametricEQViewTest, TheSpectrumChoiceIsStoredForTheNextLaunch) {
    TemporaryDirectory folder;
    const auto file = folder.path() / "settings.json";
    {
        JsonFileSettings settings(file, &machine().executor);
        stopRecording();
        ControllerEnvironment env = viewEnvironment();
        env.settings = &settings;
        env.profileSettings = &settings;
        machine().makeController(env);
        DspAppStateTestAccess::stopTick(state());
        presetBuses({a});
        state().buses().selectBus(a.id);
        {
            ParametricEQView view(pageFaces());
            view.resize(900, 600);
            view.show();
            activate(&view);
            click(spectrumButtonOf(&view));
            EXPECT_EQ(view.legendOpacity(), 0.35);
        }
        // Gets the choice into the file before the reading below. The state is then dropped while
        // the settings object it uses still exists.
        ASSERT_TRUE(settings.flush());
        machine().state.reset();
    }
    // A new object knows only what the file holds, so a value left in the first one's memory
    // cannot make this pass.
    EXPECT_EQ(JsonFileSettings(file).getBool(UserPreferences::Key::eqShowSpectrum), false);
}

// Takes pictures of the page with three bands and then with no bus selected, and checks the layout
// of each.
TEST_F(ParametricEQViewTest, CapturesThreeBandsOverTheSpectrum) {
    a.userBands = PEQBandText(R"([{"type":"low_shelf","freq":80.0,"q":0.7,"gain":4.0},)"
                        R"({"type":"peaking","freq":1000.0,"q":1.4,"gain":-5.0},)"
                        R"({"type":"high_shelf","freq":9000.0,"q":0.7,"gain":3.0}])");
    presetBuses({a, b});
    std::vector<double> levels;
    // A smooth hump with its top of -20 at index 24. It falls to -31.52 at index 0, as 0.02 x 24 x
    // 24 = 11.52, and to -50.42 at index 63.
    for (int i = 0; i < 64; ++i) levels.push_back(-20.0 - 0.02 * (i - 24.0) * (i - 24.0));
    const std::vector<float> bandLevels(levels.begin(), levels.end());
    // The same levels go to the master and to bus A, which is found by its id as text. The peak
    // hold is given for the master only.
    presetConsoleSpectrum({.ts = 1.0, .master = bandLevels, .buses = {{a.id.text(), bandLevels}}, .peakHold = {{"master", levels}}});
    presetProcessing(true);
    open({a, b}, a.id, {1280, 900});
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_EQ(label("eqBandCount")->text(), QStringLiteral("3 bands"));
    // The list takes its rows' height before the graph takes the rest.
    EXPECT_EQ(bandList()->height(), bandList()->sizeHint().height());
    EXPECT_GT(bandList()->height(), 110);
    capture(window.get(), QStringLiteral("ParametricEQView-3bands"));
    // The graph over the list, both whole inside the window.
    const auto inWindow = [&](QWidget* w) { return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()); };
    EXPECT_TRUE(window->rect().contains(inWindow(graph())));
    EXPECT_TRUE(window->rect().contains(inWindow(bandList())));
    // QRect::bottom() is the last row inside the rectangle, so a graph that ends right where the
    // list begins gives a bottom one less than the list's top.
    EXPECT_LE(inWindow(graph()).bottom(), inWindow(bandList()).top());
    state().buses().selectBus(std::nullopt);
    pump();
    capture(window.get(), QStringLiteral("ParametricEQView-noselection"));
    // Without a bus the placeholder stands where the editor was.
    QWidget* const placeholder = on(page, "eqPlaceholder");
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_FALSE(on(page, "eqEditor")->isVisible());
    EXPECT_EQ(on<QLabel>(placeholder, "unavailableTitle")->text(), QStringLiteral("Select an Output"));
}

}  // namespace
}  // namespace veltro::testing
