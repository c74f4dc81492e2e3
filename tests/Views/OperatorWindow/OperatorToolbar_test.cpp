/*
 * Drives the Operator window's toolbar through clicks, slider moves and controller writes, then
 * reads back geometry, texts, colours and the values that reached the controller or router. A test
 * first arranges a bus, opens the window and acts, and pumps the event loop where widgets have to
 * catch up with the controller. Positions are turned into toolbar coordinates, so gaps between
 * widgets in different nested layouts can be compared directly. Some values are written straight
 * into the controller's observables to reach states that would otherwise need a longer path.
 */
#include "OperatorWindowTest.hpp"

#include <QImage>
#include <QLayout>
#include <QSpacerItem>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/OperatorWindow/LoudnessReadout.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "Views/Support/PlainText.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

// Compared with bannerText(), which gives no value for a hidden banner, so a missing banner fails
// the test just as a wrong text does.
const char* const kABRefusal = "EQ comparison refused: invalid voicing settings. Active speaker controls were retained.";

// The helpers look widgets up through the toolbar, so open() has to run before any of them that
// touches it.
class OperatorToolbarTest : public OperatorWindowTest {
protected:
    // Resolved for the appearance the toolbar has at the moment of the call, so the expected
    // colours are not tied to one theme.
    QColor role(ColorRole r) const { return ViewTheme::color(r, ViewTheme::appearanceOf(toolbar())); }
    // Read from a dynamic property, as the drawn icon itself cannot be compared by name. A button
    // without the property gives an empty string.
    static QString symbol(const QWidget* button) { return button->property("symbol").toString(); }
    // mapTo() climbs the parent chain, so the widget must be a descendant of the toolbar.
    int left(const QWidget* w) const { return w->mapTo(toolbar(), QPoint(0, 0)).x(); }
    // One past the last pixel, unlike QRect::right(). A button at 16 that is 64 wide gives 80, and
    // a neighbour 12 apart then starts at 92.
    int right(const QWidget* w) const { return left(w) + w->width(); }
    // Samples the middle of the rendered dot, where the fill is not blended with the background as
    // it may be at the rim.
    QColor dotCentre() const {
        QWidget* dot = byName(toolbar(), "statusDot");
        return dot->grab().toImage().pixelColor(dot->width() / 2, dot->height() / 2);
    }
    // Captures the toolbar; in both appearances the picture is the bar's size, shows the bar's tint
    // and the status dot in `dot`.
    void captureToolbar(const char* name, ColorRole dot) {
        // With the pointer near the window's bottom edge no toolbar button is drawn in its hover
        // form.
        QTest::mouseMove(window.get(), QPoint(window->width() / 2, window->height() - 5));
        pump();
        // Expected colours come from the appearance handed to the callback, because each shot has
        // to be judged by its own theme.
        capture(toolbar(), QString::fromLatin1(name), [&](const QImage& shot, Appearance appearance) {
            // The point (2, 2) lies inside the leading padding of 16, where no item covers the
            // bar's tint.
            EXPECT_EQ(pixelOf(shot, toolbar(), toolbar(), QPoint(2, 2)), ViewTheme::color(ColorRole::ControlBackground, appearance));
            QWidget* statusDot = byName(toolbar(), "statusDot");
            EXPECT_EQ(pixelOf(shot, toolbar(), statusDot, QPoint(statusDot->width() / 2, statusDot->height() / 2)),
                      ViewTheme::color(dot, appearance));
        });
    }
};

// From Start/Stop, Tab reads the window: the toolbar left to right, the row under it, the tabs, then
// the sidebar's add button above its list.
TEST_F(OperatorToolbarTest, TabReadsTheToolbarFromStartStop) {
    addRunnableBus();
    open(std::nullopt, {1400, 700});
    const auto visited = tabThrough(byName<QPushButton>(toolbar(), "startStop"), 30);
    const auto inToolbar = [this](QWidget* w) { return w != nullptr && toolbar()->isAncestorOf(w); };
    // The first stop outside the toolbar ends the run, so a later return of the focus to the
    // toolbar is not counted as part of it.
    const auto end = std::find_if_not(visited.begin(), visited.end(), inToolbar);
    // An empty or very short run would pass the order check below without proving anything, hence
    // the minimum.
    EXPECT_GE(end - visited.begin(), 3) << "Start/Stop, master mute and volume";
    // The helper lists what goes against reading order, so an empty list is the pass. The
    // toolbar's run is checked by itself first, then the whole walk in window coordinates.
    EXPECT_EQ(againstReadingOrder(toolbar(), std::vector<QWidget*>(visited.begin(), end)), QStringList());
    EXPECT_EQ(againstReadingOrder(window.get(), visited), QStringList());
}

