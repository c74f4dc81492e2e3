/*
 * Drives the Operator window through a whole application shell, mostly beside the mixer window,
 * and checks what the user would see: window size and place, tabs, shortcuts, text size, profile
 * import and undo. A typical test prepares state through the controllers, asks for the window with
 * showOperatorWindow, pumps, looks widgets up by object name and then compares widgets with
 * controller state. The pump is essential, because the request only takes effect once the main
 * executor runs. Widgets belonging to a closed window are gone after the next pump, so tests hold
 * them in QPointer or look them up again. Stored settings outlive a window, so tests that change
 * the text size restore it through a guard object.
 */
#include "AppShellTest.hpp"

#include <QAbstractButton>
#include <QPushButton>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>

#include <map>
#include <set>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>
#include <thread>

#include "App/OperatorWindowHost.hpp"
#include "App/WindowFrame.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Operator/OperatorWindowFactory.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorTab.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/ProcessingLifecycle.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "Profiles/Profile.hpp"
#include "Models/UserPreferences.hpp"
#include "Views/Widgets/Kit/SegmentedPicker.hpp"
#include "Views/OperatorWindow/OperatorWindowView.hpp"
#include "Views/Settings/SettingsView.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Views/MixerPages/BusDetail/BusDetailSheet.hpp"
#include "Views/MixerPages/Mixer/ConsoleMixer.hpp"
#include "Views/MixerWindow/MixerToolbar.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/RoomWizard/RoomWizardMeasureStep.hpp"
#include "Views/RoomWizard/RoomWizardSignalMutes.hpp"
#include "Views/RoomWizard/RoomWizardWidgets.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/QtDialogService.hpp"
#include "Views/RoomWizard/Core/WizardFaces.hpp"
#include "Views/RoomWizard/Core/RoomWizardRules.hpp"
#include "Measurement/Files/ImpulseResponseFiles.hpp"
#include "support/TestWrite.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// Shared fixture: each test gets a freshly started shell with real windows, and the helper counts
// Operator windows independently of what the controller believes.
class OperatorWindowHostTest : public AppShellTest {
protected:
    void SetUp() override {
        startShellWithWindows(true);
        // Connects the controller's import request to the shell's chooser; the import tests depend
        // on this to get from the controller to the dialog service.
        state().profiles().setProfileImportChooser(shell->makeProfileImportChooser());
    }
    // Counts from Qt's own list of top-level widgets, so a second window that the controller had
    // lost track of would still show up. Hidden widgets are skipped: a window that has been closed
    // but not yet destroyed does not count.
    static int operatorWindowsOnScreen() {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QStringLiteral("operator") && widget->isVisible()) ++count;
        return count;
    }
};

// Walks one window through its life: a repeated request must give back the same widget, closing
// must clear the controller's reference, and the next request must build a window on the tab
// chosen in between.
TEST_F(OperatorWindowHostTest, OneWindowUntilClosedThenANewOneOnTheSelectedTab) {
    state().operatorWindow().showOperatorWindow();
    pump();
    QWidget* first = operatorWindow();
    ASSERT_NE(first, nullptr);
    // The second request comes while the window is open, so both the pointer and the count are
    // checked: the pointer alone would not reveal an extra window.
    state().operatorWindow().showOperatorWindow();
    pump();
    EXPECT_EQ(operatorWindow(), first);
    EXPECT_EQ(operatorWindowsOnScreen(), 1);

    EXPECT_EQ(first->windowTitle(), QStringLiteral("Veltro DSP \u2014 Operator"));
    // The available geometry leaves out task bars and the like, so the expected size is computed
    // from it and not from the full screen size.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // 1100 x 700 where the screen has room for it (the test's screen is 800 x 600), never below the minimum.
    EXPECT_EQ(first->size(), QSize(1100, 700)
                                 .boundedTo(area.size() - QSize(kFrameAllowance / 2, kFrameAllowance))
                                 .expandedTo(first->minimumSizeHint()));
    // Guards the order of the two clamps above: expandedTo comes last, so a minimum wider than the
    // screen would win over the bound, and this line would then fail.
    EXPECT_LE(first->width(), area.width());
    // Manhattan length adds the horizontal and vertical offsets, so being 2 pixels off in both
    // directions still passes, while 3 and 2 does not.
    EXPECT_LE((first->geometry().center() - area.center()).manhattanLength(), 4) << "centred, give or take the frame";
    // Each flag is tested by itself, as windowFlags may carry further flags that depend on the
    // platform.
    const Qt::WindowFlags flags = first->windowFlags();
    for (Qt::WindowType flag : {Qt::Window, Qt::WindowTitleHint, Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
                                Qt::WindowMaximizeButtonHint})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;

    first->close();
    pump();
    // The controller has to let go of the window here; a reference left behind would make the next
    // request raise a window that no longer exists.
    EXPECT_EQ(state().operatorWindow().window.get(), nullptr) << "the controller forgot the window";
    EXPECT_EQ(operatorWindowsOnScreen(), 0);

    // The tab is selected while no window exists, so the choice has to be kept by the controller
    // and read when the view is built.
    state().operatorWindow().selectOperatorTab(OperatorTab::Profiles);
    state().operatorWindow().showOperatorWindow();
    pump();
    QWidget* second = operatorWindow();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(operatorWindowsOnScreen(), 1);
    auto* view = byName<OperatorWindowView>(second, "operatorWindowView");
    ASSERT_NE(view, nullptr);
    QTabWidget* tabs = byName<QTabWidget>(view, "operatorTabs");
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), QStringLiteral("Profiles"));
}

