/*
 * Starts processing with one bus playing, makes the next device start fail, adds a second bus on
 * that device, and then compares what the windows show of the two. Each window is reduced by a
 * widget walk to one record per bus id, so sidebar rows, tray rows and mixer badges are judged by
 * the same code. The order matters: the fault goes in after the first start and comes out before
 * the second one, so the same late bus is seen first waiting and then playing. The names of the
 * windows that showed a dot or a word are gathered along the way and checked at the end, because a
 * window without the late bus is passed over silently.
 */
#include "EveryWindowTest.hpp"

#include <QWidget>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Views/MixerPages/Common/ConsoleLockBadge.hpp"
#include "Views/TrayPanel/OutputBusRow.hpp"
#include "Views/TrayPanel/TrayPanelView.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Widgets/LiveViews/BusSidebar.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// A bus added while processing runs whose device refuses to start waits for the next start: every
// view that shows a bus's status shows it waiting (an orange dot saying so, the mixer's "WAITING"),
// never as a playing bus, while a playing bus keeps its green dot.
class WaitingBusTest : public EveryWindowTest {
protected:
    // What the window shows of one bus: each dot's colour and each status word.
    struct Shown {
        // Sets, so a bus drawn twice in one window with the same colour counts once, while two
        // differing colours leave two entries and fail a comparison with a single-entry set.
        std::set<ColorRole> dots;
        std::set<std::string> words;
        std::set<QString> dotTexts;
    };
    // Walks all descendant widgets and files what it finds under the bus id the widget reports.
    // Rows yield a dot, badges yield a word; a bus gets an entry only once one of these was found,
    // so a missing key means the window shows no status for it.
    static std::map<Uuid, Shown> shownIn(QWidget* window) {
        std::map<Uuid, Shown> shown;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            // Visibility is taken relative to the window, so rows on a hidden page are left out
            // even though they exist as children.
            if (!w->isVisibleTo(window)) continue;
            const RoleDot* dot = nullptr;
            std::optional<Uuid> id;
            if (auto* row = dynamic_cast<BusSidebarRow*>(w)) {
                id = row->busId();
                dot = dynamic_cast<const RoleDot*>(row->findChild<QWidget*>(QStringLiteral("statusDot")));
            } else if (auto* trayRow = dynamic_cast<OutputBusRow*>(w)) {
                id = trayRow->config().id;
                dot = dynamic_cast<const RoleDot*>(trayRow->findChild<QWidget*>(QStringLiteral("enabledDot")));
            } else if (auto* badge = dynamic_cast<ConsoleLockBadge*>(w)) {
                // A badge has no dot, so it records its word here and leaves `id` empty, which
                // makes the check below move on to the next widget.
                shown[badge->busId()].words.insert(std::string(badge->shown().word));
            }
            if (!id || dot == nullptr) continue;
            shown[*id].dots.insert(dot->role());
            // The text goes in even when it is empty, so a dot without a description gives a set
            // holding one empty string, not an empty set.
            shown[*id].dotTexts.insert(dot->accessibleDescription());
        }
        return shown;
    }
};

TEST_F(WaitingBusTest, EveryViewShowsABusThatCouldNotJoinAsWaiting) {
    machine().addDevice("sim:late");
    state().processing().startProcessing();
    pump();
    ASSERT_TRUE(state().status().isProcessing.get());
    // Injected only now, with the first bus already running, so that the refusal meets the late
    // bus alone.
    machine().hardware.injectFault(SimulatedFault::StartDevice, audiostatus::kIO);
    const std::optional<Uuid> late = state().buses().addBusByDeviceUID("sim:late");
    // The add itself must succeed although the device will not start: the bus is kept and has an
    // id.
    ASSERT_TRUE(late.has_value());
    // The mixer's status words follow on their 0.5 s grid.
    advance(std::chrono::milliseconds(600));
    ASSERT_EQ(state().buses().waitingBuses.get(), std::set<Uuid>{*late});
    const Uuid playing = state().buses().outputBusConfigs.get().front().id;
    // The router holding a bus for the first configuration is what lets it stand as the playing
    // counterpart in the comparisons below.
    ASSERT_NE(state().router().bus(playing), nullptr);

    const QString waitingText = QStringLiteral("Waiting for the next start of processing");
    std::set<QString> showingDots, showingWords;
    visitEveryWindow([&](const Visited& visited) {
        const std::map<Uuid, Shown> shown = shownIn(visited.window);
        const auto waiting = shown.find(*late);
        if (waiting == shown.end()) return;
        SCOPED_TRACE(visited.where.toStdString());
        // A picture is kept for three of the places; the copy of the name is needed because
        // `replace` edits in place, giving for example "WaitingBus-tray-panel".
        if (visited.where == QStringLiteral("tray panel") || visited.where == QStringLiteral("Operator tab Routing") ||
            visited.where == QStringLiteral("mixer Mixer"))
            capture(visited.window, QStringLiteral("WaitingBus-") + QString(visited.where).replace(QLatin1Char(' '), QLatin1Char('-')));
        const Shown& bus = waiting->second;
        if (!bus.dots.empty()) {
            showingDots.insert(visited.where);
            EXPECT_EQ(bus.dots, std::set<ColorRole>{ColorRole::Orange});
            EXPECT_EQ(bus.dotTexts, std::set<QString>{waitingText});
            const auto other = shown.find(playing);
            // A failed assertion here leaves only the visitor lambda, so the remaining windows are
            // still visited.
            ASSERT_NE(other, shown.end());
            EXPECT_EQ(other->second.dots, std::set<ColorRole>{ColorRole::Green});
            EXPECT_EQ(other->second.dotTexts, std::set<QString>{QString()});
        }
        if (!bus.words.empty()) {
            showingWords.insert(visited.where);
            EXPECT_EQ(bus.words, std::set<std::string>{"WAITING"});
        }
    });
    // The views that show a bus's status, each seen.
    for (const char* where : {"tray panel", "mixer EQ", "Operator tab Routing"})
        EXPECT_TRUE(showingDots.contains(QString::fromLatin1(where))) << where;
    for (const char* where : {"mixer Mixer", "mixer Timing"})
        EXPECT_TRUE(showingWords.contains(QString::fromLatin1(where))) << where;

    // The next start plays it, and the views say so.
    state().processing().stopProcessing(true);
    // The fault must go before the start below, or the late device could be refused again.
    machine().hardware.clearFaults();
    state().processing().startProcessing();
    pump();
    EXPECT_EQ(state().buses().waitingBuses.get(), std::set<Uuid>{});
    clickTray();
    const std::map<Uuid, Shown> tray = shownIn(shell->panelPopup());
    // Checked first because `at` throws on a missing key.
    ASSERT_TRUE(tray.contains(*late));
    EXPECT_EQ(tray.at(*late).dots, std::set<ColorRole>{ColorRole::Green});
}

}  // namespace