// One toolbar goes from stopped to running and back, so the same widgets must both appear and
// disappear again as the state changes.
TEST_F(OperatorToolbarTest, StoppedAndRunningForms) {
    addRunnableBus();
    open();
    OperatorToolbar* bar = toolbar();
    QPushButton* startStop = byName<QPushButton>(bar, "startStop");
    EXPECT_EQ(startStop->text(), QStringLiteral("Start"));
    EXPECT_EQ(symbol(startStop), QStringLiteral("play.circle.fill"));
    EXPECT_EQ(startStop->toolTip(), plainToolTip(QStringLiteral("Start processing (Ctrl+.)")));
    // The colour is searched for in its #AARRGGBB spelling, so the style sheet has to write it
    // with the alpha part.
    EXPECT_TRUE(startStop->styleSheet().contains(role(ColorRole::Accent).name(QColor::HexArgb)));
    EXPECT_GE(startStop->width(), 64);
    EXPECT_EQ(byName<QLabel>(bar, "statusText")->text(), QStringLiteral("Stopped"));
    EXPECT_EQ(dotCentre(), role(ColorRole::Grey));
    EXPECT_FALSE(byName<QPushButton>(bar, "abCompare")->isVisible());
    EXPECT_FALSE(byName(bar, "loudness")->isVisible());
    EXPECT_FALSE(byName<ElidedLabel>(bar, "profileName")->isVisible());
    // Padded 16 and 8, items 12 apart, the master group at the trailing end.
    EXPECT_EQ(left(startStop), 16);
    // right() is exclusive, so the sum is the exact start of the next item.
    EXPECT_EQ(left(byName(bar, "statusPill")), right(startStop) + 12);
    EXPECT_EQ(right(byName<QLabel>(bar, "masterLevel")), bar->width() - 16);
    EXPECT_EQ(byName<SteppedSlider>(bar, "masterVolume")->width(), 220);
    EXPECT_EQ(byName<QLabel>(bar, "masterLevel")->width(), 60);
    captureToolbar("OperatorToolbar-stopped", ColorRole::Grey);

    click(startStop);
    // The controller has changed by the time the click returns, while the widgets are read only
    // after the pump. Stopping here on failure avoids a string of misleading mismatches in the
    // running form.
    ASSERT_TRUE(state().status().isProcessing.get());
    pump();
    EXPECT_EQ(startStop->text(), QStringLiteral("Stop"));
    EXPECT_EQ(symbol(startStop), QStringLiteral("stop.circle.fill"));
    EXPECT_EQ(startStop->toolTip(), plainToolTip(QStringLiteral("Stop processing (Ctrl+.)")));
    EXPECT_TRUE(startStop->styleSheet().contains(role(ColorRole::Red).name(QColor::HexArgb)));
    EXPECT_EQ(byName<QLabel>(bar, "statusText")->text(), QStringLiteral("Capturing system audio"));
    EXPECT_EQ(dotCentre(), role(ColorRole::Green));
    ASSERT_TRUE(byName<QPushButton>(bar, "abCompare")->isVisible());
    // The comparison button takes the place right after the status pill, so showing it must not
    // leave a wider gap there.
    EXPECT_EQ(left(byName<QPushButton>(bar, "abCompare")), right(byName(bar, "statusPill")) + 12);
    EXPECT_TRUE(byName(bar, "loudness")->isVisible());
    // Only the order is fixed here: the readout ends before the master group begins, whatever room
    // lies between them.
    EXPECT_LT(right(byName(bar, "loudness")), left(byName<QToolButton>(bar, "masterMute")));
    captureToolbar("OperatorToolbar-running", ColorRole::Green);

    click(startStop);
    EXPECT_FALSE(state().status().isProcessing.get());
    // The recorded reason sets a stop by the button apart from one with another cause.
    EXPECT_EQ(state().processing().lastStopReason.get(), "user");
    pump();
    EXPECT_FALSE(byName<QPushButton>(bar, "abCompare")->isVisible());
    EXPECT_FALSE(byName(bar, "loudness")->isVisible());
}