// The next Operator window opens at the size and place the user left the last one, as the mixer's does.
TEST_F(OperatorWindowHostTest, TheNextWindowComesBackWhereTheUserLeftTheLast) {
    state().operatorWindow().showOperatorWindow();
    pump();
    QWidget* first = operatorWindow();
    ASSERT_NE(first, nullptr);
    // No frame is stored yet, which proves that the first window was placed by the default rule
    // and that the key found later comes from this test.
    EXPECT_FALSE(ViewServices::current().settings->contains(OperatorHostWindow::kFrameKey));
    // setGeometry places the area inside the frame, so the frame's own offset is added to bring
    // the outer corner to (40, 30). With a frame 8 pixels wide at the left and 30 high at the top,
    // the inner area would start at (48, 60).
    first->setGeometry(QRect(QPoint(40, 30) + (first->geometry().topLeft() - first->frameGeometry().topLeft()), QSize(960, 620)));
    pump();
    // The position is read back after the pump, since the window system may adjust it; the next
    // window is compared with where this one really stood.
    const QRect left = first->geometry();
    first->close();
    pump();
    EXPECT_TRUE(ViewServices::current().settings->contains(OperatorHostWindow::kFrameKey));

    state().operatorWindow().showOperatorWindow();
    pump();
    QWidget* next = operatorWindow();
    ASSERT_NE(next, nullptr);
    // The size is compared with the literal value and the position with the one read back, so a
    // resize that was refused for the first window fails here as well.
    EXPECT_EQ(next->size(), QSize(960, 620));
    EXPECT_EQ(next->geometry().topLeft(), left.topLeft());
}

// Uses QPointer to prove destruction: it turns null when its object is deleted, whereas a plain
// pointer would dangle. The tab choice must survive although the view that made it does not.
TEST_F(OperatorWindowHostTest, ClosingDropsTheViewAndTheNextWindowBuildsItAfresh) {
    state().operatorWindow().showOperatorWindow();
    pump();
    QPointer<OperatorWindowView> first = byName<OperatorWindowView>(operatorWindow(), "operatorWindowView");
    ASSERT_NE(first, nullptr);
    QTabWidget* firstTabs = byName<QTabWidget>(first, "operatorTabs");
    EXPECT_EQ(firstTabs->tabText(firstTabs->currentIndex()), QStringLiteral("Routing")) << "after launch";
    // A page is watched separately from the view, so a page that was reparented or kept elsewhere
    // would be noticed.
    QPointer<QWidget> firstPage = firstTabs->widget(2);
    // Changing the tab in the widget, not through the controller, checks the path back: the
    // selection must reach the controller before the view dies, or the new window would open on
    // Routing again.
    firstTabs->setCurrentIndex(3);
    operatorWindow()->close();
    pump();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(firstPage.isNull());

    state().operatorWindow().showOperatorWindow();
    pump();
    auto* second = byName<OperatorWindowView>(operatorWindow(), "operatorWindowView");
    ASSERT_NE(second, nullptr);
    QTabWidget* secondTabs = byName<QTabWidget>(second, "operatorTabs");
    EXPECT_EQ(secondTabs->tabText(secondTabs->currentIndex()), QStringLiteral("Profiles"));
}

// Uses the state that asks for the most toolbar width, a running engine and a 120-character
// profile name, to show that content cannot push the window's minimum above 800 x 500.
TEST_F(OperatorWindowHostTest, WindowStopsShrinkingAt800By500EvenWhileRunningWithALongProfileName) {
    machine().addDevice("sim:desk");
    presetBuses({ControllerFixture::bus("Desk", "sim:desk")});
    state().processing().startProcessing();
    ASSERT_TRUE(state().status().isProcessing.get());
    // The name is written straight into the observable state, so no profile of that name has to be
    // saved.
    TestWrite::set(state().profiles().activeProfileName, std::string(120, 'n'));
    state().operatorWindow().showOperatorWindow();
    pump();
    QWidget* window = operatorWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->minimumSize(), QSize(800, 500));
    // Asks for less than the minimum in both directions; Qt clamps the resize, so the window ends
    // at exactly 800 x 500.
    window->resize(600, 300);
    pump();
    EXPECT_EQ(window->size(), QSize(800, 500));
}

// The same key means different things in the two windows, so both are open at once and each must
// answer only for itself.
TEST_F(OperatorWindowHostTest, CtrlMIsPanicInTheMixerAndMasterMuteInTheOperatorWindow) {
    shell->showMixerWindow();
    state().operatorWindow().showOperatorWindow();
    pump();
    QWidget* mixerWindow = mixer();
    QWidget* operatorWin = operatorWindow();
    ASSERT_NE(mixerWindow, nullptr);
    ASSERT_NE(operatorWin, nullptr);
    // Two enabled shortcuts with the same key in one window make Qt report an ambiguous activation
    // instead of running either, so a duplicate would silently disable the key.
    for (QWidget* window : {mixerWindow, operatorWin})
        EXPECT_TRUE(duplicateShortcuts(window).isEmpty()) << duplicateShortcuts(window).join(QStringLiteral(", ")).toStdString();
    QStringList operatorKeys;
    for (QShortcut* s : operatorWin->findChildren<QShortcut*>()) operatorKeys << s->key().toString(QKeySequence::PortableText);
    for (const char* key : {"Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4", "Ctrl+5", "Ctrl+B", "Ctrl+M", "Ctrl+."})
        EXPECT_TRUE(operatorKeys.contains(QString::fromLatin1(key))) << key;

    // Qt matches a window shortcut against the active window, so the right window has to be
    // activated before each key press.
    activate(operatorWin);
    shortcut(operatorWin, QKeySequence(QStringLiteral("Ctrl+M")));
    EXPECT_TRUE(state().master().isMasterMuted.get());
    EXPECT_FALSE(state().master().isPanicActive.get());

    // The master mute is deliberately still on from the step before; this lets the last check tell
    // panic apart from a change to the mute.
    activate(mixerWindow);
    shortcut(mixerWindow, QKeySequence(QStringLiteral("Ctrl+M")));
    EXPECT_TRUE(state().master().isPanicActive.get());
    EXPECT_TRUE(state().master().isMasterMuted.get()) << "panic leaves the mute as it was";
}

