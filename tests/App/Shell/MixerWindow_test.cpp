#include "AppShellTest.hpp"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>

#include <chrono>
#include <thread>

#include "Controller/ProcessingLifecycle.hpp"
#include "Views/DetailWindow/SettingsView.hpp"
#include "Views/MenuBarView/MenuBarView.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

class MixerWindowShellTest : public AppShellTest {
protected:
    MixerWindow* openWindow() {
        machine().addDevice("sim:desk");
        presetBuses({ControllerFixture::bus("Desk", "sim:desk")});
        startShell(false);
        MixerWindow* window = mixer();
        if (window != nullptr) activate(window);
        pump();
        return window;
    }
    // Mixer windows on screen.
    static int findTopLevel() {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QStringLiteral("mixer") && widget->isVisible()) ++count;
        return count;
    }
};

TEST_F(MixerWindowShellTest, FrameTitleAndMinimumSize) {
    MixerWindow* window = openWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), QStringLiteral("mixer"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Veltro DSP \u2014 Mixer"));
    EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(window->content()->isEnabled());
    window->resize(300, 200);
    pump();
    EXPECT_EQ(window->content()->size(), QSize(980, 680)) << "the content's minimum wins over the window's";
    EXPECT_EQ(window->width(), 980);
    window->resize(1280, 900);
    pump();
    capture(window, QStringLiteral("MixerWindow"));
}

TEST_F(MixerWindowShellTest, DspMenuHoldsItsActionsAndNoKeyTwice) {
    MixerWindow* window = openWindow();
    ASSERT_NE(window, nullptr);
    const QList<QAction*> menus = window->menuBar()->actions();
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("DSP"));
    const QList<QAction*> items = menus[0]->menu()->actions();
    // A separator (empty text) sets the window's own items apart.
    const std::pair<const char*, const char*> expected[] = {
        {"Panic (Mute All)", "Ctrl+M"},        {"Open web console", ""}, {"Toggle Processing", "Ctrl+."},
        {"Operator Window", "Ctrl+Shift+O"}, {"", ""},                 {"Close Window", "Ctrl+W"},
        {"Quit", "Ctrl+Q"}};
    ASSERT_EQ(items.size(), static_cast<int>(std::size(expected)));
    EXPECT_TRUE(items[4]->isSeparator());
    for (int i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->text(), QString::fromUtf8(expected[i].first));
        EXPECT_EQ(items[i]->shortcut(), QKeySequence(QString::fromUtf8(expected[i].second))) << i;
        if (!items[i]->shortcut().isEmpty()) {
            EXPECT_EQ(items[i]->shortcutContext(), Qt::WindowShortcut);
        }
    }
    for (QMenu* menu : window->findChildren<QMenu*>())
        for (QAction* action : menu->actions()) EXPECT_FALSE(action->text().contains(QStringLiteral("New")));
    EXPECT_TRUE(duplicateShortcuts(window).isEmpty()) << duplicateShortcuts(window).join(QStringLiteral(", ")).toStdString();
}

TEST_F(MixerWindowShellTest, KeysToggleProcessingAndPanicAndTheConsoleOpens) {
    MixerWindow* window = openWindow();
    ASSERT_NE(window, nullptr);
    int starts = 0;
    state().isProcessing().changed.connect([&](const bool& on) { starts += on ? 1 : 0; });

    shortcut(window, QKeySequence(QStringLiteral("Ctrl+.")));
    EXPECT_TRUE(state().isProcessing().get());
    EXPECT_EQ(starts, 1);
    shortcut(window, QKeySequence(QStringLiteral("Ctrl+.")));
    EXPECT_FALSE(state().isProcessing().get());
    EXPECT_EQ(ProcessingLifecycle(machine().settings).record().reason, "user");

    shortcut(window, QKeySequence(QStringLiteral("Ctrl+M")));
    EXPECT_TRUE(state().isPanicActive().get());

    window->webConsoleAction()->trigger();
    EXPECT_TRUE(urls.opened.empty()) << "the fixture's server has no port yet";
}

// The API on any free port (VELTRO_API_PORT=0) with the real listener: the DSP menu, the tray panel
// and the Settings page all give the port it bound.
TEST_F(MixerWindowShellTest, EveryConsoleAddressUsesTheBoundPort) {
    ControllerEnvironment env = viewEnvironment();
    env.makeControlServer = {};
    env.apiPort = 0;
    DspAppStateTestAccess::stopTick(machine().makeController(env));
    auto settings = std::make_unique<SettingsView>(state());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!state().isControlServerReady().get() && std::chrono::steady_clock::now() < deadline) {
        pump();
        std::this_thread::yield();
    }
    ASSERT_TRUE(state().isControlServerReady().get());
    const std::uint16_t bound = state().controlServerPort().get();
    ASSERT_NE(bound, 0);
    const std::string console = "http://127.0.0.1:" + std::to_string(bound) + "/console/";

    startShell(true);
    clickTray();
    ASSERT_NE(shell->panel(), nullptr);
    click(shell->panel()->webConsoleButton());
    shell->showMixerWindow();
    pump();
    mixer()->webConsoleAction()->trigger();
    EXPECT_EQ(urls.opened, (std::vector<std::string>{console, console}));
    EXPECT_EQ(settings->endpointLabel()->text().toStdString(), "http://localhost:" + std::to_string(bound));
    settings.reset();
    shell.reset();
    machine().state.reset();
}

TEST_F(MixerWindowShellTest, ShowRaisesTheOpenWindowAndReopensAfterClose) {
    MixerWindow* window = openWindow();
    ASSERT_NE(window, nullptr);
    window->showMinimized();
    pump();
    shell->showMixerWindow();
    pump();
    EXPECT_EQ(mixer(), window);
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(findTopLevel(), 1);

    window->close();
    pump();
    EXPECT_EQ(mixer(), nullptr) << "closing destroys it";
    shell->showMixerWindow();
    pump();
    ASSERT_NE(mixer(), nullptr);
    EXPECT_TRUE(mixer()->isVisible());
    EXPECT_EQ(findTopLevel(), 1);
}

}  // namespace
