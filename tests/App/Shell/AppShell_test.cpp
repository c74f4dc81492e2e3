#include "AppShellTest.hpp"

#include <QGuiApplication>
#include <QScreen>

#include "Views/MenuBarView/MenuBarView.hpp"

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

TEST_F(AppShellTest, ReviewModeDisablesTheContentAndOpensTheMixerWindow) {
    machine().environmentVariables["VELTRO_OPERATOR_PREVIEW_DIR"] = "";
    machine().makeController();
    ASSERT_TRUE(state().isReviewMode());
    startShell(true);
    ASSERT_NE(mixer(), nullptr);
    EXPECT_TRUE(mixer()->isVisible());
    EXPECT_FALSE(mixer()->content()->isEnabled());
    clickTray();
    ASSERT_NE(shell->panel(), nullptr);
    EXPECT_FALSE(shell->panel()->isEnabled());
}