// Covers both ways to open the window from the mixer, the key and the menu action, and then closes
// each window while the other one is open or was just closed.
TEST_F(OperatorWindowHostTest, TheMenuAndItsKeyOpenTheOperatorWindowAndEachWindowClosesOnCtrlW) {
    shell->showMixerWindow();
    pump();
    MixerWindow* mixerWindow = mixer();
    ASSERT_NE(mixerWindow, nullptr);
    activate(mixerWindow);
    shortcut(mixerWindow, QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    pump();
    // Held in a QPointer because the check after Ctrl+W asks whether the window was really
    // destroyed, not merely hidden.
    QPointer<QWidget> operatorWin = operatorWindow();
    ASSERT_NE(operatorWin, nullptr);
    EXPECT_TRUE(operatorWin->isVisible());
    EXPECT_EQ(mixerWindow->windowTitle(), QStringLiteral("Veltro DSP \u2014 Mixer"));
    EXPECT_EQ(operatorWin->windowTitle(), QStringLiteral("Veltro DSP \u2014 Operator"));

    // Ctrl+W closes only the window it is pressed in.
    activate(operatorWin);
    shortcut(operatorWin, QKeySequence(QStringLiteral("Ctrl+W")));
    pump();
    EXPECT_TRUE(operatorWin.isNull());
    EXPECT_EQ(operatorWindowsOnScreen(), 0);
    // Comparing with the earlier pointer shows that the mixer window stayed open and was not
    // closed and rebuilt.
    ASSERT_EQ(mixer(), mixerWindow);

    // Triggers the action object itself, which needs no menu to be popped up.
    mixerWindow->openOperatorAction()->trigger();
    pump();
    ASSERT_NE(operatorWindow(), nullptr);
    EXPECT_EQ(operatorWindowsOnScreen(), 1);
    activate(mixerWindow);
    shortcut(mixerWindow, QKeySequence(QStringLiteral("Ctrl+W")));
    pump();
    EXPECT_EQ(mixer(), nullptr);
    EXPECT_EQ(operatorWindowsOnScreen(), 1);
    // Closing the mixer window must not end the program, even though the Operator window is the
    // only one of the two left.
    EXPECT_EQ(ViewHarness::shell.quitRequested, 0);
}

// Closing the Operator window stops a sweep and mutes its bus to end the test signal: a safety
// mute, which the wizard opened again names with an Unmute button, and the bus's strip explains.
TEST_F(OperatorWindowHostTest, CtrlWDuringASweepLeavesTheSafetyMuteExplainedWhenTheWizardOpensAgain) {
    SimulatedInputDeviceSpec mic;
    mic.uid = "sim:measurement-mic";
    mic.name = "Measurement Mic";
    mic.inputStreams = {1};
    mic.nominalRate = 48000.0;
    // The id returned here is the handle for the simulated microphone; it is needed again below,
    // after the spec has been moved away.
    const AudioObjectID heard = microphones.addDevice(std::move(mic));
    machine().addDevice("sim:mains");
    const OutputBusConfig mains = ControllerFixture::bus("Mains", "sim:mains");
    TestWrite::set(state().buses().outputBusConfigs, {mains});
    state().buses().selectBus(mains.id);
    // The path names the same device uid as the bus, which links what the bus plays to what this
    // microphone hears.
    microphones.microphone(heard)->setRoom({SimulatedRoomPath{"sim:mains", {1.0f}, 1.0, 0.004, {0}}});
    machine().play(0.0);
    state().processing().startProcessing();
    DspAppStateTestAccess::startTick(state());
    // Steps simulated time until the condition holds, at most 500 steps of 20 ms, which is 10
    // seconds. Each step also pumps, so work posted by the controllers can run. The condition is
    // evaluated once more at the end, so reaching it on the very last step still counts as
    // success.
    const auto advanceUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            advance(std::chrono::milliseconds(20));
            pump();
        }
        return done();
    };
    // The measurement starts only once the router has finished acquiring its devices; an earlier
    // click would test the startup and not the sweep.
    ASSERT_TRUE(advanceUntil([&] { return state().router().acquisitionComplete(); }));
    // Reads the configuration anew on each call, since a mute replaces the observable's value; a
    // stored copy would keep showing the old state.
    const auto muted = [&] { return state().buses().outputBusConfigs.get().at(0).isMuted; };

    state().operatorWindow().selectOperatorTab(OperatorTab::Measure);
    state().operatorWindow().showOperatorWindow();
    pump();
    auto* wizard = byName<RoomCorrectionView>(operatorWindow(), "roomCorrectionView");
    ASSERT_NE(wizard, nullptr);
    MeasurementSession& session = sessionOf(wizard->presenter());
    // Takes the first input device the session lists; the list must not be empty at this point, as
    // front() on an empty one is undefined.
    MeasurementSessionTestAccess::set(session.selectedInputDevice(), session.inputDevices().get().front());
    // A sweep of 2 seconds fits well within the 10 seconds that advanceUntil allows.
    MeasurementSessionTestAccess::set(session.sweepDurationSecs(), 2.0f);
    // Goes straight to the measuring step, so the earlier wizard pages need not be filled in.
    RoomWizardPresenterTestAccess::showStep(wizard->presenter(), WizardStep::measure);
    pump();
    click(byName<MeasureRunButton>(wizard, "measureButton"));
    // Waits for the playing phase itself, because closing the window before the signal sounds
    // would not call for a mute.
    ASSERT_TRUE(advanceUntil([&] { return session.phase().get().phaseCase() == MeasurementPhase::Case::playingSweep; }));
    // The bus must still be audible here, otherwise the mute found after closing would prove
    // nothing.
    ASSERT_FALSE(muted());

    QPointer<QWidget> closed = operatorWindow();
    activate(closed);
    shortcut(closed, QKeySequence(QStringLiteral("Ctrl+W")));
    pump();
    ASSERT_TRUE(closed.isNull());
    // Time has to move on after the window is gone: the mute must arrive although the wizard that
    // started the sweep no longer exists.
    advance(std::chrono::milliseconds(100));
    pump();
    EXPECT_TRUE(muted()) << "the test signal ended with a mute";

    state().operatorWindow().showOperatorWindow();
    pump();
    // The old wizard pointer is dead since the window closed, so the view is looked up again in
    // the new window.
    wizard = byName<RoomCorrectionView>(operatorWindow(), "roomCorrectionView");
    ASSERT_NE(wizard, nullptr);
    auto* notices = byName<SignalMutedNotices>(wizard, "signalMutedNotices");
    ASSERT_TRUE(notices->isVisible());
    QWidget* notice = byName(notices, "signalMutedNotice");
    EXPECT_EQ(byName<QLabel>(notice, "signalMutedText")->text(),
              QStringLiteral("\u201cMains\u201d was muted by the measurement: its measurement was cancelled."));
    capture(operatorWindow(), QStringLiteral("OperatorWindow-safety-mute-reopened"));

    shell->showMixerWindow();
    pump();
    auto* strip = byName<ConsoleStrip>(mixer(), "consoleStrip");
    ASSERT_NE(strip, nullptr);
    // The strip gives the same reason as the wizard but without the bus name, which the strip's
    // own place already makes clear.
    const QString said = QStringLiteral("Muted by the measurement: its measurement was cancelled.");
    EXPECT_TRUE(byName<QPushButton>(strip, "muteButton")->toolTip().contains(said));
    EXPECT_EQ(byName<QLabel>(strip, "programMuteText")->text(), said);

    // Unmuting from the wizard has to clear every trace checked below: the bus state, the wizard's
    // notice and the tooltip on the mixer strip.
    click(byName<QPushButton>(notice, "unmuteSignalMutedBus"));
    pump();
    EXPECT_FALSE(muted());
    EXPECT_FALSE(notices->isVisible());
    EXPECT_EQ(byName<QPushButton>(strip, "muteButton")->toolTip(), QString());
    // Stops the engine and gives it 300 ms of simulated time, so that the stop can run its course
    // before the fixture is taken down.
    state().processing().stopProcessing(true);
    advance(std::chrono::milliseconds(300));
}

