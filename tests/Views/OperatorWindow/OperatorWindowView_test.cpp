/*
 * Exercises the whole Operator window: its rows and tabs, its keys, its banners and undo offers,
 * and the update notice. Tests act on one side, by a key, a click or a controller write, and check
 * that the other side followed, so most of them rest on the shared controller state and a pump of
 * the event loop between the two. Order matters at the edges: settings, controller and update
 * checker are prepared before the window opens, and where one of them is replaced or goes away
 * within a test, the window is released first.
 */
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QShortcut>
#include <QTest>

#include <optional>
#include <string>

#include "Controller/Api/NowPlayingFollower.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Controller/SharedUpdateChecker.hpp"
#include "Models/NowPlayingMetadata.hpp"
#include "Models/PEQBandText.hpp"
#include "Models/UserPreferences.hpp"
#include "Views/OperatorWindow/KeyboardVolumeControl.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Routing/OutputRoutingView.hpp"
#include "Views/EQEditor/ParametricEQView.hpp"
#include "Views/Profiles/ProfilesView.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/Settings/SettingsView.hpp"
#include "OperatorWindowTest.hpp"
#include "support/TestWrite.hpp"
#include "support/UpdateCheckerTestAccess.hpp"

namespace veltro::testing {
namespace {

class OperatorWindowViewTest : public OperatorWindowTest {
protected:
    // Walks all shortcuts below the root and returns the window-wide ones, sorted. Page keys are
    // checked on the way and left out, so the result holds just the keys that act from anywhere.
    static QStringList boundKeys(QWidget* root) {
        QStringList keys;
        for (QShortcut* s : root->findChildren<QShortcut*>()) {
            // A page's own keys act only where that page has the focus (the EQ page's undo and redo).
            if (s->context() == Qt::WidgetWithChildrenShortcut && s->parent() != root) {
                QStringList own;
                // One shortcut object can carry several sequences, as redo does here, so the whole
                // list is read. The portable form does not vary with platform or language.
                for (const QKeySequence& k : s->keys()) own << k.toString(QKeySequence::PortableText);
                EXPECT_TRUE(own.front() == QStringLiteral("Ctrl+Z") ||
                            own == (QStringList{QStringLiteral("Ctrl+Y"), QStringLiteral("Ctrl+Shift+Z")}))
                    << own.join(QStringLiteral(" ")).toStdString();
                // Left out because such a key may occur on several pages without clashing, as only
                // the focused one answers.
                continue;
            }
            EXPECT_EQ(s->context(), Qt::WindowShortcut) << s->key().toString().toStdString();
            keys << s->key().toString(QKeySequence::PortableText);
        }
        // findChildren() follows the object tree, so sorting frees the expectation from the order
        // in which the shortcuts were made.
        keys.sort();
        return keys;
    }
    // The sheet around the update notice, while one is open.
    Sheet* updateSheet() const {
        // The notice is found below the window, then window() climbs to the top-level widget that
        // holds it. The cast gives null if that is not a Sheet, the same answer as for no notice.
        QWidget* notice = byName(window.get(), "updateNotice");
        return notice != nullptr ? dynamic_cast<Sheet*>(notice->window()) : nullptr;
    }
};

TEST_F(OperatorWindowViewTest, StacksItsRowsWithoutSpacingAndTheTabsInTableOrder) {
    open();
    EXPECT_EQ(shownTab(), QStringLiteral("Routing"));
    const QWidget* rows[] = {toolbar(), byName(view, "toolbarDivider"), byName(view, "keyboardVolume"), tabs()};
    // QRect::bottom() is the last row of pixels inside the rectangle: a row at y 0 with height 40
    // has bottom 39, and the next must start at 40.
    for (std::size_t i = 1; i < std::size(rows); ++i)
        EXPECT_EQ(rows[i]->y(), rows[i - 1]->geometry().bottom() + 1) << i << " follows with no gap (banner hidden)";
    EXPECT_EQ(tabs()->geometry().bottom(), view->height() - 1) << "the tabs take the rest";

    const char* titles[] = {"Routing", "Parametric EQ", "Measure", "Profiles", "Settings"};
    // The loops and casts below index five tabs, so another count has to end the test here.
    ASSERT_EQ(tabs()->count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tabs()->tabText(i), QString::fromUtf8(titles[i]));
        EXPECT_FALSE(tabs()->tabIcon(i).isNull()) << titles[i];
    }
    // The casts tie each index to its kind of page, which the titles alone would not prove.
    EXPECT_NE(dynamic_cast<OutputRoutingView*>(view->page(0)), nullptr);
    EXPECT_NE(dynamic_cast<ParametricEQView*>(view->page(1)), nullptr);
    EXPECT_NE(dynamic_cast<RoomCorrectionView*>(view->page(2)), nullptr);
    EXPECT_NE(dynamic_cast<ProfilesView*>(view->page(3)), nullptr);
    EXPECT_NE(dynamic_cast<SettingsView*>(view->page(4)), nullptr);
}

// What adaptive EQ replaced is offered back under the banner, also in a window opened after the
// change; its Undo puts the bus's own EQ back and the offer goes.
TEST_F(OperatorWindowViewTest, AnAdaptiveEQChangeIsOfferedBackWithItsUndo) {
    addRunnableBus("Desk");
    const Uuid desk = state().buses().outputBusConfigs.get().at(0).id;
    // A single band, which is why the offer below speaks of "its band". It is kept in a variable
    // so that the undo can be compared with exactly this text.
    const PEQBandText own(R"([{"type":"peaking","freq":1200,"q":2.0,"gain":-4.0}])");
    // The bus needs an EQ of its own before the genre arrives, or there would be nothing to
    // replace and nothing to give back.
    ASSERT_TRUE(state().buses().updateBusPEQ(desk, own));
    state().buses().selectBus(desk);
    machine().settings.setBool(UserPreferences::Key::adaptiveDspEnabled, true);
    NowPlayingMetadata rock;
    rock.genre = "Rock";
    // Delivered before open(), so the window has to pick up an offer that was made while it did
    // not exist.
    state().nowPlayingFollower().didReceiveNowPlayingMetadata(rock);
    open();
    const QString said = QStringLiteral("Adaptive EQ replaced the EQ of 'Desk' (its band) with the preset for the genre 'Rock'.");
    QWidget* offer = nullptr;
    // Several undo bars may share the object name, so the right one is picked by being visible and
    // by its exact text.
    for (QWidget* bar : view->findChildren<QWidget*>(QStringLiteral("undoBar")))
        if (bar->isVisible() && byName<QLabel>(bar, "undoText")->text() == said) offer = bar;
    ASSERT_NE(offer, nullptr) << "the change is offered back in the window";
    click(byName<QPushButton>(offer, "undo"));
    pump();
    EXPECT_EQ(state().buses().outputBusConfigs.get().at(0).userBands, std::optional<PEQBandText>(own));
    // The bar is hidden rather than deleted at this point, so the pointer can still be asked.
    EXPECT_FALSE(offer->isVisible());
}

// The window comes on screen with the shown tab's page alone; the others are built after its first
// frame, or at once when their tab is chosen before it.
TEST_F(OperatorWindowViewTest, OnlyTheShownTabsPageIsBuiltBeforeTheFirstFrame) {
    // Put together by hand because open() would show the window, and with that the state before
    // the first frame would be gone.
    window = std::make_unique<QWidget>();
    view = assembleOperatorWindowView(state(), OperatorTab::Profiles);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    // Running the event loop on a hidden window must not build the other pages; it is the first
    // frame that sets them off.
    pump();
    // Index 3 is Profiles, the tab asked for, so that page alone is expected.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(view->page(i) != nullptr, i == 3) << i;
    EXPECT_NE(dynamic_cast<ProfilesView*>(view->page(3)), nullptr);

    tabs()->setCurrentIndex(1);
    // No pump comes between the choice and this check: the page is built within the tab change
    // itself.
    EXPECT_NE(dynamic_cast<ParametricEQView*>(view->page(1)), nullptr) << "a tab chosen builds its page";
    EXPECT_EQ(view->page(4), nullptr);

    window->resize(1100, 700);
    window->show();
    pump();
    for (int i = 0; i < 5; ++i) EXPECT_NE(view->page(i), nullptr) << i << " after the first frame";
    // The tab widget holds a container for each tab, and the page is placed inside it later. A
    // tab's widget and its page are therefore different objects.
    EXPECT_EQ(view->page(3)->parentWidget(), tabs()->widget(3));
}

// Simulated devices for want of a PipeWire session: said under the toolbar in the mixer window's
// words, for as long as the program runs; with a session (or simulated devices asked for) no banner.
TEST_F(OperatorWindowViewTest, SimulatedDevicesWithoutASessionAreNamedUnderTheToolbar) {
    for (const bool noSession : {false, true}) {
        SCOPED_TRACE(noSession);
        // The view of the previous pass works on the controller that is about to be replaced, so
        // it has to go first.
        window.reset();
        ControllerEnvironment env = viewEnvironment();
        env.noAudioSession = noSession;
        // Replaces the machine's controller with one made from the changed environment; the window
        // opened next is built over it.
        DspAppStateTestAccess::stopTick(machine().makeController(env));
        open();
        QWidget* banner = byName(view, "noAudioSessionBanner");
        if (!noSession) {
            // With a session the banner is not created at all, which is stricter than being
            // hidden.
            EXPECT_EQ(banner, nullptr);
            continue;
        }
        ASSERT_NE(banner, nullptr);
        EXPECT_TRUE(banner->isVisible());
        // Directly below the divider, so it comes before the keyboard volume row and the error
        // banner.
        EXPECT_EQ(banner->y(), byName(view, "toolbarDivider")->geometry().bottom() + 1);
        EXPECT_EQ(byName<QLabel>(banner, "noAudioSessionText")->text(), QStringLiteral("No PipeWire session: simulated devices"));
        capture(window.get(), QStringLiteral("OperatorWindowNoAudioSession"));
    }
    window.reset();
}

// Opening with a tab the controller already holds must not notify its listeners. From Profiles,
// asking for Profiles gives 0 writes and asking for Routing gives 1; asking for nothing keeps
// Profiles.
TEST_F(OperatorWindowViewTest, InitialTabIsWrittenOnlyWhenItDiffers) {
    int writes = 0;
    auto connection = state().operatorWindow().selectedOperatorTab.changed.connect([&](const OperatorTab&) { ++writes; });
    using enum OperatorTab;
    const struct {
        OperatorTab before;
        std::optional<OperatorTab> initial;
        OperatorTab after;
        int writes;
    } cases[] = {{Profiles, std::nullopt, Profiles, 0}, {Profiles, Profiles, Profiles, 0}, {Profiles, Routing, Routing, 1},
                 {Routing, Settings, Settings, 1}};
    for (const auto& c : cases) {
        TestWrite::set(state().operatorWindow().selectedOperatorTab, c.before);
        // The setup write just above can fire the counter too, so it is cleared after that write
        // and before the window opens.
        writes = 0;
        open(c.initial);
        EXPECT_EQ(state().operatorWindow().selectedOperatorTab.get(), c.after);
        EXPECT_EQ(writes, c.writes);
        // The enum's values double as tab indices, so their order must match the order of the
        // tabs.
        EXPECT_EQ(tabs()->currentIndex(), static_cast<int>(c.after));
    }
}

TEST_F(OperatorWindowViewTest, TabsAndTheControllerFollowEachOtherAndPagesKeepTheirState) {
    open();
    // A QPointer turns null when its object is deleted, so a page rebuilt at the same address
    // could not pass for the old one.
    QPointer<QWidget> pages[5];
    for (int i = 0; i < 5; ++i) pages[i] = tabs()->widget(i);
    // A dynamic property lives on the object itself and would be lost if the container were made
    // anew.
    pages[2]->setProperty("marker", 7);

    tabs()->setCurrentIndex(3);
    EXPECT_EQ(state().operatorWindow().selectedOperatorTab.get(), OperatorTab::Profiles) << "the user's choice reaches the controller";
    state().operatorWindow().selectOperatorTab(OperatorTab::Measure);
    pump();
    EXPECT_EQ(shownTab(), QStringLiteral("Measure")) << "the controller's value shows";
    // Written past selectOperatorTab() to get a value outside 0 to 4 into the controller. The view
    // must keep its tab instead of passing the index on.
    TestWrite::set(state().operatorWindow().selectedOperatorTab, static_cast<OperatorTab>(9));
    pump();
    EXPECT_EQ(shownTab(), QStringLiteral("Measure")) << "an index outside the table changes nothing";
    // Away from Measure and back again, the round trip on which a page made per visit would be
    // rebuilt.
    state().operatorWindow().selectOperatorTab(OperatorTab::Routing);
    pump();
    state().operatorWindow().selectOperatorTab(OperatorTab::Measure);
    pump();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(tabs()->widget(i), pages[i].data()) << "built once: " << i;
    EXPECT_EQ(pages[2]->property("marker").toInt(), 7);
}

TEST_F(OperatorWindowViewTest, EveryKeyIsBoundOnceToTheWindowAndActsInEveryState) {
    open();
    // In sorted order, as boundKeys() returns them: the full stop comes before the digits and the
    // digits before the letters.
    EXPECT_EQ(boundKeys(view), (QStringList{"Ctrl+.", "Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4", "Ctrl+5", "Ctrl+B", "Ctrl+M"}));
    // Qt treats a key bound twice in the same scope as ambiguous and triggers neither action
    // normally, so a duplicate would silence it.
    EXPECT_TRUE(duplicateShortcuts(window.get()).isEmpty());

    const char* titles[] = {"Routing", "Parametric EQ", "Measure", "Profiles", "Settings"};
    // The window opens on index 0, so starting at 2 and jumping about makes each press a real
    // change. Index i answers to the digit i + 1: 2 is Ctrl+3. The last is 1, which leaves
    // Parametric EQ shown for the check after the loop.
    for (int i : {2, 4, 0, 3, 1}) {
        shortcut(window.get(), QKeySequence(QStringLiteral("Ctrl+%1").arg(i + 1)));
        EXPECT_EQ(static_cast<int>(state().operatorWindow().selectedOperatorTab.get()), i);
        EXPECT_EQ(shownTab(), QString::fromUtf8(titles[i]));
    }
    int writes = 0;
    auto connection2 = state().operatorWindow().selectedOperatorTab.changed.connect([&](const OperatorTab&) { ++writes; });
    shortcut(window.get(), QKeySequence(QStringLiteral("Ctrl+2")));
    EXPECT_EQ(writes, 0) << "the tab already shown is not written again";

    // Stopped: no A/B button, yet Ctrl+B flips the comparison.
    ASSERT_FALSE(state().status().isProcessing.get());
    EXPECT_FALSE(byName<QPushButton>(toolbar(), "abCompare")->isVisible());
    // The value before the press is noted and compared, so the check does not depend on what the
    // comparison starts as.
    const bool comparing = state().master().isABComparing.get();
    shortcut(window.get(), QKeySequence(QStringLiteral("Ctrl+B")));
    EXPECT_NE(state().master().isABComparing.get(), comparing);

    // Ctrl+M is master mute from any tab; the toolbar's symbol follows.
    for (OperatorTab tab : {OperatorTab::Routing, OperatorTab::Measure, OperatorTab::Settings}) {
        // The mute state carries over from one tab to the next, so each round checks for a flip
        // and not for a fixed value.
        TestWrite::set(state().operatorWindow().selectedOperatorTab, tab);
        pump();
        const bool muted = state().master().isMasterMuted.get();
        shortcut(window.get(), QKeySequence(QStringLiteral("Ctrl+M")));
        EXPECT_NE(state().master().isMasterMuted.get(), muted) << static_cast<int>(tab);
        EXPECT_EQ(byName<QToolButton>(toolbar(), "masterMute")->property("symbol").toString(),
                  state().master().isMasterMuted.get() ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill"));
        // Master mute and panic are separate states; the key must not set off the second.
        EXPECT_FALSE(state().master().isPanicActive.get());
    }
}

// The key takes the same path as the button: the toolbar changes form and the stop is recorded as
// the user's.
TEST_F(OperatorWindowViewTest, StartStopKeyRunsAndStopsAsTheUser) {
    addRunnableBus();
    open();
    shortcut(window.get(), QKeySequence(QStringLiteral("Ctrl+.")));
    ASSERT_TRUE(state().status().isProcessing.get());
    EXPECT_EQ(byName<QLabel>(toolbar(), "statusText")->text(), QStringLiteral("Capturing system audio"));
    EXPECT_TRUE(toolbar()->look().glows);
    EXPECT_TRUE(byName<QPushButton>(toolbar(), "abCompare")->isVisible());
    EXPECT_TRUE(byName(toolbar(), "loudness")->isVisible());
    shortcut(window.get(), QKeySequence(QStringLiteral("Ctrl+.")));
    EXPECT_FALSE(state().status().isProcessing.get());
    EXPECT_EQ(state().processing().lastStopReason.get(), "user");
    EXPECT_EQ(byName<QPushButton>(toolbar(), "startStop")->text(), QStringLiteral("Start"));
}

TEST_F(OperatorWindowViewTest, FailuresShowInTheBannerUntilDismissed) {
    // With no bus at all a start has to fail, which is the simplest way to a real error message.
    presetBuses({});
    open();
    EXPECT_EQ(bannerText(), std::nullopt);

    click(byName<QPushButton>(toolbar(), "startStop"));
    pump();
    EXPECT_FALSE(state().status().isProcessing.get());
    EXPECT_EQ(byName<QPushButton>(toolbar(), "startStop")->text(), QStringLiteral("Start")) << "a failed start keeps the stopped form";
    EXPECT_EQ(bannerText(), QString::fromUtf8(kNoBusText));
    // The symbol's name is part of the object name, so finding the widget also proves which symbol
    // is shown.
    ASSERT_NE(byName<RoleSymbol>(banner(), "symbol-exclamationmark.triangle"), nullptr);
    EXPECT_EQ(byName<RoleSymbol>(banner(), "symbol-exclamationmark.triangle")->role(), ColorRole::Orange);
    EXPECT_EQ(byName<QLabel>(banner(), "errorText")->palette().color(QPalette::WindowText),
              ViewTheme::color(ColorRole::Orange, ViewTheme::appearanceOf(view)));
    // Messages can contain device, bus or file names, and plain text keeps markup in them from
    // being interpreted.
    EXPECT_EQ(byName<QLabel>(banner(), "errorText")->textFormat(), Qt::PlainText);
    // The banner takes a row of its own between the keyboard volume and the tabs; both edges are
    // checked so that no gap opens.
    EXPECT_EQ(byName(view, "keyboardVolume")->geometry().bottom() + 1, banner()->y());
    EXPECT_EQ(banner()->geometry().bottom() + 1, tabs()->y());

    // Virtual time passes: the banner stays.
    advance(std::chrono::minutes(10));
    EXPECT_EQ(bannerText(), QString::fromUtf8(kNoBusText));

    click(byName<QPushButton>(banner(), "dismiss"));
    pump();
    // Dismissing clears the error in the controller, not just the widget, so it does not come back
    // with the next update.
    EXPECT_EQ(state().status().errorMessage.get(), std::nullopt);
    EXPECT_EQ(bannerText(), std::nullopt);

    // A second failure, then an empty text: each shows.
    state().status().report("Output stream for Desk failed");
    pump();
    EXPECT_EQ(bannerText(), QStringLiteral("Output stream for Desk failed"));
    // An empty message is still a message: only an absent one hides the banner, which is why the
    // expected value is an empty string and not null.
    state().status().report("");
    pump();
    EXPECT_EQ(bannerText(), QString());

    // A success is told in the same place, never as a failure; an error goes before it.
    state().status().dismissError();
    state().status().reportNotice("Loaded 1024 taps @ 48000Hz from good.wav");
    pump();
    EXPECT_EQ(bannerText(), QStringLiteral("Loaded 1024 taps @ 48000Hz from good.wav"));
    EXPECT_NE(byName<RoleSymbol>(banner(), "symbol-checkmark.circle"), nullptr);
    EXPECT_EQ(byName<QLabel>(banner(), "errorText")->palette().color(QPalette::WindowText),
              ViewTheme::color(ColorRole::Primary, ViewTheme::appearanceOf(view)));
    // The notice has not been dismissed yet. The error covers it, so symbol and text must both
    // switch to the failure form.
    state().status().report("Output stream for Desk failed");
    pump();
    EXPECT_EQ(bannerText(), QStringLiteral("Output stream for Desk failed"));
    EXPECT_NE(byName<RoleSymbol>(banner(), "symbol-exclamationmark.triangle"), nullptr);
    click(byName<QPushButton>(banner(), "dismiss"));
    pump();
    EXPECT_EQ(bannerText(), std::nullopt) << "the older notice goes with it";
}

// An ordinary offer can be put off by the user, a mandatory one cannot. In both cases the sheet
// follows the checker's observables, also when they change while the window is open.
TEST_F(OperatorWindowViewTest, UpdateNoticeShowsWhileAnUpdateIsOfferedAndAMandatoryOneStays) {
    UpdateCheckerInstallation installation({&machine().settings, &machine().executor, &machine().clock, &urls, ""});
    // Fetched after the installation above, so that the reference is to the checker installed for
    // this test.
    UpdateChecker& checker = DspAppState::sharedUpdateChecker();
    open();
    EXPECT_EQ(updateSheet(), nullptr);

    VersionInfo info;
    info.version = "1.3.0";
    info.build = "204";
    info.releaseNotes = "- Crossover slopes up to 48 dB/oct on every bus";
    info.downloadURL = "https://example.org/veltro-dsp/1.3.0";
    info.releaseDate = "2027-01-15";
    // The details are set before the flag, as it is the flag that brings up the notice and the
    // sheet has to find them in place.
    UpdateCheckerTestAccess::set(checker.latestVersion, info);
    UpdateCheckerTestAccess::set(checker.updateAvailable, true);  // found while the window is open: shown at once
    pump();
    // Held as a QPointer so that the later checks can tell a deleted sheet from a hidden one
    // without touching freed memory.
    QPointer<Sheet> sheet = updateSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    capture(sheet.data(), QStringLiteral("OperatorWindowView-update-notice"));
    click(byName<QPushButton>(sheet, "updateRemind"));
    pump();
    EXPECT_TRUE(sheet.isNull());
    // Putting the update off withdraws the offer in the checker as well; otherwise the flag would
    // still ask for the sheet.
    EXPECT_FALSE(checker.updateAvailable.get());

    // Set before the offer, so the sheet is mandatory from the moment it appears.
    UpdateCheckerTestAccess::set(checker.requiresMandatoryUpdate, true);
    UpdateCheckerTestAccess::set(checker.updateAvailable, true);
    pump();
    sheet = updateSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    key(sheet, Qt::Key_Escape);
    // Escape and a plain close() are two ways to dismiss a sheet, and it has to withstand both.
    sheet->close();
    pump();
    EXPECT_TRUE(sheet && sheet->isVisible()) << "a required update cannot be dismissed";
    // Only the checker can take a mandatory notice down: once the offer is withdrawn the sheet is
    // deleted.
    UpdateCheckerTestAccess::set(checker.updateAvailable, false);
    pump();
    EXPECT_TRUE(sheet.isNull());
    window.reset();  // before the installation's checker goes
}

// Each picture is the view whole, in both appearances: the toolbar's tint at its top, the tabs
// under it, and the banner's orange while it holds the error.
TEST_F(OperatorWindowViewTest, Pictures) {
    // Takes the picture's name and whether the banner should be in it. Without the banner its
    // widget must be hidden; with it, orange must appear somewhere within its area.
    const auto check = [this](const char* name, bool withBanner) {
        capture(view, QString::fromLatin1(name), [&](const QImage& shot, Appearance appearance) {
            // A point in the toolbar's padding, clear of its buttons, read at its place in the
            // picture of the whole view.
            EXPECT_EQ(pixelOf(shot, view, toolbar(), QPoint(2, 2)), ViewTheme::color(ColorRole::ControlBackground, appearance));
            EXPECT_GT(tabs()->mapTo(view, QPoint(0, 0)).y(), toolbar()->height()) << "the tabs under the toolbar";
            if (withBanner) {
                EXPECT_TRUE(shows(shot, view, banner(), ViewTheme::color(ColorRole::Orange, appearance)));
            } else {
                EXPECT_FALSE(banner()->isVisible());
            }
        });
    };
    addRunnableBus();
    open();
    check("OperatorWindowView-stopped", false);
    click(byName<QPushButton>(toolbar(), "startStop"));
    ASSERT_TRUE(state().status().isProcessing.get());
    TestWrite::set(state().profiles().activeProfileName, "Living Room – Evening");
    // Reported directly, because the picture needs a long message and not the refused comparison
    // behind it.
    state().status().report("EQ comparison refused: invalid voicing settings. Active speaker controls were retained.");
    pump();
    // If the banner were missing, the orange searched for in the next two pictures could not be
    // there.
    ASSERT_TRUE(bannerText());
    // The last click left the pointer over Start/Stop; it is moved away so that the hover form
    // stays out of the pictures.
    QTest::mouseMove(window.get(), QPoint(window->width() / 2, window->height() - 5));
    check("OperatorWindowView-banner", true);
    window->resize(800, 500);
    pump();
    // Confirms that the layout really gave way to 800 by 500 before the narrow picture is taken,
    // with the long message still shown.
    EXPECT_EQ(view->size(), QSize(800, 500));
    check("OperatorWindowView-narrow", true);
}

}  // namespace
}  // namespace veltro::testing
