/*
 * Drives the application shell through a fake tray and checks what the user gets: the tray's
 * symbol and tooltip, where the panel pops up, which windows a launch opens, the banners and the
 * stored window frames. Most tests preset the controller, start the shell, act, and then call
 * pump() before they read the widgets. The tray record is shared by the fixture and the tray host
 * that the shell owns, so a test sets the icon's availability and place there and reads back the
 * symbols and tooltips sent. The symbol choice and the frame fitting are plain functions, tested
 * without a shell.
 */
#include "AppShellTest.hpp"

#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QByteArray>
#include <QScreen>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "App/OperatorWindowHost.hpp"
#include "App/WindowFrame.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Launch/LaunchSequence.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Platform/Files/Settings.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/TrayPanel/TrayPanelView.hpp"
#include "support/TestWrite.hpp"

using namespace veltro;
using namespace veltro::testing;

TEST(TraySymbol, FirstMatchStallThenProcessing) {
    struct Case {
        bool stalled, processing;
        const char* symbol;
    };
    // All four combinations. A stall is decided first, so the triangle appears whether or not
    // processing runs; only without a stall does processing choose between the filled and the
    // plain circle.
    const Case cases[] = {{false, false, "waveform.circle"},
                          {false, true, "waveform.circle.fill"},
                          {true, true, "exclamationmark.triangle.fill"},
                          {true, false, "exclamationmark.triangle.fill"}};
    for (const auto& c : cases) EXPECT_EQ(traySymbolName(c.stalled, c.processing), c.symbol);
}

TEST_F(AppShellTest, TraySymbolFollowsProcessingAndStallsWithThePanelClosed) {
    startShell(true);
    ASSERT_TRUE(tray->shown);
    EXPECT_EQ(mixer(), nullptr) << "with a tray the launch opens no window";
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    // Exactly one symbol is sent at start, so the counts further down measure changes alone.
    ASSERT_EQ(tray->symbols, std::vector<std::string>{"waveform.circle"});

    presetProcessing(true);
    pump();
    EXPECT_EQ(tray->symbols.back(), "waveform.circle.fill");
    // Processing stays on during the stall. Clearing the stall must then bring back the filled
    // circle, not the plain one the shell started with.
    presetStalledBuses({ControllerFixture::bus("Desk", "sim:desk").id});
    pump();
    EXPECT_EQ(tray->symbols.back(), "exclamationmark.triangle.fill");
    presetStalledBuses({});
    pump();
    EXPECT_EQ(tray->symbols.back(), "waveform.circle.fill");
    EXPECT_EQ(shell->panelPopup(), nullptr) << "the panel was never opened";
    // Start, processing, stalled and recovered make four. A symbol sent again without a change
    // would raise the count, even though back() would still read right.
    EXPECT_EQ(tray->symbols.size(), 4u) << "one change each";
    EXPECT_EQ(tray->toolTips, (std::vector<std::string>{"Veltro DSP: stopped", "Veltro DSP: processing",
                                                         "Veltro DSP: processing (an output stalled)",
                                                         "Veltro DSP: processing"}));
}

TEST_F(AppShellTest, TrayClickTogglesThePanelPopup) {
    startShell(true);
    clickTray();
    QWidget* popup = shell->panelPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(popup->windowFlags().testFlag(Qt::Popup));
    ASSERT_NE(shell->panel(), nullptr);
    // The panel is a widget inside the popup, so its window() is the popup itself.
    EXPECT_EQ(shell->panel()->window(), popup);
    EXPECT_TRUE(shell->panel()->isEnabled());
    capture(popup, QStringLiteral("TrayPanelPopup"));

    clickTray();
    EXPECT_FALSE(popup->isVisible());
    clickTray();
    // The popup is hidden and not destroyed by the second click, which is why the pointer taken
    // after the first click can still be read and must match now.
    EXPECT_EQ(shell->panelPopup(), popup) << "one panel, shown again";
    EXPECT_TRUE(popup->isVisible());
}