// Ctrl+Q in either window ends the program as the panel's "Quit" does: a user stop, then the quit.
TEST_F(OperatorWindowHostTest, CtrlQInEitherWindowStopsProcessingAsTheUserAndQuits) {
    machine().addDevice("sim:desk");
    presetBuses({ControllerFixture::bus("Desk", "sim:desk")});
    shell->showMixerWindow();
    state().operatorWindow().showOperatorWindow();
    pump();
    // The cast gives both entries one type, which the braced list needs. Processing is started
    // again in each round because the previous Ctrl+Q stopped it, while both windows stay open as
    // the harness only counts quit requests.
    for (QWidget* window : {static_cast<QWidget*>(mixer()), operatorWindow()}) {
        ASSERT_NE(window, nullptr);
        state().processing().startProcessing();
        ASSERT_TRUE(state().status().isProcessing.get());
        // The counter keeps running over both rounds, so each round compares with its own starting
        // value: from n to n + 1.
        const int quits = ViewHarness::shell.quitRequested;
        activate(window);
        shortcut(window, QKeySequence(QStringLiteral("Ctrl+Q")));
        EXPECT_FALSE(state().status().isProcessing.get()) << window->objectName().toStdString();
        EXPECT_EQ(ViewHarness::shell.quitRequested, quits + 1);
        // A new lifecycle object built on the same settings reads what was stored, which is what
        // the next program start would find. The reason must be "user" to tell this stop from
        // others.
        const ProcessingLifecycle::Record record = ProcessingLifecycle(machine().settings).record();
        EXPECT_FALSE(record.running);
        EXPECT_EQ(record.reason, "user");
    }
}

// The stored font size back at Normal, and the windows with it, when a test that changed it ends.
struct NormalFontSizeAgain {
    // Being a destructor, this also runs when a failed ASSERT leaves the test early. The setting
    // is stored first and then reloaded, so the windows and the application font return to Normal
    // together.
    ~NormalFontSizeAgain() {
        ViewServices::current().settings->setString(UserPreferences::Key::fontScale, "normal");
        AppShell::reloadTextScale();
    }
};

// The pixel size of every widget's own font in the open windows, by widget.
std::map<QPointer<QWidget>, int> ownFontSizes() {
    // Keyed by QPointer because widgets may be destroyed between taking the sizes and comparing
    // them; callers skip the entries that have become null.
    std::map<QPointer<QWidget>, int> sizes;
    for (QWidget* widget : QApplication::allWidgets()) {
        // WA_SetFont marks widgets whose font was set explicitly; the others inherit theirs. A
        // font set in points reports a pixel size of -1 and is left out.
        if (widget->testAttribute(Qt::WA_SetFont) && widget->font().pixelSize() > 0)
            sizes[QPointer<QWidget>(widget)] = widget->font().pixelSize();
    }
    return sizes;
}