// Goes through on, bypassed and on again, then makes the same click fail. The refusal must leave
// both the controller and the button as they were, and tell the user why.
TEST_F(OperatorToolbarTest, ABFollowsTheComparisonAndARefusalKeepsEqOn) {
    addRunnableBus();
    open();
    click(byName<QPushButton>(toolbar(), "startStop"));
    ASSERT_TRUE(state().status().isProcessing.get());
    pump();
    QPushButton* ab = byName<QPushButton>(toolbar(), "abCompare");
    EXPECT_EQ(ab->toolTip(), plainToolTip(QStringLiteral(
                                 "Compare user EQ and room correction; keep crossover, level, and speaker controls (Ctrl+B)")));
    EXPECT_EQ(ab->text(), QStringLiteral("EQ ON"));
    // The unmarked form has no style sheet at all; the orange one is set only while the EQ is
    // bypassed.
    EXPECT_TRUE(ab->styleSheet().isEmpty());
    click(ab);
    EXPECT_TRUE(state().master().isABComparing.get());
    pump();
    EXPECT_EQ(ab->text(), QStringLiteral("EQ BYPASSED"));
    EXPECT_TRUE(ab->styleSheet().contains(role(ColorRole::Orange).name(QColor::HexArgb)));
    click(ab);
    pump();
    EXPECT_EQ(ab->text(), QStringLiteral("EQ ON"));

    // A crossover above the running bus's Nyquist frequency: the comparison is refused.
    OutputBusConfig voicing = state().router().outputBuses()[0]->voicingConfig();
    // 30000 Hz lies above half of any sample rate under 60000 Hz; at 48000 Hz, for instance, the
    // limit is 24000 Hz.
    voicing.crossover = CrossoverConfig{CrossoverConfig::FilterType::lowPass, 30000.0f, 4};
    // Applied straight to the router's bus while it runs, so the bad setting is already in place
    // when the comparison is asked for.
    state().router().outputBuses()[0]->applyConfig(voicing);
    click(ab);
    pump();
    EXPECT_FALSE(state().master().isABComparing.get());
    EXPECT_EQ(ab->text(), QStringLiteral("EQ ON"));
    EXPECT_EQ(bannerText(), QString::fromUtf8(kABRefusal));
}