TEST_F(AppShellTest, PopupSitsBesideTheIconInsideTheScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The icon starts 10 pixels left of the screen's last column and is 22 wide, so it ends 11
    // pixels beyond the edge. A popup lined up with it would leave the screen, which forces the
    // shift to the left that is checked below.
    tray->geometry = QRect(area.right() - 10, area.top(), 22, 22);
    startShell(true);
    clickTray();
    const QRect frame = shell->panelPopup()->geometry();
    EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    // QRect::bottom() is the last row inside the rectangle, so bottom() + 1 is the first row under
    // the icon. With the area starting at row 0 the icon covers rows 0 to 21 and the popup starts
    // at 22.
    EXPECT_EQ(frame.top(), tray->geometry.bottom() + 1);
    EXPECT_EQ(frame.right(), area.right());
}

TEST_F(AppShellTest, WithoutATrayTheMixerWindowOpensAndClosingItQuits) {
    // The reason for the launch makes no difference here: with no tray icon to reach the program
    // by, the window has to open even at login.
    for (const bool launchedForWindow : {false, true}) {
        SCOPED_TRACE(launchedForWindow ? "launched for the window" : "at login");
        startShell(false, launchedForWindow);
        EXPECT_FALSE(tray->shown);
        ASSERT_NE(mixer(), nullptr);
        EXPECT_TRUE(mixer()->isVisible());
        EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    }
}

// A launch from the menu (with launch feedback) opens the mixer window beside the tray icon, the
// icon once the window is drawn (the tray's protocol is not what the first frame waits for); one
// at login stays in the tray.
TEST_F(AppShellTest, ALaunchForTheWindowOpensTheMixerBesideTheTray) {
    // Set up by hand because startShell() ends with pump(), and the state between start() and the
    // first turn of the event loop is what the next checks look at.
    tray->available = true;
    shell = std::make_unique<AppShell>(state(), std::make_unique<FakeTrayHost>(tray));
    shell->start(true);
    ASSERT_NE(mixer(), nullptr);
    EXPECT_TRUE(mixer()->isVisible());
    EXPECT_FALSE(tray->shown) << "before the window's first frame";
    // Already off at this point, while the icon is still to come. Otherwise a user who closes the
    // window this early would end the program instead of leaving it in the tray.
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed()) << "closing it before the tray is known does not quit";
    pump();
    EXPECT_TRUE(tray->shown);
    ASSERT_NE(mixer(), nullptr);
    EXPECT_TRUE(mixer()->isVisible());
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed()) << "closing it leaves the tray";
}

TEST_F(AppShellTest, ReviewModeDisablesTheContentAndOpensTheMixerWindow) {
    machine().environmentVariables["VELTRO_OPERATOR_PREVIEW_DIR"] = "";
    // The controller is made anew after the variable is set and before the shell starts, because
    // the shell is built on the state() that exists at that moment.
    machine().makeController();
    ASSERT_TRUE(state().launch().isReviewMode());
    startShell(true);
    ASSERT_NE(mixer(), nullptr);
    EXPECT_TRUE(mixer()->isVisible());
    // The content is disabled, not the window around it, so the window still shows.
    EXPECT_FALSE(mixer()->content()->isEnabled());
    clickTray();
    ASSERT_NE(shell->panel(), nullptr);
    EXPECT_FALSE(shell->panel()->isEnabled());
}