// A choice in Settings reaches every open window at once: the mixer window with a bus sheet over
// it, the Operator window, the tray panel. Back at Normal each text has its old size again.
TEST_F(OperatorWindowHostTest, AFontSizeChoiceReachesEveryOpenWindowAtOnceAndBackWithoutDrift) {
    // Declared first so that it is destroyed last, after the checks have finished with the
    // windows.
    NormalFontSizeAgain normalAgain;
    presetBuses({ControllerFixture::bus("Left Speaker", "sim:desk")});
    shell->showMixerWindow();
    state().operatorWindow().selectOperatorTab(OperatorTab::Settings);
    state().operatorWindow().showOperatorWindow();
    pump();
    QWidget* window = operatorWindow();
    ASSERT_NE(window, nullptr);
    auto* page = byName<SettingsView>(window, "SettingsView");
    ASSERT_NE(page, nullptr);
    // The tray panel closes as soon as another window is clicked: it shows the new size when it opens again.
    clickTray();
    ASSERT_NE(shell->panelPopup(), nullptr);
    // The panel's size is taken on its own, since the panel is closed again before the sizes of
    // the open windows are collected.
    const int panelTitle = byName<QLabel>(shell->panelPopup(), "title")->font().pixelSize();
    clickTray();
    click(byName<QAbstractButton>(mixer(), "dspButton"));
    // The sheet is a top-level window of its own, so it is searched for among the visible ones by
    // the view it contains.
    QWidget* sheet = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && byName<BusDetailSheet>(top, "BusDetailSheet") != nullptr) sheet = top;
    ASSERT_NE(sheet, nullptr) << "the bus sheet is open";
    auto* title = byName<QLabel>(byName<MixerToolbar>(mixer(), "mixerToolbar"), "title");
    // The width hint is kept next to the font size: a font may change without the layout noticing,
    // and only a new hint shows that the text was measured again.
    const int titleWidth = title->sizeHint().width();
    const auto normal = ownFontSizes();
    // Makes sure the loops below have something to compare; with an empty map they would pass
    // without checking a thing.
    ASSERT_GT(normal.size(), 20u);
    EXPECT_EQ(QApplication::font().pixelSize(), 13);

    // Clicks the real segment in the Settings page, so the whole path from the picker through the
    // stored preference to the fonts is exercised.
    const auto choose = [&](const char* segment) {
        click(byName<QToolButton>(byName(page, "fontSizePicker"), segment));
        pump();
    };
    choose("segment-Large");
    EXPECT_EQ(ViewServices::current().settings->getString(UserPreferences::Key::fontScale), "large");
    // Large is 1.15 times Normal, rounded to whole pixels: 13 x 1.15 = 14.95, which gives 15.
    EXPECT_EQ(QApplication::font().pixelSize(), 15);
    EXPECT_EQ(title->font().pixelSize(), 15) << "13 at the normal size";
    EXPECT_GT(title->sizeHint().width(), titleWidth) << "laid out again";
    // Collects the windows that own at least one compared widget, so that a window whose widgets
    // were all destroyed or missed cannot pass unnoticed.
    std::set<QWidget*> reached;
    for (const auto& [widget, pixels] : normal) {
        if (!widget) continue;
        // Each size is expected from its own Normal value, for example 11 becomes 12.65 and so 13,
        // or 20 becomes 23.
        EXPECT_EQ(widget->font().pixelSize(), static_cast<int>(std::lround(pixels * 1.15))) << widget->objectName().toStdString();
        reached.insert(widget->window());
    }
    for (QWidget* open : {static_cast<QWidget*>(mixer()), window, sheet})
        EXPECT_TRUE(reached.count(open)) << open->objectName().toStdString();
    // The panel is opened only now, after the choice, and must come up in the new size straight
    // away.
    clickTray();
    EXPECT_EQ(byName<QLabel>(shell->panelPopup(), "title")->font().pixelSize(), std::lround(panelTitle * 1.15));
    window->resize(1100, 700);
    mixer()->resize(1280, 900);
    pump();
    capture(window, QStringLiteral("OperatorWindow-settings-font-large"));
    capture(mixer(), QStringLiteral("MixerWindow-font-large"));
    capture(sheet, QStringLiteral("BusDetailSheet-font-large"));
    capture(shell->panelPopup(), QStringLiteral("TrayPanel-font-large"));
    clickTray();

    // Passing through Compact on the way back tests for drift: if each change scaled the already
    // rounded size, the errors could add up and some texts would not return to their first value.
    choose("segment-Compact");
    choose("segment-Normal");
    EXPECT_EQ(QApplication::font().pixelSize(), 13);
    for (const auto& [widget, pixels] : normal) {
        if (!widget) continue;
        EXPECT_EQ(widget->font().pixelSize(), pixels) << widget->objectName().toStdString();
    }
    EXPECT_EQ(title->sizeHint().width(), titleWidth);
}

// Both windows keep their design minimum where the screen has room for it with the window
// manager's frame; on a smaller one (1600 x 1000 at 2x is 800 x 500) they fit it at every text size,
// and each of the Operator window's tabs then keeps what its page needs.
TEST_F(OperatorWindowHostTest, BothWindowsFitASmallScreenAtEveryTextSize) {
    NormalFontSizeAgain normalAgain;
    const OutputBusConfig bus = ControllerFixture::bus("Living Room", "sim:desk");
    presetBuses({bus});
    state().buses().selectBus(bus.id);  // the EQ tab shows its editor, the tallest page
    shell->showMixerWindow();
    state().operatorWindow().showOperatorWindow();
    pump();
    // The concrete type is needed for minimumOn, which answers for a screen size of the caller's
    // choice, so small and large screens can be tested on the one screen there is.
    auto* window = dynamic_cast<OperatorHostWindow*>(operatorWindow());
    ASSERT_NE(window, nullptr);
    MixerWindow* mixerWindow = mixer();
    ASSERT_NE(mixerWindow, nullptr);
    // What is left of an 800 x 500 screen once the window manager's frame is taken off: half the
    // allowance in width and all of it in height.
    const QSize room = QSize(800, 500) - QSize(kFrameAllowance / 2, kFrameAllowance);
    for (const char* scale : {"normal", "large"}) {
        SCOPED_TRACE(scale);
        ViewServices::current().settings->setString(UserPreferences::Key::fontScale, scale);
        // Qt posts layout requests as events, and handling one can post another up the parent
        // chain, so a single pump may not be enough for the new sizes to settle.
        for (int round = 0; round < 3; ++round) pump();
        EXPECT_EQ(window->minimumOn({2560, 1600}), QSize(800, 500));
        // Compares the minimum actually set with the one computed for the real screen, so a value
        // left over from the previous text size is noticed.
        EXPECT_EQ(window->minimumSize(), window->minimumOn(window->screen()->availableGeometry().size()))
            << "the minimum follows the text size";
        for (QWidget* each : {static_cast<QWidget*>(window), static_cast<QWidget*>(mixerWindow)}) {
            const QSize small = each == window ? window->minimumOn({800, 500}) : mixerWindow->minimumOn({800, 500});
            EXPECT_LE(small.width(), room.width()) << each->objectName().toStdString();
            EXPECT_LE(small.height(), room.height()) << each->objectName().toStdString();
        }
        const QSize small = window->minimumOn({800, 500});
        // The minimum is lowered before the resize, since Qt would otherwise clamp the new size to
        // the old, larger minimum.
        window->setMinimumSize(small);
        window->resize(small);
        auto* tabs = byName<QTabWidget>(window, "operatorTabs");
        ASSERT_NE(tabs, nullptr);
        for (int tab = 0; tab < tabs->count(); ++tab) {
            SCOPED_TRACE(tabs->tabText(tab).toStdString());
            tabs->setCurrentIndex(tab);
            // A page that has not been shown before gets its layout only now, so its sizes mean
            // something only after these pumps.
            for (int round = 0; round < 3; ++round) pump();
            QWidget* page = tabs->currentWidget();
            EXPECT_GE(page->height(), page->minimumSizeHint().height()) << "the page keeps what it needs";
            EXPECT_GE(page->width(), page->minimumSizeHint().width()) << "the page keeps what it needs";
            // A page's own content never squeezed below its least height: it scrolls instead.
            for (QScrollArea* scroll : page->findChildren<QScrollArea*>()) {
                QWidget* content = scroll->widget();
                // An area that does not resize its content leaves the content at its own size, and
                // a hidden one may not be laid out yet; neither says anything about squeezing.
                if (content == nullptr || !scroll->isVisible() || !scroll->widgetResizable()) continue;
                EXPECT_GE(content->height(), content->minimumSizeHint().height()) << scroll->objectName().toStdString();
            }
            // The tabs must end within the window: a layout that needs more height than it has
            // could otherwise push them past the lower edge.
            EXPECT_LE(tabs->geometry().bottom(), window->height());
            capture(window, QStringLiteral("OperatorWindow-small-screen-%1-%2").arg(QString::fromLatin1(scale)).arg(tab));
        }
    }
}

