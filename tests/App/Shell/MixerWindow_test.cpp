#include "AppShellTest.hpp"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "Controller/ProcessingLifecycle.hpp"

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
    EXPECT_EQ(urls.opened, std::vector<std::string>{"http://127.0.0.1:19877/console/"});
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
