// Ending the program with a sheet and a confirmation open: neither may keep the loop running.
#include "AppShellTest.hpp"

#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <optional>

#include "App/ProgramEnd.hpp"
#include "Views/MixerPages/Mixer/ConsoleMixer.hpp"
#include "Views/Support/QtDialogService.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

int visibleWindows() {
    int count = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) count += window->isVisible() ? 1 : 0;
    return count;
}

// A sheet that refused Escape and the close button once cancelled the
// toolkit's quit. The ending of a signal and the user's "Quit" both leave the loop with it open;
// the sheet and a confirmation over it are dismissed as cancelled.
TEST_F(AppShellTest, EndingLeavesTheLoopWithTheBusSheetAndAConfirmationOpen) {
    machine().addDevice("sim:desk");
    presetBuses({ControllerFixture::bus("Desk", "sim:desk")});
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"ending signal", [] { endWithoutAsking(); }},
        {"Quit", [this] { shell->quitApplication(); }},
    };
    for (const auto& [way, end] : ways) {
        SCOPED_TRACE(way);
        startShell(false);
        MixerWindow* window = mixer();
        ASSERT_NE(window, nullptr);
        activate(window);
        QPointer<ConsoleStrip> strip = byName<ConsoleStrip>(window, "consoleStrip");
        ASSERT_NE(strip, nullptr);
        click(byName<QPushButton>(strip, "dspButton"));
        pump();
        const QPointer<Sheet> sheet = byName<Sheet>(strip, "busDetailSheet");
        ASSERT_TRUE(sheet);
        QtDialogService dialogs;
        std::optional<bool> confirmed;
        dialogs.confirm(sheet, {"Remove Desk?", "", "Remove", "Cancel", {}}, [&](bool yes) { confirmed = yes; });
        pump();
        ASSERT_EQ(visibleWindows(), 3);

        QTimer::singleShot(0, end);
        // Only a loop that stays is ended here, as failed.
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        stuck.start(10000);
        EXPECT_EQ(QApplication::exec(), 0);
        pump();
        EXPECT_TRUE(sheet.isNull());
        EXPECT_TRUE(strip.isNull() || byName<Sheet>(strip, "busDetailSheet") == nullptr);
        EXPECT_EQ(confirmed, std::optional<bool>(false)) << "cancelled, never confirmed";
        EXPECT_EQ(visibleWindows(), 0);
        shell.reset();
    }
}

}  // namespace