// The wizard's split layout in the Operator window: at every text size the chart and the pane
// take the window's whole width, the chart all but the pane; also where the window was built and
// the split made at Large text, stored before the window opened, as at a program's start.
TEST_F(OperatorWindowHostTest, TheWizardsSplitLayoutFillsTheOperatorWindowAtEveryTextSize) {
    NormalFontSizeAgain normalAgain;
    for (const char* builtAt : {"normal", "large"}) {
        SCOPED_TRACE(::testing::Message() << "built at " << builtAt);
        ViewServices::current().settings->setString(UserPreferences::Key::fontScale, builtAt);
        // Reloads before the window is requested, so its widgets are built at this size and not
        // built at another one and rescaled.
        AppShell::reloadTextScale();
        state().operatorWindow().selectOperatorTab(OperatorTab::Measure);
        state().operatorWindow().showOperatorWindow();
        pump();
        // A QPointer, because the end of the round has to tell whether the window is still there.
        QPointer<QWidget> window = operatorWindow();
        ASSERT_NE(window, nullptr);
        window->resize(1100, 700);
        pump();
        auto* wizard = byName<RoomCorrectionView>(window, "roomCorrectionView");
        ASSERT_NE(wizard, nullptr);
        // Each round gets its own folder, such as "Split Seats large", so the second round does
        // not load the first one's recording too.
        const std::filesystem::path folder = machine().folders.path() / (std::string("Split Seats ") + builtAt);
        std::filesystem::create_directories(folder);
        // A single unit sample followed by silence is a perfect impulse; 4096 samples at 48000 Hz
        // last about 85 ms.
        std::vector<float> samples(4096, 0.0f);
        samples[0] = 1.0f;
        // The test clock gives seconds as a double, while system_clock counts whole ticks, so the
        // conversion needs an explicit duration_cast.
        const auto recorded = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(machine().clock.wallSeconds())));
        const ImpulseResponse response(Uuid::random(), "Sofa", 48000.0, samples, recorded);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete on disk before the session loads the folder.
        std::ofstream(folder / ImpulseResponseFiles::fileName(response.label(), response.id())) << ImpulseResponseFiles::encode(response);
        sessionOf(wizard->presenter()).loadImpulseResponses(folder);
        for (int round = 0; round < 3; ++round) pump();
        // The loaded response is what brings up the split layout; without it the widgets looked up
        // below would not be worth measuring.
        ASSERT_TRUE(wizard->showsSplitLayout());
        // The first entry repeats the size the window was built at, so the layout is checked
        // before any change. Built at normal, the order is normal, large, compact, normal.
        for (const char* scale : {builtAt, "large", "compact", "normal"}) {
            SCOPED_TRACE(scale);
            ViewServices::current().settings->setString(UserPreferences::Key::fontScale, scale);
            for (int round = 0; round < 3; ++round) pump();
            auto* splitter = byName<QSplitter>(wizard, "splitLayout");
            QWidget* chartPane = byName<QWidget>(wizard, "measurementPane");
            QWidget* pane = byName<QWidget>(wizard, "wizardPane");
            EXPECT_EQ(wizard->width(), 1100);
            EXPECT_EQ(splitter->width(), 1100);
            // The two panes and the handle must add up to the full window width; any smaller sum
            // would be an empty strip beside them.
            EXPECT_EQ(chartPane->width() + splitter->handleWidth() + pane->width(), 1100) << "nothing left blank";
            // With the pane capped at this width, the equation above forces the chart to take up
            // all the rest.
            EXPECT_LE(pane->width(), roomwizard::kRightPaneMaxWidth);
            capture(window, QStringLiteral("OperatorWindow-measure-split-built-%1-%2")
                                .arg(QString::fromLatin1(builtAt), QString::fromLatin1(scale)));
        }
        // The window must go before the next round, since a request while it is open would reuse
        // it and nothing would be built at the new size.
        window->close();
        for (int round = 0; round < 3; ++round) pump();
        ASSERT_TRUE(window.isNull() || !window->isVisible());
    }
}

