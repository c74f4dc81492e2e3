// What processing stops and starts leave behind in the windows: nothing. Each state's icon is drawn
// once and reused (Qt keeps one pixmap-cache entry per new pixmap an icon is painted from), and the
// windows' objects and the controller's subscriptions stay as many however often it cycles.
#include "AppShellTest.hpp"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "App/AppIcon.hpp"
#include "App/OperatorWindowHost.hpp"
#include "App/TrayHost.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Views/RoomWizard/RoomWizardMeasureStep.hpp"
#include "Views/Support/DrawnIcon.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "support/SourceTree.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// Every icon the views make anew when a state changes, by the file that makes it.
struct RemadeIcon {
    const char* file;
    const char* what;
    std::function<QIcon()> make;
};

std::vector<RemadeIcon> remadeIcons() {
    return {
        {"src/App/TrayHost.cpp", "tray while processing", [] { return trayIcon(traySymbolName(false, true)); }},
        {"src/App/TrayHost.cpp", "tray with a stalled bus", [] { return trayIcon(traySymbolName(true, true)); }},
        {"src/App/TrayHost.cpp", "tray idle", [] { return trayIcon(traySymbolName(false, false)); }},
        {"src/App/AppIcon.cpp", "the application's icon", [] { return appicon::icon(); }},
        {"src/Views/RoomWizard/RoomWizardMeasureStep.cpp", "measuring indicator, first frame",
         [] { return MeasureRunButton::busyIcon(0, QColor(40, 140, 255)); }},
        {"src/Views/RoomWizard/RoomWizardMeasureStep.cpp", "measuring indicator, last frame",
         [] { return MeasureRunButton::busyIcon(7, QColor(40, 140, 255)); }},
        {"src/Views/Widgets/Kit/SymbolIcon.cpp", "a symbol",
         [] { return SymbolIcon(QStringLiteral("stop.fill"), Qt::red, 16).icon(); }},
        {"src/Views/Support/DrawnIcon.cpp", "a drawn icon",
         [] {
             return DrawnIcon::make(QStringLiteral("test-square"), [](QSize pixels, QIcon::Mode) {
                 QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
                 image.fill(Qt::darkGreen);
                 return image;
             });
         }},
    };
}

// The icon painted as a widget paints it, at `side` logical pixels.
QImage paintedIcon(const QIcon& icon, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, QRect(0, 0, side, side));
    painter.end();
    return image;
}

TEST(StopStartIcons, AnIconMadeAgainForAStateReusesItsRender) {
    for (const RemadeIcon& row : remadeIcons()) {
        SCOPED_TRACE(row.what);
        for (int side : {16, 22, 48}) {
            const QPixmap first = row.make().pixmap(side, side);
            const QPixmap again = row.make().pixmap(side, side);
            ASSERT_FALSE(first.isNull());
            EXPECT_EQ(first.size(), QSize(side, side));
            // The same render: Qt's cache holds one entry for the state, not one per making.
            EXPECT_EQ(first.cacheKey(), again.cacheKey()) << "at " << side;
            const QImage painted = paintedIcon(row.make(), side);
            EXPECT_EQ(painted, paintedIcon(row.make(), side)) << "at " << side;
            QImage blank(painted.size(), painted.format());
            blank.fill(Qt::transparent);
            EXPECT_NE(painted, blank) << "nothing painted at " << side;
        }
    }
}

TEST(StopStartIcons, TheStatesDrawApart) {
    const auto at22 = [](const QIcon& icon) { return paintedIcon(icon, 22); };
    EXPECT_NE(at22(trayIcon(traySymbolName(false, true))), at22(trayIcon(traySymbolName(true, true))));
    EXPECT_NE(at22(trayIcon(traySymbolName(false, true))), at22(trayIcon(traySymbolName(false, false))));
    EXPECT_NE(at22(MeasureRunButton::busyIcon(0, Qt::black)), at22(MeasureRunButton::busyIcon(1, Qt::black)));
    EXPECT_EQ(at22(MeasureRunButton::busyIcon(1, Qt::black)), at22(MeasureRunButton::busyIcon(9, Qt::black)));
}

// An icon built from a pixmap (a constructor with an argument, addPixmap, addFile) outside the drawn
// maker would be a new cache entry each time it is made: every file that builds one has its row.
TEST(StopStartIcons, EveryFileThatBuildsAnIconHasItsRow) {
    const std::set<std::string> allowed = {"src/Views/Support/DrawnIcon.cpp"};  // the one maker
    std::set<std::string> listed;
    for (const RemadeIcon& row : remadeIcons()) listed.insert(row.file);
    // A temporary with arguments, a variable made from one value, or a pixmap or file added.
    const QRegularExpression builds(QStringLiteral(
        R"(\bQIcon\s*[({]\s*[^)}\s]|\bQIcon\s+\w+\s*[({]\s*[A-Za-z_][\w:.]*\s*[)}]|\.addPixmap\s*\(|\.addFile\s*\()"));
    const int scanned = test::forEachSourceFile([&](const std::string& relative, const std::string& text) {
        if (!builds.match(QString::fromStdString(text)).hasMatch()) return;
        EXPECT_TRUE(allowed.contains(relative) || listed.contains(relative))
            << relative << " builds an icon: make it with DrawnIcon and give it a row in remadeIcons()";
    });
    EXPECT_GT(scanned, 300) << "the source tree was not found";
}

class StopStartCyclesTest : public AppShellTest {
protected:
    // The windows' objects, by class.
    std::map<std::string, int> windowObjects() {
        std::map<std::string, int> count;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            ++count[window->metaObject()->className()];
            for (const QObject* child : window->findChildren<QObject*>()) ++count[child->metaObject()->className()];
        }
        return count;
    }
    // The subscriptions to what a start and a stop change.
    std::size_t subscriptions() {
        return state().status().isProcessing.changed.size() + state().stalls().stalledBuses.changed.size() +
               state().buses().outputBusConfigs.changed.size() + state().buses().waitingBuses.changed.size() +
               state().meters().consoleSampleRate.changed.size();
    }
    void cycle(int times) {
        for (int i = 0; i < times; ++i) {
            state().processing().startProcessing();
            advance(std::chrono::milliseconds(120));
            ASSERT_TRUE(state().status().isProcessing.get());
            state().processing().stopProcessing(true);
            advance(std::chrono::milliseconds(120));
            ASSERT_FALSE(state().status().isProcessing.get());
        }
    }
};

TEST_F(StopStartCyclesTest, EveryWindowOpenKeepsNothingPerCycle) {
    machine().addDevice("sim:left");
    machine().addDevice("sim:right");
    presetBuses({ControllerFixture::bus("Living Room", "sim:left"), ControllerFixture::bus("Bandstand", "sim:right")});
    startShellWithWindows(true);
    ASSERT_NO_FATAL_FAILURE(openEveryWindow());

    cycle(3);  // what the first start builds once
    const auto objects = windowObjects();
    const std::size_t slots = subscriptions();
    const std::size_t symbols = tray->symbols.size();
    cycle(20);
    // No more of any kind (an animation that ran at the first start may have ended).
    for (const auto& [kind, count] : windowObjects()) {
        const auto before = objects.find(kind);
        EXPECT_LE(count, before == objects.end() ? 0 : before->second) << kind;
    }
    EXPECT_EQ(subscriptions(), slots);
    EXPECT_EQ(tray->symbols.size(), symbols + 40) << "one symbol per start and per stop";
}

}  // namespace