// The slider covers a limited range in steps, while the controller may hold levels outside it.
// Showing such a level must not write it back; only a move of the slider may change what is
// stored.
TEST_F(OperatorToolbarTest, MasterGroupWritesOnlyWhatTheUserMoves) {
    addRunnableBus();
    open();
    click(byName<QPushButton>(toolbar(), "startStop"));
    ASSERT_TRUE(state().status().isProcessing.get());
    SteppedSlider* slider = byName<SteppedSlider>(toolbar(), "masterVolume");
    QLabel* level = byName<QLabel>(toolbar(), "masterLevel");
    EXPECT_EQ(level->text(), QStringLiteral("0.0 dB"));
    EXPECT_EQ(level->font().family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(level->font().pixelSize(), 12);
    EXPECT_EQ(byName<QToolButton>(toolbar(), "masterMute")->toolTip(), plainToolTip(QStringLiteral("Toggle master mute")));

    // A level from elsewhere below the range stays as it is and shows as "-∞ dB".
    state().master().setMasterVolume(-80.0f);
    pump();
    EXPECT_EQ(level->text(), QString::fromUtf8("-\u221E dB"));
    // The handle rests at the lowest step although the level is lower still. The next check shows
    // that this resting place was not stored as -60 dB.
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(state().master().masterVolumeDb.get(), -80.0f);

    // The left end stores −60 dB, which is quiet but audible.
    slider->setValue(1);
    // The handle already stood at 0, and setting a slider to the value it has signals no change.
    // The step to 1 just before makes this a real move to the left end.
    slider->setValue(0);
    pump();
    EXPECT_EQ(state().master().masterVolumeDb.get(), -60.0f);
    // The left end reads as minus infinity although the stored level is finite, so text and gain
    // have to be checked apart.
    EXPECT_EQ(level->text(), QString::fromUtf8("-\u221E dB"));
    // 10^(-60 / 20) = 10^-3 = 0.001.
    EXPECT_NEAR(state().router().masterGain(), 0.001, 1e-7);

    // Muted: the level moves and is stored, the output stays silent; unmuting plays it.
    click(byName<QToolButton>(toolbar(), "masterMute"));
    ASSERT_TRUE(state().master().isMasterMuted.get());
    pump();
    EXPECT_EQ(symbol(byName<QToolButton>(toolbar(), "masterMute")), QStringLiteral("speaker.slash.fill"));
    EXPECT_EQ(byName<QToolButton>(toolbar(), "masterMute")->property("symbolColor").value<QColor>(), role(ColorRole::Red));
    // The slider's value is an index into its scale, not a level in dB, so the step for -6 dB is
    // looked up.
    slider->setValue(slider->scale().indexOf(-6.0));
    pump();
    EXPECT_EQ(state().master().masterVolumeDb.get(), -6.0f);
    EXPECT_EQ(level->text(), QStringLiteral("-6.0 dB"));
    // Mute must give exactly zero, so no tolerance is allowed here.
    EXPECT_EQ(state().router().masterGain(), 0.0);
    click(byName<QToolButton>(toolbar(), "masterMute"));
    pump();
    EXPECT_EQ(symbol(byName<QToolButton>(toolbar(), "masterMute")), QStringLiteral("speaker.wave.2.fill"));
    // 10^(-6 / 20) is about 0.501, the level chosen while muted and not the one from before.
    EXPECT_NEAR(state().router().masterGain(), std::pow(10.0, -6.0 / 20.0), 1e-6);
}

TEST_F(OperatorToolbarTest, ProfileNameFollowsAfterADividerAndGivesWayWhenShort) {
    addRunnableBus();
    open();
    QWidget* divider = byName(toolbar(), "profileDivider");
    ElidedLabel* name = byName<ElidedLabel>(toolbar(), "profileName");
    EXPECT_FALSE(divider->isVisible());
    // Writes the observable directly, so no such profile has to exist. The name holds markup
    // characters that a rich text label would interpret instead of showing.
    TestWrite::set(state().profiles().activeProfileName, "Rock & <b>Roll</b>");
    pump();
    ASSERT_TRUE(name->isVisible());
    EXPECT_EQ(name->text(), QStringLiteral("Rock & <b>Roll</b>"));
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(divider->height(), 16);
    // The divider is shown with the name and starts 12 after the level, so the profile comes
    // behind the master group in the row.
    EXPECT_EQ(left(divider), right(byName<QLabel>(toolbar(), "masterLevel")) + 12);

    // Running, with a long name: the name is cut and the loudness readout stays at 1100 wide.
    click(byName<QPushButton>(toolbar(), "startStop"));
    ASSERT_TRUE(state().status().isProcessing.get());
    TestWrite::set(state().profiles().activeProfileName, std::string(200, 'n'));
    pump();
    EXPECT_TRUE(name->isElided());
    // The cut name stays readable in full through its tooltip.
    EXPECT_EQ(name->toolTip(), plainToolTip(QString(200, QLatin1Char('n'))));
    EXPECT_TRUE(byName(toolbar(), "loudness")->isVisible());
    EXPECT_LE(right(name), toolbar()->width() - 16);
    // The window can still be made as small as 800 wide: the readout steps aside, nothing overlaps.
    EXPECT_LE(view->minimumSizeHint().width(), 800);
    // A layout can hold a top-level window at its minimum size, so the check of the exact size
    // below also proves that the content accepts 800 by 500.
    window->resize(800, 500);
    pump();
    EXPECT_EQ(window->size(), QSize(800, 500));
    EXPECT_FALSE(byName(toolbar(), "loudness")->isVisible());
    EXPECT_TRUE(name->isElided());
    EXPECT_LE(right(name), toolbar()->width() - 16);
    // With the readout gone the master group moves next to the comparison button, and the spacing
    // of 12 must survive even at the narrowest width.
    EXPECT_GE(left(byName(toolbar(), "masterGroup")), right(byName<QPushButton>(toolbar(), "abCompare")) + 12);
    window->resize(1100, 700);
    pump();
    EXPECT_TRUE(byName(toolbar(), "loudness")->isVisible()) << "back when there is room";
}

// Where the row grows short the master slider gives way, down to its least width, before the name is
// cut; it narrows only where the row is full, and nothing is squeezed.
TEST_F(OperatorToolbarTest, TheMasterSliderGivesWayBeforeTheReadoutAndTheName) {
    addRunnableBus();
    TestWrite::set(state().profiles().activeProfileName, "Living Room");
    open();
    click(byName<QPushButton>(toolbar(), "startStop"));
    ASSERT_TRUE(state().status().isProcessing.get());
    auto* slider = byName<SteppedSlider>(toolbar(), "masterVolume");
    ElidedLabel* name = byName<ElidedLabel>(toolbar(), "profileName");
    QPushButton* startStop = byName<QPushButton>(toolbar(), "startStop");
    // Sums the widths of the spacers that are direct items of the toolbar's layout. Zero means
    // that the row has no slack left; fixed gaps held inside nested layouts are not counted.
    const auto openSpace = [this] {
        int open = 0;
        for (int i = 0; i < toolbar()->layout()->count(); ++i)
            if (QSpacerItem* space = toolbar()->layout()->itemAt(i)->spacerItem()) open += space->geometry().width();
        return open;
    };
    bool narrowed = false;
    // From 1300 down to 800 in steps of 10 makes 51 widths, close enough together to meet the
    // stretch where the slider is partly narrowed.
    for (int width = 1300; width >= 800; width -= 10) {
        SCOPED_TRACE(width);
        window->resize(width, 700);
        pump();
        // The checks below measure against the toolbar's width, so a window that refused the size
        // would make them meaningless.
        ASSERT_EQ(toolbar()->width(), width);
        EXPECT_GE(slider->width(), 100);
        EXPECT_LE(slider->width(), 220);
        // Set only strictly between the two limits. A slider that jumped from 220 to 100 would
        // meet every other check in the loop but leave this false.
        narrowed = narrowed || (slider->width() > 100 && slider->width() < 220);
        // A cut name is allowed only once the slider has nothing more to give, which is at 100.
        if (name->isElided()) {
            EXPECT_EQ(slider->width(), 100) << "the slider gives way before the name";
        }
        if (slider->width() < 220) {
            EXPECT_EQ(openSpace(), 0) << "the slider narrows only where the row is full";
        }
        // Compared with the button's own size hint, so the check holds for whatever text and font
        // it has.
        EXPECT_GE(startStop->width(), startStop->sizeHint().width());
        EXPECT_LE(right(name), toolbar()->width() - 16);
    }
    EXPECT_TRUE(narrowed) << "between its least and its design width on the way";
}

TEST_F(OperatorToolbarTest, TheProfileNameIsMarkedWhileTheBusesDifferFromTheProfile) {
    addRunnableBus();
    open();
    ElidedLabel* name = byName<ElidedLabel>(toolbar(), "profileName");
    // Saving also makes the profile the active one, which is why its name appears. The bus is
    // called Desk too, by the fixture's default; the two names are unrelated.
    ASSERT_TRUE(state().profiles().saveProfile("Desk"));
    pump();
    EXPECT_EQ(name->text(), QStringLiteral("Desk"));
    EXPECT_EQ(name->toolTip(), plainToolTip(QStringLiteral("Desk")));
    // Muting a bus is enough to make the buses differ from what was saved; no EQ or routing change
    // is needed.
    state().buses().toggleBusMute(state().buses().outputBusConfigs.get()[0].id);
    pump();
    EXPECT_EQ(name->text(), QStringLiteral("Desk*"));
    EXPECT_EQ(name->toolTip(), plainToolTip(QStringLiteral(
                                   "Desk — changed since it was loaded or saved; Save Current keeps the changes in the profile")));
    // Saving again under the same name takes the muted state into the profile, so nothing differs
    // any more and the asterisk goes.
    ASSERT_TRUE(state().profiles().saveProfile("Desk"));
    pump();
    EXPECT_EQ(name->text(), QStringLiteral("Desk"));
}

}  // namespace
}  // namespace veltro::testing
