#include "AppShellTest.hpp"

#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Launch/LaunchSequence.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Views/TrayPanel/MenuBarView.hpp"

using namespace veltro;
using namespace veltro::testing;

TEST(TraySymbol, FirstMatchStallThenProcessing) {
    struct Case {
        bool stalled, processing;
        const char* symbol;
    };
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
    ASSERT_EQ(tray->symbols, std::vector<std::string>{"waveform.circle"});

    presetProcessing(true);
    pump();
    EXPECT_EQ(tray->symbols.back(), "waveform.circle.fill");
    presetStalledBuses({ControllerFixture::bus("Desk", "sim:desk").id});
    pump();
    EXPECT_EQ(tray->symbols.back(), "exclamationmark.triangle.fill");
    presetStalledBuses({});
    pump();
    EXPECT_EQ(tray->symbols.back(), "waveform.circle.fill");
    EXPECT_EQ(shell->panelPopup(), nullptr) << "the panel was never opened";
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
    EXPECT_EQ(shell->panel()->window(), popup);
    EXPECT_TRUE(shell->panel()->isEnabled());
    capture(popup, QStringLiteral("TrayPanelPopup"));

    clickTray();
    EXPECT_FALSE(popup->isVisible());
    clickTray();
    EXPECT_EQ(shell->panelPopup(), popup) << "one panel, shown again";
    EXPECT_TRUE(popup->isVisible());
}

TEST_F(AppShellTest, PopupSitsBesideTheIconInsideTheScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    tray->geometry = QRect(area.right() - 10, area.top(), 22, 22);
    startShell(true);
    clickTray();
    const QRect frame = shell->panelPopup()->geometry();
    EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_EQ(frame.top(), tray->geometry.bottom() + 1);
    EXPECT_EQ(frame.right(), area.right());
}

TEST_F(AppShellTest, WithoutATrayTheMixerWindowOpensAndClosingItQuits) {
    startShell(false);
    EXPECT_FALSE(tray->shown);
    ASSERT_NE(mixer(), nullptr);
    EXPECT_TRUE(mixer()->isVisible());
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
}

// A launch from the menu (with launch feedback) opens the mixer window beside the tray icon; one
// at login stays in the tray.
TEST_F(AppShellTest, ALaunchForTheWindowOpensTheMixerBesideTheTray) {
    startShell(true, true);
    EXPECT_TRUE(tray->shown);
    ASSERT_NE(mixer(), nullptr);
    EXPECT_TRUE(mixer()->isVisible());
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed()) << "closing it leaves the tray";
}

TEST_F(AppShellTest, ReviewModeDisablesTheContentAndOpensTheMixerWindow) {
    machine().environmentVariables["VELTRO_OPERATOR_PREVIEW_DIR"] = "";
    machine().makeController();
    ASSERT_TRUE(state().launch().isReviewMode());
    startShell(true);
    ASSERT_NE(mixer(), nullptr);
    EXPECT_TRUE(mixer()->isVisible());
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
            EXPECT_EQ(panelBanner, nullptr);
            EXPECT_EQ(mixerBanner, nullptr);
            continue;
        }
        ASSERT_NE(panelBanner, nullptr);
        ASSERT_NE(mixerBanner, nullptr);
        EXPECT_TRUE(panelBanner->isVisibleTo(shell->panel()));
        EXPECT_TRUE(mixerBanner->isVisible());
        for (QWidget* banner : {panelBanner, mixerBanner}) {
            QStringList texts;
            for (QLabel* label : banner->findChildren<QLabel*>()) texts << label->text();
            EXPECT_TRUE(texts.contains(QStringLiteral("No PipeWire session: simulated devices"))) << texts.join('|').toStdString();
        }
        EXPECT_EQ(shell->panel()->sections()[2], traypanel::Section::NoAudioSessionBanner);
        mixer()->resize(1100, 720);
        pump();
        capture(mixer(), QStringLiteral("MixerWindowNoAudioSession"));
        clickTray();
        capture(shell->panel(), QStringLiteral("TrayPanelNoAudioSession"));
    }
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
    state().buses().updateBusVolume(state().buses().outputBusConfigs.get()[0].id, -6.0f);
    pump();
    ASSERT_TRUE(state().profiles().activeProfileModified.get());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* where;
        QRect icon;
        QPoint pointer;
    };
    const Case cases[] = {{"icon at the top", QRect(area.right() - 30, area.top(), 22, 22), {}},
                          {"icon at the bottom", QRect(area.right() - 30, area.bottom() - 21, 22, 22), {}},
                          {"at the pointer", QRect(), area.bottomRight() - QPoint(10, 10)}};
    startShell(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        tray->geometry = c.icon;
        QCursor::setPos(c.pointer);
        clickTray();
        QWidget* popup = shell->panelPopup();
        ASSERT_TRUE(popup != nullptr && popup->isVisible());
        const int closedHeight = popup->height();
        auto* picker = byName<QComboBox>(shell->panel(), QStringLiteral("profilePicker"));
        ASSERT_NE(picker, nullptr);
        const int other = picker->findData(QStringLiteral("Living Room"));
        ASSERT_GE(other, 0);
        picker->setCurrentIndex(other);
        Q_EMIT picker->activated(other);
        pump();
        QWidget* cancel = byName<QWidget>(shell->panel(), QStringLiteral("cancelLoad"));
        ASSERT_TRUE(cancel != nullptr && cancel->isVisible()) << "the question is asked";
        EXPECT_GT(popup->height(), closedHeight);
        EXPECT_TRUE(area.contains(popup->geometry()))
            << popup->x() << "," << popup->y() << " " << popup->width() << "x" << popup->height();
        click(cancel);
        clickTray();
        ASSERT_FALSE(popup->isVisible());
    }
}
