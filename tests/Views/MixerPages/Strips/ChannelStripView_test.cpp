/*
 * Exercises a bus's channel strip through its widgets, from layout and focus order to renaming,
 * tints, the settings sheet and fader drags. The fixture stores two buses and puts a strip for the
 * first in a window that follows the bus list. Tests then work from either end: they click or type
 * on the strip and read the stored bus, or store a changed bus and read the widgets. A call to
 * pump() stands between such a change and its check, so that pending events are handled first.
 * Controls are found by object name, so renaming one in the strip breaks the lookups here.
 */
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Views/Widgets/Controls/BusControlTest.hpp"
#include "Views/Widgets/LiveViews/BusMeterView.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"
#include "Views/MixerPages/Common/VerticalFader.hpp"
#include "Views/MixerPages/BusDetail/BusDetailSheet.hpp"
#include "Views/MixerPages/Strips/ChannelStripView.hpp"
#include "Views/MixerPages/Common/StripParts.hpp"
#include "Views/Support/PlainText.hpp"

namespace veltro::testing {
namespace {

// The braces fill Faces by position, so this order has to match its declaration.
ChannelStripView::Faces channelStripFaces(DspAppState& state) {
    return {state.status(), state.buses(), state.stalls(), state.operatorWindow(), state.meters()};
}

// Reads the text colour from the palette, so a tint can be checked without painting the widget.
QColor stripTextColor(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

// The content's object name differs from that of the Sheet around it, "busDetailSheet", only in
// the case of its first letter, and the lookup depends on that.
BusDetailSheet* sheetContent(QWidget* root) { return ViewHarness::byName<BusDetailSheet>(root, QStringLiteral("BusDetailSheet")); }

// Starts with `bus` on a listed device and `other` on an unlisted one. Tests that need a strip
// call open() first, because `strip` is null until then and c() looks its controls up through it.
class ChannelStripViewTest : public BusControlTest {
protected:
    ChannelStripViewTest() {
        // Only usb:desk gets a name; usb:none stays unlisted, which gives `other` a strip without
        // a device line.
        addNamedDevice("usb:desk", "Desk Speakers");
        // Off from the start, so the limiter label stays hidden until a test switches it on.
        bus.limiterEnabled = false;
        presetBuses({bus, other});
        pump();
    }

    // The strip of `bus` in a shown window, following the bus list as its embedder would.
    ChannelStripView& open() {
        // The layout makes the strip a child of `window`, which deletes it, so `strip` is only a
        // borrowed pointer. Call open() once per test, since a widget accepts just one layout.
        strip = new ChannelStripView(channelStripFaces(state()), stored(bus.id));
        auto* row = new QHBoxLayout(&window);
        row->addWidget(strip);
        followBusList(*strip);
        window.show();
        activate(&window);
        pump();
        return *strip;
    }
    // A strip's controls, by object name.
    struct Controls {
        QWidget* stallWarning;
        QWidget* badgeRow;
        QLabel* name;
        QLineEdit* nameField;
        QLabel* device;
        BusMeterView* meter;
        QLabel* readout;
        VerticalFader* fader;
        StripToggle* mute;
        StripToggle* solo;
        QLabel* limiter;
        QLabel* clip;
        QPushButton* eq;
        QToolButton* settings;
    };
    // The values fill Controls in declaration order, so a new member needs its lookup at the same
    // position here.
    static Controls controlsOf(ChannelStripView* s) {
        return {byName(s, QStringLiteral("stallWarning")),
                byName(s, QStringLiteral("badgeRow")),
                byName<QLabel>(s, QStringLiteral("name")),
                byName<QLineEdit>(s, QStringLiteral("nameField")),
                byName<QLabel>(s, QStringLiteral("device")),
                byName<BusMeterView>(s, QStringLiteral("meter")),
                byName<QLabel>(s, QStringLiteral("readout")),
                byName<VerticalFader>(s, QStringLiteral("fader")),
                byName<StripToggle>(s, QStringLiteral("mute")),
                byName<StripToggle>(s, QStringLiteral("solo")),
                byName<QLabel>(s, QStringLiteral("limiter")),
                byName<QLabel>(s, QStringLiteral("clip")),
                byName<QPushButton>(s, QStringLiteral("eq")),
                byName<QToolButton>(s, QStringLiteral("settings"))};
    }
    // Looks the controls up anew at each call, so a check sees the widgets the strip has now and
    // not ones kept from before a change.
    Controls c() const { return controlsOf(strip); }
    // The badge texts shown, in order.
    static QStringList badgeTexts(ChannelStripView* s) {
        QStringList out;
        for (const StripBadge* badge : allByName<StripBadge>(s, QStringLiteral("badge"))) out << badge->text();
        return out;
    }
    static Sheet* detailSheet(ChannelStripView* s) { return byName<Sheet>(s, QStringLiteral("busDetailSheet")); }

    // Changes the stored bus elsewhere.
    void store(const OutputBusConfig& changed) {
        // Edits a copy of the list and hands it back whole. The entry is matched by id, so the
        // name may change freely, and an id that isn't in the list leaves it as it was.
        auto buses = state().buses().outputBusConfigs.get();
        for (auto& b : buses)
            if (b.id == changed.id) b = changed;
        presetBuses(buses);
        pump();
    }

    // These two are starting values and don't follow later edits. Tests use their ids as keys and
    // read the current state through stored().
    OutputBusConfig bus = ControllerFixture::bus("Left", "usb:desk");
    OutputBusConfig other = ControllerFixture::bus("Right", "usb:none");
    QWidget window;
    ChannelStripView* strip = nullptr;
};

TEST_F(ChannelStripViewTest, StacksTheElementsInOneCentredColumn) {
    open();
    EXPECT_EQ(strip->width(), 172);
    EXPECT_EQ(c().name->size(), QSize(152, 36));
    EXPECT_EQ(c().name->text(), QStringLiteral("Left"));
    EXPECT_EQ(c().name->textFormat(), Qt::PlainText);
    EXPECT_EQ(c().device->text(), QStringLiteral("Desk Speakers"));
    EXPECT_EQ(c().device->width(), 152);
    EXPECT_EQ(c().meter->width(), 22);
    EXPECT_EQ(c().meter->height(), 80);
    EXPECT_EQ(c().meter->busId(), bus.id);
    EXPECT_FALSE(c().meter->isHorizontal());
    EXPECT_EQ(c().fader->height(), 100);
    EXPECT_EQ(c().fader->range().lower, -60.0f);
    EXPECT_EQ(c().fader->range().upper, 12.0f);
    EXPECT_EQ(c().mute->size(), QSize(20, 16));
    EXPECT_EQ(c().solo->size(), QSize(20, 16));
    // 22 is the mute toggle's width of 20 plus the gap.
    EXPECT_EQ(c().solo->x(), c().mute->x() + 22) << "2 apart, in one row";
    EXPECT_EQ(c().eq->text(), QStringLiteral("EQ"));
    EXPECT_EQ(c().eq->toolTip(), plainToolTip(QStringLiteral("Open Operator ▸ Parametric EQ for this bus")));
    EXPECT_EQ(c().settings->toolTip(), plainToolTip(QStringLiteral("Configure DSP for this bus")));
    EXPECT_FALSE(c().stallWarning->isVisible());
    EXPECT_FALSE(c().limiter->isVisible());
    EXPECT_FALSE(c().clip->isVisible());

    // The empty badge row keeps its 4 of padding and a badge's height; each element stands 4 below the last.
    EXPECT_TRUE(badgeTexts(strip).isEmpty());
    // The 8 is only a lower bound for a badge's height, not its exact size.
    EXPECT_GT(c().badgeRow->height(), 4 + 8);
    EXPECT_EQ(c().badgeRow->y(), 0);
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the first row
    // below it and 4 for the gap. A name of height 36 at y 20 has its bottom at 55, which puts the
    // device at 60.
    EXPECT_EQ(c().name->y(), c().badgeRow->geometry().bottom() + 1 + 4);
    EXPECT_EQ(c().device->y(), c().name->geometry().bottom() + 1 + 4);
    EXPECT_EQ(c().meter->y(), c().device->geometry().bottom() + 1 + 4);
    EXPECT_EQ(c().settings->geometry().bottom() + 1 + 4, strip->height());
    // The tolerance of 1 covers integer centres: a label 152 wide, centred in 172, spans 10 to 161
    // and has its centre at 85, while half the strip's width is 86.
    for (QWidget* w : {static_cast<QWidget*>(c().name), static_cast<QWidget*>(c().meter),
                       static_cast<QWidget*>(c().fader), static_cast<QWidget*>(c().eq)})
        EXPECT_NEAR(w->geometry().center().x(), strip->width() / 2, 1) << w->objectName().toStdString();

    // A bus whose device is not listed has no device line.
    strip->setBus(stored(other.id));
    EXPECT_FALSE(c().device->isVisible());
}

// Tab walks the strip top to bottom; the toggles drawn by the strip ring the focus.
TEST_F(ChannelStripViewTest, TabWalksTheStripTopToBottom) {
    open();
    const std::vector<QWidget*> expected = {c().fader, c().mute, c().solo, c().eq, c().settings};
    // The count is the number of steps, not of widgets: four steps from the fader visit five
    // widgets, with the fader itself as the first.
    const auto visited = tabThrough(c().fader, static_cast<int>(expected.size()) - 1);
    EXPECT_EQ(visited, expected);
    ASSERT_EQ(QApplication::focusWidget(), c().settings);
    // Two steps back lead from settings through EQ to solo. Solo is then painted once with the
    // focus and once after Tab has moved it on; nothing else changes in between, so a difference
    // between the images is the focus ring.
    key(c().settings, Qt::Key_Backtab);
    key(c().eq, Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), c().solo);
    const QImage soloFocused = c().solo->grab().toImage();
    key(c().solo, Qt::Key_Tab);
    EXPECT_NE(c().solo->grab().toImage(), soloFocused) << "the solo toggle rings its focus";
}

// Side by side, a strip with badges and one without put their names at the same height.
TEST_F(ChannelStripViewTest, NamesLineUpWhetherOrNotTheStripHasBadges) {
    open();
    // The second strip shows `other`, which has nothing set that would give it a badge.
    auto* plain = new ChannelStripView(channelStripFaces(state()), stored(other.id));
    window.layout()->addWidget(plain);
    // Top-aligned as in a mixer row: strips of other heights are not centred against each other.
    window.layout()->setAlignment(strip, Qt::AlignTop);
    window.layout()->setAlignment(plain, Qt::AlignTop);
    followBusList(*plain);
    pump();
    // Heights are compared in window coordinates, because a label's own y is relative to its strip
    // and would hide a shift of the strip itself.
    const auto nameTop = [this](ChannelStripView* s) { return controlsOf(s).name->mapTo(&window, QPoint(0, 0)).y(); };
    auto changed = stored(bus.id);
    // Inverted polarity alone gives the first strip a badge. The two assertions after the store
    // make sure that a filled row is compared with an empty one.
    changed.polarityInverted = true;
    store(changed);
    ASSERT_FALSE(badgeTexts(strip).isEmpty());
    ASSERT_TRUE(badgeTexts(plain).isEmpty());
    EXPECT_EQ(nameTop(strip), nameTop(plain));
    EXPECT_EQ(controlsOf(plain).badgeRow->height(), controlsOf(strip).badgeRow->height());
}

TEST_F(ChannelStripViewTest, ReadoutsLabelsAndBadgesFollowTheCopy) {
    open();
    // Volumes at or below -60 read as minus infinity, and the limit applies before rounding:
    // -59.96 rounds to the same figure yet keeps its number. Ties go away from zero, so -20.25
    // reads -20.3. The float nearest 2.35 lies slightly below it and must still read 2.4, and
    // -0.04 keeps its minus sign.
    const struct {
        float db;
        const char* text;
    } levels[] = {{-60.0f, "-∞"},    {-59.96f, "-60.0"}, {12.0f, "12.0"}, {-0.04f, "-0.0"},
                  {2.35f, "2.4"},     {-20.25f, "-20.3"}, {-80.0f, "-∞"}};
    for (const auto& row : levels) {
        auto changed = stored(bus.id);
        changed.volumeDb = row.db;
        store(changed);
        EXPECT_EQ(c().readout->text(), QString::fromUtf8(row.text)) << row.db;
    }

    // The cap is rounded to whole decibels with halves away from zero, so -0.5 gives -1. A cap of
    // 0 still counts as set, and so does NaN: its number becomes a dash, but the label and the
    // badge stay.
    const struct {
        std::optional<float> cap;
        const char* clip;
    } caps[] = {{-6.9f, "Clip: -7 dBFS"}, {-0.5f, "Clip: -1 dBFS"}, {0.0f, "Clip: 0 dBFS"},
                {std::numeric_limits<float>::quiet_NaN(), "Clip: — dBFS"}};
    for (const auto& row : caps) {
        auto changed = stored(bus.id);
        changed.outputCapDb = row.cap;
        store(changed);  // through the bus list, as the control API would store it
        EXPECT_TRUE(c().clip->isVisible());
        EXPECT_EQ(c().clip->text(), QString::fromUtf8(row.clip));
        EXPECT_EQ(badgeTexts(strip), QStringList{QStringLiteral("CL")}) << row.clip;
    }

    // The band text and the delay are both present here but hold an empty list and zero, so a
    // badge must depend on the content and not on mere presence. The enabled limiter shows as a
    // label and adds no badge.
    auto changed = stored(bus.id);
    changed.outputCapDb.reset();
    changed.limiterEnabled = true;
    changed.limiterThresholdDb = -0.1f;
    changed.userBands = PEQBandText("[]");
    changed.delayMs = 0.0;
    store(changed);
    EXPECT_FALSE(c().clip->isVisible());
    EXPECT_TRUE(c().limiter->isVisible());
    EXPECT_EQ(c().limiter->text(), QStringLiteral("Lim -0.1"));
    EXPECT_TRUE(badgeTexts(strip).isEmpty()) << "no bands and a zero delay show nothing";
    EXPECT_EQ(c().badgeRow->height(), c().badgeRow->minimumHeight()) << "empty, it keeps a badge's height";

    // Sets the five badge sources together to fix their order: crossover, bands, delay, polarity,
    // clip. A default CrossoverConfig is enough for the first.
    changed.crossover = CrossoverConfig{};
    changed.userBands = PEQBandText(R"([{"type":"peaking","freq":1000}])");
    changed.delayMs = 2.5;
    changed.polarityInverted = true;
    changed.outputCapDb = -1.0f;
    changed.limiterEnabled = false;
    store(changed);
    EXPECT_FALSE(c().limiter->isVisible());
    EXPECT_EQ(badgeTexts(strip), (QStringList{"XO", "EQ", "Δ", "ø", "CL"}));
    const auto shown = allByName<StripBadge>(c().badgeRow, QStringLiteral("badge"));
    ASSERT_EQ(shown.size(), 5);
    EXPECT_EQ(shown[0]->toolTip(), plainToolTip(QStringLiteral("Crossover: high-pass / low-pass filters protect this speaker’s frequency range")));
    EXPECT_EQ(shown[4]->toolTip(), plainToolTip(QStringLiteral("Hard clip ceiling: clips samples above the configured dBFS cap")));
    EXPECT_GT(c().badgeRow->height(), 4);
    EXPECT_EQ(shown[0]->y(), 4);
}

TEST_F(ChannelStripViewTest, TintAndOutlineFollowMuteAndTheLiveSolo) {
    open();
    // The expected colours come from the theme in the strip's own appearance, so the checks don't
    // depend on which appearance is in use.
    const Appearance appearance = ViewTheme::appearanceOf(strip);
    const QColor primary = ViewTheme::color(ColorRole::Primary, appearance);
    const QColor red = ViewTheme::color(ColorRole::Red, appearance, 0.6);
    // `tinted` is the expected outcome. A strip is silenced by its own mute, or by a solo on the
    // other bus while it has none itself. Solo doesn't lift its own mute, as the fourth row shows,
    // and a disabled bus is not tinted.
    const struct {
        const char* name;
        bool muted, soloed, otherSoloed, enabled;
        bool tinted;
    } cases[] = {
        {"plain", false, false, false, true, false},  {"other soloed", false, false, true, true, true},
        {"soloed", false, true, false, true, false},  {"muted and soloed", true, true, false, true, true},
        {"disabled", false, false, false, false, false},
    };
    for (const auto& row : cases) {
        auto mine = stored(bus.id);
        mine.isMuted = row.muted;
        mine.isSoloed = row.soloed;
        mine.isEnabled = row.enabled;
        auto theirs = stored(other.id);
        theirs.isSoloed = row.otherSoloed;
        // Both buses go in together, so the strip is never shown this row's mute with the previous
        // row's solo.
        presetBuses({mine, theirs});
        pump();
        EXPECT_EQ(strip->isSilenced(), row.tinted) << row.name;
        EXPECT_EQ(stripTextColor(c().readout), row.tinted ? red : primary) << row.name;

        const QImage image = strip->grab().toImage();
        // Samples two points at half height: column 0 lies on the outline and column 3 just inside
        // it. The 152-wide labels start 10 in from the edge, so neither point touches them.
        const QColor edge(image.pixel(0, strip->height() / 2));
        const QColor inside(image.pixel(3, strip->height() / 2));
        const QColor background = window.palette().color(QPalette::Window);
        // Without a tint the window's background shows through, so a pixel that differs from it
        // means the strip painted one.
        EXPECT_EQ(inside != background, row.tinted) << row.name;
        if (row.tinted) {
            EXPECT_GT(inside.red(), inside.blue()) << row.name;
        }
        // Yellow has far less blue than red. The margin of 40 must also keep out rows that are
        // tinted red but not soloed, where the edge may be slightly reddish.
        EXPECT_EQ(edge.blue() + 40 < edge.red(), row.soloed) << row.name;
        EXPECT_EQ(c().mute->textRole(), row.muted ? ColorRole::Red : ColorRole::Secondary) << row.name;
        EXPECT_EQ(c().solo->backgroundRole(), row.soloed ? std::optional(ColorRole::Yellow) : std::nullopt) << row.name;
    }
}

TEST_F(ChannelStripViewTest, MuteAndSoloCallTheControllerForTheirBus) {
    open();
    click(c().mute);
    pump();
    EXPECT_TRUE(stored(bus.id).isMuted);
    // The strip holds its own copy of the bus, so this checks the way back: the click changes the
    // stored bus, and the list brings the change to the strip.
    EXPECT_TRUE(strip->bus().isMuted);
    click(c().solo);
    pump();
    EXPECT_TRUE(stored(bus.id).isSoloed);
    EXPECT_FALSE(stored(other.id).isSoloed);
    click(c().mute);
    pump();
    EXPECT_FALSE(stored(bus.id).isMuted);
}

TEST_F(ChannelStripViewTest, StallWarningComesAndGoesWithTheStalledSet) {
    open();
    // Taken while no warning is shown. The warning pushes the name down, and its removal has to
    // restore exactly this height.
    const int nameY = c().name->y();
    presetStalledBuses({bus.id});
    pump();
    ASSERT_TRUE(c().stallWarning->isVisible());
    EXPECT_NE(byText(c().stallWarning, QStringLiteral("Output stalled")), nullptr);
    EXPECT_EQ(c().stallWarning->y(), 0);
    EXPECT_LT(c().stallWarning->y(), c().badgeRow->y());
    EXPECT_GT(c().name->y(), nameY);
    // The new set holds only the other bus, so the warning has to go although something is still
    // stalled: it is matched by bus id.
    presetStalledBuses({other.id});
    pump();
    EXPECT_FALSE(c().stallWarning->isVisible());
    EXPECT_EQ(c().name->y(), nameY);
}

TEST_F(ChannelStripViewTest, NamesArePlainAndCutToTwoLinesWhileTheFieldHoldsThemWhole) {
    open();
    const int meterY = c().meter->y();
    auto changed = stored(bus.id);
    // The tags have to appear as typed characters. The text is too long for two lines at a width
    // of 152, so the label holds one line break and ends in an ellipsis, while its size stays the
    // same.
    changed.name = "<b>Left</b> & the long way round past the kitchen into the garden shed";
    store(changed);
    const QString full = QString::fromUtf8(changed.name);
    EXPECT_EQ(c().name->text().count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(c().name->text().endsWith(QStringLiteral("…")));
    EXPECT_TRUE(c().name->text().startsWith(QStringLiteral("<b>Left</b>")));
    EXPECT_EQ(c().name->size(), QSize(152, 36));
    EXPECT_EQ(c().meter->y(), meterY);

    doubleClick(c().name);
    pump();
    EXPECT_EQ(c().nameField->text(), full);

    changed.name.clear();
    // Typing a letter before clearing means that Return submits a field that was edited and is now
    // empty, not an untouched one.
    key(c().nameField, Qt::Key_A);
    c().nameField->clear();
    key(c().nameField, Qt::Key_Return);
    pump();
    EXPECT_EQ(stored(bus.id).name, full.toStdString()) << "an empty name is refused";
    // The refusal is reported through the controller's error message, which quotes the name that
    // is kept. Editing ends all the same, and the label returns with the old text.
    EXPECT_EQ(state().status().errorMessage.get(),
              std::optional<std::string>("A bus name cannot be empty or only spaces; the name stays '" + full.toStdString() + "'"));
    EXPECT_FALSE(strip->isRenaming());
    EXPECT_TRUE(c().name->isVisible());
    EXPECT_TRUE(c().name->text().startsWith(QStringLiteral("<b>Left</b>")));
    EXPECT_EQ(c().name->size(), QSize(152, 36));
    EXPECT_EQ(c().meter->y(), meterY) << "nothing below moves";
}

TEST_F(ChannelStripViewTest, RenamingSurvivesChangesElsewhereAndStoresExactlyWhatWasTyped) {
    open();
    doubleClick(c().name);
    pump();
    ASSERT_TRUE(strip->isRenaming());
    EXPECT_TRUE(c().nameField->isVisible());
    EXPECT_FALSE(c().name->isVisible());
    EXPECT_EQ(c().nameField->text(), QStringLiteral("Left"));
    EXPECT_FALSE(c().nameField->hasFocus()) << "the strip does not move the focus";

    c().nameField->setFocus();
    // The typed text lands after the existing name: "Left", two spaces, "Desk" and one space make
    // "Left  Desk ".
    keys(c().nameField, QStringLiteral("  Desk "));
    // Neither Escape nor a loss of focus ends the edit or stores the text; the field stays open
    // until Return.
    key(c().nameField, Qt::Key_Escape);
    c().eq->setFocus();  // focus moves away
    pump();
    EXPECT_TRUE(c().nameField->isVisible()) << "no cancel";

    // One change touches the bus being renamed and one the other bus. The strip has to take over
    // the new volume without closing the field, resetting the typed text or storing it early.
    state().buses().updateBusVolume(bus.id, -12.0f);  // a change of the list made elsewhere
    state().buses().updateBusName(other.id, "Renamed");
    pump();
    EXPECT_EQ(strip->bus().volumeDb, -12.0f);
    EXPECT_TRUE(strip->isRenaming());
    EXPECT_EQ(c().nameField->text(), QStringLiteral("Left  Desk "));
    EXPECT_EQ(stored(bus.id).name, "Left");

    c().nameField->setFocus();
    key(c().nameField, Qt::Key_Return);
    pump();
    // The spaces are stored as typed, the trailing one included; nothing is trimmed.
    EXPECT_EQ(stored(bus.id).name, "Left  Desk ");
    EXPECT_FALSE(c().nameField->isVisible());
    EXPECT_EQ(c().name->text(), QStringLiteral("Left  Desk "));
}

TEST_F(ChannelStripViewTest, EQSelectsTheBusThenTheTabThenOpensTheWindow) {
    int windows = 0;
    state().operatorWindow().setOperatorWindowFactory(std::make_unique<CountingWindowFactory>(windows));
    open();
    std::vector<std::string> events;
    auto busRecorder = state().buses().selectedBusId.changed.connect(
        [&](const std::optional<Uuid>& id) { events.push_back(id == bus.id ? "bus" : "other bus"); });
    // Each tab event records the number of windows at that moment. "tab 1 windows 0", followed by
    // a final count of 1, shows that the tab was chosen before the window opened.
    auto tabRecorder = state().operatorWindow().selectedOperatorTab.changed.connect([&](OperatorTab tab) {
        events.push_back("tab " + std::to_string(static_cast<int>(tab)) + " windows " + std::to_string(windows));
    });

    // Moves both the bus and the tab away from what the button will choose, so the click has to
    // change both. The events from this setup are then dropped.
    state().buses().selectBus(other.id);
    state().operatorWindow().selectOperatorTab(OperatorTab::Routing);
    events.clear();
    click(c().eq);
    pump();
    EXPECT_EQ(events, (std::vector<std::string>{"bus", "tab 1 windows 0"}));
    EXPECT_EQ(windows, 1);

    events.clear();
    // Moves only the bus away this time; the tab is still the one the first click chose, so a
    // single event is expected.
    state().buses().selectBus(other.id);
    events.clear();
    click(c().eq);
    pump();
    EXPECT_EQ(events, (std::vector<std::string>{"bus"})) << "no tab write when it already is 1";
    EXPECT_EQ(state().operatorWindow().selectedOperatorTab.get(), OperatorTab::ParametricEQ);

    // The recorders write to local variables, while the controller belongs to the fixture and
    // lives longer, so they are disconnected before those locals go away.
    busRecorder.disconnect();
    tabRecorder.disconnect();
}

TEST_F(ChannelStripViewTest, SettingsPresentTheSheetOnceUntilItCloses) {
    open();
    window.resize(600, 600);
    click(c().settings);
    pump();
    // A QPointer becomes null when its object is deleted, which lets the test tell a sheet that
    // was destroyed on closing from one that is only hidden.
    QPointer<Sheet> shown = detailSheet(strip);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(strip->isShowingDetail());
    auto* content = sheetContent(shown);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->busId(), bus.id);

    click(c().settings);
    pump();
    EXPECT_EQ(detailSheet(strip), shown.data()) << "a second press does nothing";
    EXPECT_EQ(allByName<QDialog>(&window, QStringLiteral("busDetailSheet")).size(), 1);

    activate(shown);
    // `content` is a plain pointer into the sheet, so it must not be used after this click and the
    // pump that follows.
    click(byName<QPushButton>(content, QStringLiteral("done")));
    pump();
    EXPECT_TRUE(shown.isNull());
    EXPECT_FALSE(strip->isShowingDetail());
    click(c().settings);
    pump();
    EXPECT_TRUE(strip->isShowingDetail()) << "it opens again after closing";
}

TEST_F(ChannelStripViewTest, AFaderDragKeepsTheWidgetsWhileTheListChangesAtEveryStep) {
    open();
    int changes = 0;
    auto counter = state().buses().outputBusConfigs.changed.connect([&](const std::vector<OutputBusConfig>&) { ++changes; });
    // These would become null if a list change made the strip delete and rebuild its widgets,
    // which would cut off the drag in progress.
    const QPointer<ChannelStripView> same(strip);
    const QPointer<VerticalFader> fader(c().fader);
    const QPointer<BusMeterView> meter(c().meter);
    QWidget* track = byName(c().fader, QStringLiteral("faderTrack"));
    ASSERT_NE(track, nullptr);
    // The drag ends at the top edge of the track, the upper end of the range, so the result is
    // exactly 12.0 and doesn't depend on the starting point.
    drag(track, QPoint(track->width() / 2, track->height() - 2), QPoint(track->width() / 2, 0), {}, 6);
    pump();
    counter.disconnect();
    // More than one change shows that the list was written repeatedly during the drag; with a
    // single write at the end, the pointer checks below would prove little.
    EXPECT_GT(changes, 1);
    EXPECT_TRUE(same && fader && meter);
    EXPECT_EQ(c().fader, fader.data());
    EXPECT_EQ(c().meter, meter.data());
    EXPECT_EQ(stored(bus.id).volumeDb, 12.0f);
    EXPECT_EQ(strip->bus().volumeDb, 12.0f);
    EXPECT_EQ(c().readout->text(), QStringLiteral("12.0"));
}

TEST_F(ChannelStripViewTest, CapturesFourStrips) {
    addNamedDevice("usb:sub", "Subwoofer Amplifier");
    auto muted = ControllerFixture::bus("Left", "usb:desk");
    muted.isMuted = true;
    muted.volumeDb = -6.5f;
    auto soloed = ControllerFixture::bus("Right", "usb:desk");
    soloed.isSoloed = true;
    soloed.userBands = PEQBandText(R"([{"type":"peaking","freq":1000,"q":1.4,"gain":-2}])");
    // Neither muted nor soloed itself: it is silenced only because Right is soloed. Left has its
    // own mute as well.
    auto silenced = ControllerFixture::bus("Centre", "usb:desk");
    silenced.volumeDb = -60.0f;
    auto stalled = ControllerFixture::bus("Subwoofer with a rather long name", "usb:sub");
    // Sets all five badge sources at once, with the limiter, a long name and, further down, the
    // stall warning.
    stalled.crossover = CrossoverConfig{};
    stalled.userBands = PEQBandText(R"([{"type":"peaking","freq":1000}])");
    stalled.delayMs = 3.2;
    stalled.polarityInverted = true;
    stalled.outputCapDb = -0.5f;
    stalled.limiterEnabled = true;
    stalled.limiterThresholdDb = -0.1f;
    stalled.volumeDb = 3.0f;
    presetBuses({muted, soloed, silenced, stalled});
    presetProcessing(true);
    // The stalled bus is left out of both the rendering set and the peak levels; the other three
    // are in both.
    presetRenderingBuses({muted.id, soloed.id, silenced.id});
    presetPeakLevels({{muted.id, {0.5f, 0.4f}}, {soloed.id, {0.7f, 0.65f}}, {silenced.id, {0.2f, 0.1f}}});
    presetStalledBuses({stalled.id});
    pump();

    QWidget host;
    host.setAutoFillBackground(true);
    auto* row = new QHBoxLayout(&host);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(6);
    std::vector<ChannelStripView*> strips;
    // The strips are built in list order, so indices 0 to 3 stand for muted, soloed, silenced and
    // stalled. They aren't set to follow the list, so the presets above have to be complete before
    // this loop.
    for (const auto& b : state().buses().outputBusConfigs.get()) {
        auto* s = new ChannelStripView(channelStripFaces(state()), b);
        row->addWidget(s, 0, Qt::AlignTop);
        strips.push_back(s);
    }
    host.show();
    pump();
    EXPECT_TRUE(strips[0]->isSilenced());
    EXPECT_FALSE(strips[1]->isSilenced());
    EXPECT_TRUE(strips[2]->isSilenced());
    EXPECT_EQ(badgeTexts(strips[3]).size(), 5);
    // As painted: the silenced strip on a red tint the soloed one lacks, the soloed one in a yellow outline.
    const auto pixel = [](ChannelStripView* strip, int x) {
        return strip->grab().toImage().pixelColor(x, strip->height() / 2);
    };
    // Red minus green measures how red a pixel is, so the silenced strip can be compared with the
    // soloed one without naming a fixed tint colour.
    const auto redness = [](const QColor& c) { return c.red() - c.green(); };
    EXPECT_GT(redness(pixel(strips[2], 4)), redness(pixel(strips[1], 4)));
    const QColor outline = pixel(strips[1], 0);
    // Yellow is strong in red and green and weak in blue. A grey edge has no such difference and
    // fails both checks, and a purely red one fails the check on green.
    EXPECT_GT(outline.red(), outline.blue() + 60) << "yellow";
    EXPECT_GT(outline.green(), outline.blue() + 40) << "yellow";
    EXPECT_TRUE(byName(strips[3], QStringLiteral("stallWarning"))->isVisible());
    EXPECT_FALSE(byName(strips[0], QStringLiteral("stallWarning"))->isVisible());
    capture(&host, QStringLiteral("ChannelStripView-four"));
}

}  // namespace
}  // namespace veltro::testing