// Simulated devices for want of a PipeWire session: the mixer window and the tray panel say so for as
// long as the program runs; with a session (or simulated devices asked for) neither shows a banner.
TEST_F(AppShellTest, SimulatedDevicesWithoutASessionAreNamedInTheMixerAndThePanel) {
    for (const bool noSession : {false, true}) {
        SCOPED_TRACE(noSession);
        // The shell was built on the previous round's controller, so it goes before
        // makeController() replaces that controller.
        shell.reset();
        ControllerEnvironment env = viewEnvironment();
        env.noAudioSession = noSession;
        DspAppStateTestAccess::stopTick(machine().makeController(env));
        startShell(true);
        clickTray();
        ASSERT_NE(shell->panel(), nullptr);
        shell->showMixerWindow();
        pump();
        ASSERT_NE(mixer(), nullptr);
        QWidget* panelBanner = byName(shell->panel(), "noAudioSessionBanner");
        QWidget* mixerBanner = byName(mixer()->content(), "noAudioSessionBanner");
        if (!noSession) {
            // With a session the banner is not created at all, so the lookup gives null and not a
            // hidden widget.
            EXPECT_EQ(panelBanner, nullptr);
            EXPECT_EQ(mixerBanner, nullptr);
            continue;
        }
        ASSERT_NE(panelBanner, nullptr);
        ASSERT_NE(mixerBanner, nullptr);
        // Asks whether the banner would show if the panel did. Opening the mixer window may have
        // closed the popup, and isVisible() would then be false for everything in it.
        EXPECT_TRUE(panelBanner->isVisibleTo(shell->panel()));
        EXPECT_TRUE(mixerBanner->isVisible());
        for (QWidget* banner : {panelBanner, mixerBanner}) {
            QStringList texts;
            for (QLabel* label : banner->findChildren<QLabel*>()) texts << label->text();
            EXPECT_TRUE(texts.contains(QStringLiteral("No PipeWire session: simulated devices"))) << texts.join('|').toStdString();
        }
        // The banner takes the third place in the panel's order of sections.
        EXPECT_EQ(shell->panel()->sections()[2], traypanel::Section::NoAudioSessionBanner);
        mixer()->resize(1100, 720);
        pump();
        capture(mixer(), QStringLiteral("MixerWindowNoAudioSession"));
        clickTray();
        capture(shell->panel(), QStringLiteral("TrayPanelNoAudioSession"));
    }
    // The shell goes first again, then the controller made for this test, which the shell uses
    // until it is destroyed.
    shell.reset();
    machine().state.reset();
}

// The panel grown for the unsaved-changes question stays on the screen, beside an icon at the top or
// at the bottom and at the pointer.
TEST_F(AppShellTest, ThePanelGrownForTheQuestionStaysInsideTheScreen) {
    machine().addDevice("sim:a");
    presetBuses({ControllerFixture::bus("A", "sim:a")});
    ASSERT_TRUE(state().profiles().saveProfile("Living Room"));
    ASSERT_TRUE(state().profiles().saveProfile("Desk"));
    // Changing the volume after both saves leaves the active profile modified. Without that,
    // choosing another profile would have nothing unsaved to ask about and the panel would not
    // grow.
    state().buses().updateBusVolume(state().buses().outputBusConfigs.get()[0].id, -6.0f);
    pump();
    ASSERT_TRUE(state().profiles().activeProfileModified.get());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* where;
        QRect icon;
        QPoint pointer;
    };
    // The first icon touches the top edge. The second starts 21 rows above the last row and is 22
    // high, so it ends exactly on it. The third is an empty rectangle, which makes the panel use
    // the pointer, 10 pixels in from the bottom right corner; the first two leave the pointer at
    // the origin, well away from their icon.
    const Case cases[] = {{"icon at the top", QRect(area.right() - 30, area.top(), 22, 22), {}},
                          {"icon at the bottom", QRect(area.right() - 30, area.bottom() - 21, 22, 22), {}},
                          {"at the pointer", QRect(), area.bottomRight() - QPoint(10, 10)}};
    startShell(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // The fake tray reads this record at each call, so the icon can move between rounds while
        // the same shell runs.
        tray->geometry = c.icon;
        QCursor::setPos(c.pointer);
        clickTray();
        QWidget* popup = shell->panelPopup();
        ASSERT_TRUE(popup != nullptr && popup->isVisible());
        // Taken before the question appears, to prove that the popup really grew. If it had kept
        // its height, staying on the screen would show nothing.
        const int closedHeight = popup->height();
        auto* picker = byName<QComboBox>(shell->panel(), QStringLiteral("profilePicker"));
        ASSERT_NE(picker, nullptr);
        const int other = picker->findData(QStringLiteral("Living Room"));
        ASSERT_GE(other, 0);
        picker->setCurrentIndex(other);
        // Setting the index from code does not emit activated(), which Qt keeps for a choice by
        // the user, so the signal is emitted by hand.
        Q_EMIT picker->activated(other);
        pump();
        QWidget* cancel = byName<QWidget>(shell->panel(), QStringLiteral("cancelLoad"));
        ASSERT_TRUE(cancel != nullptr && cancel->isVisible()) << "the question is asked";
        EXPECT_GT(popup->height(), closedHeight);
        EXPECT_TRUE(area.contains(popup->geometry()))
            << popup->x() << "," << popup->y() << " " << popup->width() << "x" << popup->height();
        // Cancel takes the question away and the click on the tray closes the panel. Both are
        // needed before the next round, whose own click would otherwise hide the panel instead of
        // opening it at the new place.
        click(cancel);
        clickTray();
        ASSERT_FALSE(popup->isVisible());
    }
}