// Names are cut only where their row is really full, and then with "…": the toolbars of both
// windows at every text size, at the windows' minimum width and a usual one.
TEST_F(OperatorWindowHostTest, ToolbarNamesAreCutOnlyWhereTheRowIsFull) {
    NormalFontSizeAgain normalAgain;
    // Bus names of ordinary length together with an active profile and running processing fill the
    // toolbars with realistic text.
    presetBuses({ControllerFixture::bus("Living Room", "sim:desk"), ControllerFixture::bus("Bandstand", "sim:desk")});
    TestWrite::set(state().profiles().activeProfileName, "Living Room");
    presetProcessing(true);
    shell->showMixerWindow();
    state().operatorWindow().selectOperatorTab(OperatorTab::Routing);
    state().operatorWindow().showOperatorWindow();
    pump();
    QWidget* window = operatorWindow();
    ASSERT_NE(window, nullptr);
    for (const char* scale : {"normal", "large"}) {
        ViewServices::current().settings->setString(UserPreferences::Key::fontScale, scale);
        // 800 is the Operator window's minimum width and 1100 the width it opens with where the
        // screen has room.
        for (const int width : {800, 1100}) {
            SCOPED_TRACE(::testing::Message() << scale << " " << width);
            window->resize(width, 700);
            // The mixer may have a wider minimum than the Operator window, so it is given the
            // larger of the two values.
            mixer()->resize(std::max(width, mixer()->minimumWidth()), 800);
            for (int round = 0; round < 3; ++round) pump();
            for (QWidget* toolbar : {byName(window, "operatorToolbar"), byName(mixer(), "mixerToolbar")}) {
                ASSERT_NE(toolbar, nullptr);
                // If the whole toolbar's preferred width fits, no name in it has a reason to be
                // cut. A hint of 760 in a width of 800 allows no cut label; 820 in 800 does.
                const bool roomForAll = toolbar->sizeHint().width() <= toolbar->width();
                for (QLabel* plain : toolbar->findChildren<QLabel*>()) {
                    auto* label = dynamic_cast<ElidedLabel*>(plain);
                    // Only visible labels that are cut at this moment matter; the rest show their
                    // full text and pass by definition.
                    if (label == nullptr || !label->isVisible() || !label->isElided()) continue;
                    // U+2026 is the single ellipsis character, so a text ending in three separate
                    // dots would not pass.
                    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)))
                        << label->objectName().toStdString() << " '" << label->text().toStdString() << "' of '"
                        << label->fullText().toStdString() << "' " << label->width();
                    EXPECT_FALSE(roomForAll) << label->objectName().toStdString() << " cut with room to spare: "
                                             << toolbar->sizeHint().width() << " in " << toolbar->width();
                }
            }
            capture(window, QStringLiteral("OperatorWindow-names-%1-%2").arg(QString::fromLatin1(scale)).arg(width));
            capture(mixer(), QStringLiteral("MixerWindow-names-%1-%2").arg(QString::fromLatin1(scale)).arg(width));
        }
    }
}

// Qt widgets may only be created on the main thread. The other thread is joined before the count,
// so the request has certainly been made, and finding no window shows that it was passed on and
// not carried out there.
TEST_F(OperatorWindowHostTest, ARequestFromAnotherThreadOpensTheWindowOnTheMainExecutor) {
    std::thread([this] { state().operatorWindow().showOperatorWindow(); }).join();
    EXPECT_EQ(operatorWindowsOnScreen(), 0) << "nothing before the executor runs";
    pump();
    EXPECT_NE(operatorWindow(), nullptr);
    EXPECT_EQ(operatorWindowsOnScreen(), 1);
}

// A repeated request must do more than keep the one window: it has to undo the minimised state, or
// the user would see no reaction.
TEST_F(OperatorWindowHostTest, BringToFrontRestoresAMinimisedWindow) {
    state().operatorWindow().showOperatorWindow();
    pump();
    QWidget* window = operatorWindow();
    ASSERT_NE(window, nullptr);
    window->showMinimized();
    pump();
    state().operatorWindow().showOperatorWindow();
    pump();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
}

// Writes a profile in the program's own encoding, creating the folder if needed. It returns void
// because the ASSERT macro requires that; a failure marks the test as failed but returns only from
// here, so the caller carries on. Binary mode keeps the bytes exactly as encoded.
void writeProfileFile(const std::filesystem::path& file, const std::string& name) {
    std::filesystem::create_directories(file.parent_path());
    const auto text = encodeProfile(Profile(name));
    ASSERT_TRUE(text.ok());
    std::ofstream(file, std::ios::binary) << text.value();
}

TEST_F(OperatorWindowHostTest, ImportDialogPathsReachTheControllerInOrderAndACancelImportsNothing) {
    const auto incoming = machine().folders.path() / "incoming";
    writeProfileFile(incoming / "folder" / "Den.json", "Den");
    writeProfileFile(incoming / "Hall.json", "Hall");
    // One folder and one single file are chosen together, so the import has to look inside the
    // first and take the second as it is.
    dialogs.scriptedPaths.push_back(std::vector<std::filesystem::path>{incoming / "folder", incoming / "Hall.json"});
    state().profiles().importProfilesFromUserSelectedFolder();
    pump();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].kind, FakeDialogService::Kind::OpenFilesAndFolders);
    EXPECT_EQ(dialogs.requests[0].title, "Import Veltro DSP profiles");
    EXPECT_EQ(state().profiles().availableProfiles(), (std::vector<std::string>{"Den", "Hall"}));
    // A full success is a notice, no error.
    EXPECT_FALSE(state().status().errorMessage.get());
    // The notice is optional; the ASSERT makes sure it holds a value before the next line
    // dereferences it.
    ASSERT_TRUE(state().status().noticeMessage.get());
    EXPECT_EQ(*state().status().noticeMessage.get(), "Profiles: imported 2, replaced 0 older, kept 0 newer, failed 0");

    // Clears the first import's notice, so that the empty messages checked at the end belong to
    // the cancelled import.
    state().status().dismiss();
    // An empty optional stands for a cancelled dialog. The dialog must still be requested, making
    // two requests, while the two profiles stay as they were.
    dialogs.scriptedPaths.push_back(std::nullopt);
    state().profiles().importProfilesFromUserSelectedFolder();
    pump();
    EXPECT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(state().profiles().availableProfiles().size(), 2u);
    EXPECT_FALSE(state().status().errorMessage.get());
    EXPECT_FALSE(state().status().noticeMessage.get());
}