// A working set that could not be read at start is said in the tray panel, the mixer window and the
// Operator window alike, with the whole report, until Dismiss in any of them clears it in all.
TEST_F(AppShellTest, AnUnreadableWorkingSetIsReportedInEveryWindowUntilDismissed) {
    const std::string report =
        "The buses of the last session could not be read: /home/u/.config/veltro-dsp/working-set.json is not JSON. "
        "The file was kept as /home/u/.config/veltro-dsp/working-set.json.unreadable-2. Loaded instead: the last-used "
        "profile 'Living Room' (2 buses).";
    presetBuses({ControllerFixture::bus("Left", "sim:left"), ControllerFixture::bus("Right", "sim:right")});
    // Set before any window exists, so each banner has to come from the value found when its
    // window is built, not from a change seen later.
    TestWrite::set(state().status().unreadableWorkingSet, report);
    startShellWithWindows(true);
    // An ASSERT inside the helper only leaves the helper. This wrapper ends the test too, before a
    // window that failed to open is used.
    ASSERT_NO_FATAL_FAILURE(openEveryWindow());
    QWidget* operatorWin = operatorWindow();
    // Looks the three banners up anew at each call, so the checks after the dismissal read the
    // widgets as they are then. The order matters: index 1 is the mixer's.
    const auto banners = [&] {
        return std::vector<std::pair<const char*, QWidget*>>{
            {"tray panel", byName(shell->panel(), "unreadableWorkingSetBanner")},
            {"mixer", byName(mixer()->content(), "unreadableWorkingSetBanner")},
            {"Operator", byName(operatorWin, "unreadableWorkingSetBanner")}};
    };
    for (const auto& [window, banner] : banners()) {
        SCOPED_TRACE(window);
        ASSERT_NE(banner, nullptr);
        EXPECT_TRUE(banner->isVisibleTo(banner->window()));
        EXPECT_EQ(byName<QLabel>(banner, "unreadableWorkingSetText")->text(), QString::fromStdString(report));
    }
    EXPECT_EQ(shell->panel()->sections()[2], traypanel::Section::UnreadableWorkingSetBanner);
    // An error shown and cleared meanwhile takes nothing of it away.
    state().status().report("Processing could not start");
    state().status().dismissError();
    pump();
    EXPECT_TRUE(banners()[1].second->isVisible());
    mixer()->resize(1100, 720);
    operatorWin->resize(1000, 720);
    pump();
    capture(mixer(), QStringLiteral("MixerWindowUnreadableWorkingSet"));
    capture(operatorWin, QStringLiteral("OperatorWindowUnreadableWorkingSet"));
    capture(shell->panel(), QStringLiteral("TrayPanelUnreadableWorkingSet"));

    auto* dismiss = byName<QPushButton>(operatorWin, "dismissUnreadableWorkingSet");
    ASSERT_NE(dismiss, nullptr);
    // Pressed in the Operator window only. It clears the shared value in the controller, and the
    // banners in the other two windows have to follow from that.
    dismiss->click();
    pump();
    EXPECT_FALSE(state().status().unreadableWorkingSet.get().has_value());
    for (const auto& [window, banner] : banners()) {
        SCOPED_TRACE(window);
        EXPECT_FALSE(banner->isVisibleTo(banner->window()));
    }
    EXPECT_NE(shell->panel()->sections()[2], traypanel::Section::UnreadableWorkingSetBanner);
}

TEST(WindowFrame, AFrameIsFittedInsideTheAreaItsScreenLeaves) {
    // Left, top, right and bottom: the frame adds 8 to the width and 34 to the height. On a
    // 1920x1200 screen the largest content is therefore 1912x1166.
    const QMargins decoration(4, 30, 4, 4);
    const QRect screen(0, 0, 1920, 1200);
    // The position is the corner of the whole frame while the size is the content alone. Content
    // of 1000x700 makes a frame of 1008x734, so one stored at 1500,900 moves to 1920 - 1008 = 912
    // and 1200 - 734 = 466. Size is cut first and the position follows from the cut size.
    const struct Case {
        const char* name;
        QPoint position;
        QSize size;
        QRect available;
        QSize minimum;
        FittedFrame expected;
    } cases[] = {
        {"fits: unchanged", {100, 50}, {1000, 700}, screen, {600, 400}, {{100, 50}, {1000, 700}}},
        {"larger than the screen", {0, 0}, {2600, 1800}, screen, {600, 400}, {{0, 0}, {1912, 1166}}},
        {"off the right and bottom", {1500, 900}, {1000, 700}, screen, {600, 400}, {{912, 466}, {1000, 700}}},
        {"title bar above the top", {-300, -200}, {1000, 700}, screen, {600, 400}, {{0, 0}, {1000, 700}}},
        {"a panel takes the top", {50, 0}, {1000, 1190}, QRect(0, 32, 1920, 1168), {600, 400}, {{50, 32}, {1000, 1134}}},
        // Stored at 1x on 2560x1600, restored at 2x: the same screen is 1280x800 logical pixels.
        {"stored at 1x, shown at 2x", {200, 100}, {2560, 1800}, QRect(0, 0, 1280, 800), {980, 680},
         {{0, 0}, {1272, 766}}},
        {"second screen to the right", {2100, 100}, {3000, 900}, QRect(1920, 0, 1280, 1024), {600, 400},
         {{1920, 90}, {1272, 900}}},
        // Its minimum is larger than the area: the title bar's start stays on it.
        {"minimum larger than the area", {500, 500}, {1000, 800}, QRect(0, 0, 800, 600), {980, 680}, {{0, 0}, {980, 680}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FittedFrame fitted = fittedFrame(c.position, c.size, decoration, c.available, c.minimum);
        EXPECT_EQ(fitted.position, c.expected.position);
        EXPECT_EQ(fitted.size, c.expected.size);
        // Containment is only checked where the minimum plus the frame fits. In the last row 980 +
        // 8 is more than 800, so the window keeps its minimum, starts at the area's corner and
        // runs over the right and bottom edges.
        if (c.minimum.width() + 8 <= c.available.width() && c.minimum.height() + 34 <= c.available.height()) {
            EXPECT_TRUE(c.available.contains(QRect(fitted.position, fitted.size.grownBy(decoration))));
        }
    }
}

// A frame stored larger than the screen (as one stored on a larger screen, or at a smaller scale,
// is) comes back inside the screen, title bar and all, for the mixer and the Operator window alike;
// a resize is stored once the frame has held still for half a second, without the window closing.
TEST_F(AppShellTest, StoredFramesAreFittedToTheScreenAndAResizeIsStoredAfterAPause) {
    machine().addDevice("sim:desk");
    presetBuses({ControllerFixture::bus("Desk", "sim:desk")});
    Settings& settings = *ViewServices::current().settings;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The settings hold bytes and the encoder gives text, so the text is copied across character
    // by character.
    const auto storedFrame = [](QRect geometry) {
        const std::string text = encodeStoredFrame({geometry.topLeft(), geometry.size(), false});
        return SettingBytes(text.begin(), text.end());
    };
    // Starts in the middle of the screen, 80 pixels above its top, and is larger than it both
    // ways. The fit must cut both sizes and then move the frame left and down.
    const QRect tooLarge(area.width() / 2, -80, area.width() + 700, area.height() + 500);
    // Stored before the shell starts, so the windows find these frames when they are made.
    for (const char* key : {MixerWindow::kFrameKey, OperatorHostWindow::kFrameKey}) settings.setBytes(key, storedFrame(tooLarge));
    startShellWithWindows(true);
    shell->showMixerWindow();
    openOperatorWindow();
    const std::pair<const char*, QWidget*> windows[] = {
        {MixerWindow::kFrameKey, mixer()},
        {OperatorHostWindow::kFrameKey, operatorWindow()},
    };
    for (const auto& [key, window] : windows) {
        SCOPED_TRACE(key);
        ASSERT_NE(window, nullptr);
        // frameGeometry() includes the title bar and borders. geometry() would miss a title bar
        // lying above the screen.
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();

        window->resize(1000, 720);
        pump();
        // Whatever is stored just after the resize, possibly nothing, is the mark to compare with:
        // it must be unchanged at 400 ms.
        const auto stored = settings.getBytes(key);
        machine().executor.advance(std::chrono::milliseconds(400));
        EXPECT_EQ(settings.getBytes(key), stored) << "stored before the frame held still";
        // The executor's clock is moved by hand, so no real time passes. 400 and 100 ms add up to
        // the half second after which the frame is stored.
        machine().executor.advance(std::chrono::milliseconds(100));
        const auto now = settings.getBytes(key);
        ASSERT_TRUE(now.has_value());
        // The view points into the bytes held by now, which stays in scope until the decoding is
        // done.
        const auto stored1000 = decodeStoredFrame(std::string_view(reinterpret_cast<const char*>(now->data()), now->size()));
        ASSERT_TRUE(stored1000.has_value());
        EXPECT_EQ(stored1000->size, QSize(1000, 720));
    }
}

namespace {

// The panel's buttons that open a window, with the window they bring forward and the one left behind.
struct PanelOpens {
    const char* button;
    bool opensOperator;
};

}  // namespace

// Each window already open behind the other: the panel closes, its window comes forward and keeps
// the activation also after an Escape.
TEST_F(AppShellTest, ThePanelsWindowButtonsBringTheirWindowForwardAndCloseThePanel) {
    startShellWithWindows(true);
    for (const PanelOpens row : {PanelOpens{"operator", true}, PanelOpens{"mixer", false}}) {
        SCOPED_TRACE(row.button);
        shell->showMixerWindow();
        QWidget* operatorWin = openOperatorWindow();
        ASSERT_NE(operatorWin, nullptr);
        QWidget* wanted = row.opensOperator ? operatorWin : static_cast<QWidget*>(mixer());
        QWidget* behind = row.opensOperator ? static_cast<QWidget*>(mixer()) : operatorWin;
        // The other window is put in front first, so the wanted one can only become active through
        // the button.
        activate(behind);
        ASSERT_EQ(QApplication::activeWindow(), behind);

        clickTray();
        QWidget* popup = shell->panelPopup();
        ASSERT_TRUE(popup->isVisible());
        // The popup holds the activation when it closes, and closing it could hand that back to
        // the window behind. The window the button asked for has to win.
        activate(popup);
        click(byName<QPushButton>(popup, QString::fromLatin1(row.button)));
        pump();
        EXPECT_FALSE(popup->isVisible()) << "the panel stays open";
        EXPECT_EQ(QApplication::activeWindow(), wanted);
        // Sent to the widget that has the focus, as a real key press is, or to the window itself
        // when nothing in it has the focus.
        key(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : wanted, Qt::Key_Escape);
        pump();
        EXPECT_EQ(QApplication::activeWindow(), wanted) << "an Escape hands the activation back";
    }
}