// Each view that starts the folder import offers, under its button, the undo of the stored profile
// the import replaced; the Undo puts the stored file back byte for byte.
TEST_F(OperatorWindowHostTest, AFolderImportOffersTheUndoOfWhatItReplacedWhereItWasStarted) {
    ASSERT_TRUE(state().profiles().saveProfile("Desk"));
    const std::filesystem::path desk = machine().profilesDirectory() / "Desk.json";
    // Reads the whole file in binary, so the comparison covers every byte and no line ending is
    // translated.
    const auto bytesOf = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string stored = bytesOf(desk);
    const std::filesystem::path incoming = machine().folders.path() / "incoming";
    // Builds the action that starts the import from a page of the Operator window. Tab, page and
    // button are copied into the inner function because it runs after operatorPage has returned,
    // when references to its parameters would be dead.
    const auto operatorPage = [&](OperatorTab tab, const char* page, const char* button) {
        return [&, tab, page, button]() -> QWidget* {
            state().operatorWindow().selectOperatorTab(tab);
            state().operatorWindow().showOperatorWindow();
            pump();
            QWidget* view = byName(operatorWindow(), QString::fromLatin1(page));
            auto* control = byName<QPushButton>(view, QString::fromLatin1(button));
            // Scrolls every enclosing area, since the button may lie below the visible part and a
            // click needs it in view.
            for (QWidget* up = control->parentWidget(); up != nullptr; up = up->parentWidget())
                if (auto* scroll = qobject_cast<QScrollArea*>(up)) scroll->ensureWidgetVisible(control);
            pump();
            click(control);
            return view;
        };
    };
    const struct {
        const char* place;
        std::function<QWidget*()> start;
    } places[] = {
        {"Profiles", operatorPage(OperatorTab::Profiles, "ProfilesView", "importFolder")},
        {"Settings", operatorPage(OperatorTab::Settings, "SettingsView", "importProfiles")},
        {"MixerOffer",
         [&]() -> QWidget* {
             shell->showMixerWindow();
             // Raises the offer directly through its state flag, so the conditions that normally
             // lead to it need not be set up.
             TestWrite::set(state().profiles().showProfileImportOffer, true);
             pump();
             auto* offer = byName(mixer(), QStringLiteral("profileImportOffer"));
             click(qobject_cast<QPushButton*>(byText(offer, QString::fromUtf8("Import\u2026"))));
             return mixer();
         }},
    };
    // The places share one stored profile; each round ends with the undo, which puts the file back
    // and gives the next round the same starting point.
    for (const auto& place : places) {
        SCOPED_TRACE(place.place);
        // The file is called Desk.json but holds another profile name, so its bytes differ from
        // the stored ones while it still replaces the profile 'Desk'.
        writeProfileFile(incoming / "Desk.json", "Desk from elsewhere");
        // An import keeps a stored profile that is newer, so the incoming file is dated an hour
        // ahead. This has to follow the writing, which sets the time to now.
        std::filesystem::last_write_time(incoming / "Desk.json", std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
        dialogs.scriptedPaths.push_back(std::vector<std::filesystem::path>{incoming});
        QWidget* view = place.start();
        pump();
        ASSERT_NE(bytesOf(desk), stored) << "replaced";
        QWidget* bar = nullptr;
        // A view may hold more than one undo bar, so the visible one is taken; it has to lie
        // inside the view that started the import.
        for (auto* candidate : view->findChildren<QWidget*>(QStringLiteral("undoBar")))
            if (candidate->isVisible()) bar = candidate;
        ASSERT_NE(bar, nullptr) << "the undo stands where the import was started";
        EXPECT_EQ(bar->accessibleName().toStdString(), "Replaced 'Desk' by the imported copy.");
        auto* undo = byName<QPushButton>(bar, QStringLiteral("undo"));
        for (QWidget* up = undo->parentWidget(); up != nullptr; up = up->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(up)) scroll->ensureWidgetVisible(undo);
        capture(view->window(), QStringLiteral("FolderImportUndo-%1").arg(QString::fromLatin1(place.place)));
        click(undo);
        pump();
        EXPECT_EQ(bytesOf(desk), stored);
        EXPECT_FALSE(bar->isVisible());
        // Removes the import's message, so the next place starts with a clear status.
        state().status().dismiss();
    }
}

// Uses the real Qt dialog service instead of the scripted one, to show that the texts given by the
// controller end up in the dialog itself.
TEST_F(OperatorWindowHostTest, QtImportDialogShowsTheControllersTitleAndMessage) {
    QtDialogService qtDialogs;
    // Declared after the dialog service and therefore destroyed before it, so the earlier services
    // are back in place before the service it points to goes away.
    ScopedViewServices services({&machine().executor, &machine().settings, &qtDialogs, &urls, shell.get()});
    state().profiles().importProfilesFromUserSelectedFolder();
    pump();
    QWidget* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->objectName() == QStringLiteral("fileDialog")) dialog = widget;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Import Veltro DSP profiles"));
    auto* message = byName<QLabel>(dialog, "dialogMessage");
    ASSERT_NE(message, nullptr);
    // Only the beginning is compared, which leaves the rest of the message free to change.
    EXPECT_TRUE(message->text().startsWith(QStringLiteral("Choose the Profiles folder from another Veltro DSP build")))
        << message->text().toStdString();
    // The dialog is closed and the event handled while the dialog service still exists, so the
    // pending import request ends within this test.
    dialog->close();
    pump();
}

}  // namespace
