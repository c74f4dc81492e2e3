/*
 * Drives the mixer window through a whole test shell and checks its layout, smallest size, DSP
 * menu and keys, web console address, stored frame and label spacing. All but two tests start from
 * openWindow(), which adds a device and a bus before the shell starts; the port test and the label
 * test need another controller or more buses and do that setup themselves. A test then acts on the
 * window, calls pump() so that queued Qt events take effect, and compares widgets, controller
 * state or the URLs recorded in urls.opened. Closing destroys the window, so after a close it has
 * to be fetched again with mixer().
 */
#include "AppShellTest.hpp"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>

#include <chrono>
#include <thread>

#include "App/WindowFrame.hpp"
#include "Controller/Api/NowPlayingFollower.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerSettings.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/ProcessingLifecycle.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Controller/VolumeMonitor.hpp"
#include "Views/Settings/SettingsView.hpp"
#include "Views/TrayPanel/TrayPanelView.hpp"
#include "Views/MixerPages/Mixer/ConsoleMixer.hpp"
#include "Views/MixerPages/Common/ConsoleResponse.hpp"
#include "Views/Widgets/LiveViews/ConsoleSpectrum.hpp"
#include "Views/Widgets/LiveViews/Core/ConsoleSpectrumPlan.hpp"
#include "Views/Widgets/Kit/Core/EQGrid.hpp"
#include "Views/Widgets/Kit/EQPlotPainter.hpp"
#include "Views/Support/TextScaleChange.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Models/FontScale.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// The fixture for these tests: one way to reach an open, active window, and a count that shows
// whether a second one appeared.
class MixerWindowShellTest : public AppShellTest {
protected:
    // The device and the bus come before startShell, so the window is first built with the bus in
    // place. The result may be null when no window opened, so callers assert on it before use.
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
        // A window is counted only while visible, so one that is closed but not yet deleted does
        // not count, nor do other top-level widgets such as the tray panel.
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
    // Qt clamps a resize to the minimum size, so asking for far less than the minimum must end
    // exactly at it.
    window->resize(300, 200);
    pump();
    EXPECT_EQ(window->size(), window->minimumSize()) << "the window's minimum wins";
    // The minimum is not one constant: it has to be the one minimumOn gives for the screen the
    // window stands on.
    EXPECT_EQ(window->minimumSize(), window->minimumOn(window->screen()->availableGeometry().size()));
    window->resize(1280, 900);
    pump();
    // The picture: the toolbar on top, the mixer page under the picker, the status bar at the bottom
    // saying one bus, all across the window's width.
    QWidget* content = window->content();
    QWidget* toolbar = byName(content, "toolbar");
    QWidget* page = byName(content, "consolePage");
    QWidget* status = byName(content, "statusBar");
    ASSERT_NE(toolbar, nullptr);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(toolbar->mapTo(content, QPoint(0, 0)), QPoint(0, 0));
    EXPECT_EQ(toolbar->width(), content->width());
    EXPECT_EQ(page->property("consolePage").toString(), QStringLiteral("Mixer"));
    // Greater, not equal: the page starts below the toolbar with something between them, where the
    // picker sits.
    EXPECT_GT(page->mapTo(content, QPoint(0, 0)).y(), toolbar->height());
    // The mapped point is one row below the status bar's last row, so it equals the content's
    // height only when the bar ends flush with the bottom edge.
    EXPECT_EQ(status->mapTo(content, QPoint(0, status->height())).y(), content->height());
    EXPECT_EQ(status->width(), content->width());
    EXPECT_EQ(byName<QLabel>(status, "busCount")->text(), QStringLiteral("1 bus"));
    capture(window, QStringLiteral("MixerWindow"));
}

// Where the screen has room the content keeps its 980 x 680 under the menu bar; on a smaller one
// (1600 x 1000 at 2x is 800 x 500) the window fits it, at every text size, and the page scrolls.
TEST_F(MixerWindowShellTest, TheMinimumFitsTheScreenAndThePageScrollsInWhatIsLeft) {
    // A failed ASSERT returns from the test at once; the destructor still runs then and puts the
    // text size back, so that later tests don't measure with large text.
    struct NormalAgain {
        ~NormalAgain() { TextScaleChange::apply(FontScale::normal); }
    } normalAgain;
    MixerWindow* window = openWindow();
    ASSERT_NE(window, nullptr);
    // What an 800 x 500 screen leaves for the window itself: the whole allowance comes off the
    // height, half of it off the width.
    const QSize room = QSize(800, 500) - QSize(kFrameAllowance / 2, kFrameAllowance);
    for (const FontScale scale : kAllFontScales) {
        SCOPED_TRACE(rawValue(scale));
        TextScaleChange::apply(scale);
        pump();
        // Read again at each text size, because the menu bar's height follows its font and is
        // added on top of the content's fixed 680.
        const int menu = window->menuBar()->sizeHint().height();
        EXPECT_EQ(window->minimumOn({1600, 1000}), QSize(980, 680 + menu));
        EXPECT_EQ(window->minimumOn({2560, 1600}), QSize(980, 680 + menu));
        // Here 980 x 680 cannot fit, so only upper bounds are checked: the window has to stay
        // within what the frame leaves of the screen.
        const QSize small = window->minimumOn({800, 500});
        EXPECT_LE(small.width(), room.width());
        EXPECT_LE(small.height(), room.height());

        // The minimum is lowered first. The test's own screen may have given the window a larger
        // one, and the resize below would be clamped to that.
        window->setMinimumSize(small);
        window->resize(small);
        pump();
        auto* pageScroll = byName<QScrollArea>(window, "consoleContent");
        ASSERT_NE(pageScroll, nullptr);
        QWidget* page = byName(window, "consolePage");
        ASSERT_NE(page, nullptr);
        // The page must not be squeezed to the small window. It keeps at least its minimum height,
        // and the scroll area around it shows a part.
        EXPECT_GE(page->height(), page->minimumSizeHint().height()) << "the page keeps what it needs and scrolls";
        EXPECT_LE(pageScroll->geometry().bottom(), window->content()->height());
        EXPECT_TRUE(byName(window, "statusBar")->isVisible());
        capture(window, QStringLiteral("MixerWindow-minimum-800x500-") + QString::fromLatin1(rawValue(scale)));
    }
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
    // Stops the test on a different count, since the checks below index both lists by position,
    // including the separator at index 4.
    ASSERT_EQ(items.size(), static_cast<int>(std::size(expected)));
    EXPECT_TRUE(items[4]->isSeparator());
    for (int i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->text(), QString::fromUtf8(expected[i].first));
        EXPECT_EQ(items[i]->shortcut(), QKeySequence(QString::fromUtf8(expected[i].second))) << i;
        if (!items[i]->shortcut().isEmpty()) {
            // A window shortcut fires only while its own window is active, so these keys don't act
            // from the program's other windows.
            EXPECT_EQ(items[i]->shortcutContext(), Qt::WindowShortcut);
        }
    }
    // findChildren searches the whole tree below the window, so submenus and context menus owned
    // by its widgets are covered too, not just the DSP menu.
    for (QMenu* menu : window->findChildren<QMenu*>())
        for (QAction* action : menu->actions()) EXPECT_FALSE(action->text().contains(QStringLiteral("New")));
    EXPECT_TRUE(duplicateShortcuts(window).isEmpty()) << duplicateShortcuts(window).join(QStringLiteral(", ")).toStdString();
}

TEST_F(MixerWindowShellTest, KeysToggleProcessingAndPanicAndTheConsoleOpens) {
    MixerWindow* window = openWindow();
    ASSERT_NE(window, nullptr);
    int starts = 0;
    // Only changes to true are counted, so the stop by the second key press would not raise the
    // number.
    auto connection = state().status().isProcessing.changed.connect([&](const bool& on) { starts += on ? 1 : 0; });

    shortcut(window, QKeySequence(QStringLiteral("Ctrl+.")));
    EXPECT_TRUE(state().status().isProcessing.get());
    EXPECT_EQ(starts, 1);
    shortcut(window, QKeySequence(QStringLiteral("Ctrl+.")));
    EXPECT_FALSE(state().status().isProcessing.get());
    // A new ProcessingLifecycle over the same settings reads the record, so the reason for the
    // stop must have been stored there and not just held by the running controller.
    EXPECT_EQ(ProcessingLifecycle(machine().settings).record().reason, "user");

    shortcut(window, QKeySequence(QStringLiteral("Ctrl+M")));
    EXPECT_TRUE(state().master().isPanicActive.get());

    window->webConsoleAction()->trigger();
    EXPECT_TRUE(urls.opened.empty()) << "the fixture's server has no port yet";
}

// The API on any free port (VELTRO_API_PORT=0) with the real listener: the DSP menu, the tray panel
// and the Settings page all give the port it bound.
TEST_F(MixerWindowShellTest, EveryConsoleAddressUsesTheBoundPort) {
    ControllerEnvironment env = viewEnvironment();
    // Clears the fixture's server factory so that the controller uses the real listener; port 0
    // then asks the system for any free port, which is known only once it is bound.
    env.makeControlServer = {};
    env.apiPort = 0;
    // The controller has to exist before the settings view below, which is built from its parts,
    // and before the shell starts.
    DspAppStateTestAccess::stopTick(machine().makeController(env));
    // Built before the wait for the server, so its address label has to be right even when the
    // port becomes known only afterwards.
    auto settings = std::make_unique<SettingsView>(SettingsView::Faces{
        {state().status(), state().buses(), state().master(), state().volumeMonitor(), state().profiles(),
         state().settings()},
        state().processing(),
        state().nowPlayingFollower().nowPlaying,
        DspAppState::sharedUpdateChecker()});
    // The listener comes up in its own time. Each turn pumps events, so that its news can reach
    // the state, and yields the processor; the deadline turns a server that never starts into a
    // failed assertion instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!state().status().controlServerReady.get() && std::chrono::steady_clock::now() < deadline) {
        pump();
        std::this_thread::yield();
    }
    ASSERT_TRUE(state().status().controlServerReady.get());
    const std::uint16_t bound = state().status().controlServerPort.get();
    ASSERT_NE(bound, 0);
    const std::string console = "http://127.0.0.1:" + std::to_string(bound) + "/console/";

    startShell(true);
    clickTray();
    ASSERT_NE(shell->panel(), nullptr);
    click(byName<QPushButton>(shell->panel(), "openWebConsole"));
    shell->showMixerWindow();
    pump();
    mixer()->webConsoleAction()->trigger();
    // Two equal entries: the first from the tray panel's button, the second from the menu action.
    // Either one building the address from a configured port of 0 would differ.
    EXPECT_EQ(urls.opened, (std::vector<std::string>{console, console}));
    EXPECT_EQ(byName<QLabel>(settings.get(), "apiEndpoint")->text().toStdString(), "http://127.0.0.1:" + std::to_string(bound));
    // The order matters: the settings view and the shell's windows use parts of the controller's
    // state, so they go first and the state last. The other way round they would be left with
    // dangling references.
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
    // The same pointer as before: showing a minimized window restores it and does not build
    // another.
    EXPECT_EQ(mixer(), window);
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(findTopLevel(), 1);

    window->close();
    pump();
    // WA_DeleteOnClose deletes the window through the event loop, so this holds only after the
    // pump. From here on `window` dangles and must not be used.
    EXPECT_EQ(mixer(), nullptr) << "closing destroys it";
    shell->showMixerWindow();
    pump();
    ASSERT_NE(mixer(), nullptr);
    EXPECT_TRUE(mixer()->isVisible());
    EXPECT_EQ(findTopLevel(), 1);
}

// The window opens where the user left it; the first time, at the default size where the screen
// has room, else within the screen, never below the minimum.
TEST_F(MixerWindowShellTest, OpensAtTheDefaultSizeAndComesBackWhereTheUserLeftIt) {
    // Each dimension is the wanted one cut to the screen, then raised to the minimum. On 1200 x
    // 800 both are cut to the screen; on 800 x 600 the cut gives 800 x 600, which the minimum
    // raises to 980 x 701, larger than the screen.
    const QSize minimum(980, 701), wanted(1280, 900);
    const struct Case {
        QSize available, expected;
    } screens[] = {
        {{1600, 1000}, {1280, 900}},
        {{1280, 900}, {1280, 900}},
        {{1200, 800}, {1200, 800}},
        {{800, 600}, {980, 701}},
    };
    for (const Case& c : screens)
        EXPECT_EQ(MixerWindow::openingSize(wanted, minimum, c.available), c.expected) << c.available.width();

    MixerWindow* window = openWindow();
    ASSERT_NE(window, nullptr);
    // Opening alone must store nothing, or the check after the close would prove nothing about the
    // user's own size being saved.
    EXPECT_FALSE(ViewServices::current().settings->contains(MixerWindow::kFrameKey));
    window->resize(1100, 760);
    pump();
    window->close();
    pump();
    EXPECT_TRUE(ViewServices::current().settings->contains(MixerWindow::kFrameKey));
    shell->showMixerWindow();
    pump();
    ASSERT_NE(mixer(), nullptr);
    EXPECT_EQ(mixer()->size(), QSize(1100, 760));
}

// A window comes back exactly where it was, start after start: the frame's origin is read as pos()
// and written with move(), the same coordinates both ways. Frames at 1x and at 2x are kept apart.
// Also a frame against the screen's edges, where a fit that guessed a title bar before the window
// was shown moved it at the first restart.
TEST_F(MixerWindowShellTest, TheFrameComesBackExactlyAndEachScaleKeepsItsOwn) {
    MixerWindow* window = openWindow();
    ASSERT_NE(window, nullptr);
    const QRect area = window->screen()->availableGeometry();
    const QSize size(1010, 720);
    window->resize(size);
    pump();
    // The outer frame, the window system's decoration included, in the corner.
    const QSize outer = window->frameGeometry().size();
    // Without this room the corner places below would put part of the frame off the screen, and a
    // window system may move such a window.
    ASSERT_TRUE(area.width() >= outer.width() && area.height() >= outer.height());
    // bottomRight() is the last pixel inside the area, hence the minus one. With an area 1600 wide
    // from 0 and an outer width of 1010, x is 1599 - 1009 = 590, and the frame covers 590 to 1599.
    const QPoint places[] = {{161, 90}, area.bottomRight() - QPoint(outer.width() - 1, outer.height() - 1), area.topLeft()};
    for (const QPoint place : places) {
        mixer()->resize(size);
        mixer()->move(place);
        pump();
        // Three rounds, because an error of a few pixels in saving or restoring would add up with
        // every start. Each round goes through mixer(), as the close has destroyed the window
        // before it.
        for (int cycle = 0; cycle < 3; ++cycle) {
            SCOPED_TRACE(::testing::Message() << place.x() << "," << place.y() << " start " << cycle);
            mixer()->close();
            pump();
            shell->showMixerWindow();
            pump();
            ASSERT_NE(mixer(), nullptr);
            EXPECT_EQ(mixer()->pos(), place);
            EXPECT_EQ(mixer()->size(), size);
        }
    }

    // The second frame has a negative origin, as on a screen to the left of the main one, and the
    // flag set, so both signs and both flag values survive the round trip.
    const StoredFrame cases[] = {{{161, 90}, {1010, 720}, false}, {{-1920, -4}, {980, 680}, true}};
    for (const StoredFrame& frame : cases) EXPECT_EQ(decodeStoredFrame(encodeStoredFrame(frame)), frame);
    // Decoding is strict: too few numbers, a zero in the size, a flag other than 0 or 1, a
    // trailing space and text that doesn't begin with the format's word each give no frame, not a
    // half-read one.
    for (const char* text : {"", "frame1 1 2 3", "frame1 1 2 0 4 0", "frame1 1 2 3 4 2", "frame1 1 2 3 4 0 ", "\x01\xd9\xd0\xcb"})
        EXPECT_FALSE(decodeStoredFrame(text).has_value()) << text;
    EXPECT_EQ(frameKeyAtScale(MixerWindow::kFrameKey, 1.0), MixerWindow::kFrameKey);
    EXPECT_NE(frameKeyAtScale(MixerWindow::kFrameKey, 2.0), MixerWindow::kFrameKey);
    EXPECT_NE(frameKeyAtScale(MixerWindow::kFrameKey, 2.0), frameKeyAtScale(MixerWindow::kFrameKey, 1.5));
}

// Beside the master strip the row shows the page's own background, not a slab of the window colour.
TEST_F(MixerWindowShellTest, TheStripRowShowsThePageBackground) {
    MixerWindow* window = openWindow();
    ASSERT_NE(window, nullptr);
    window->resize(MixerWindow::kDefaultWidth, MixerWindow::kDefaultHeight);
    pump();
    auto* page = byName<ConsoleMixer>(window, "consolePage");
    ASSERT_NE(page, nullptr);
    QWidget* row = byName(page, "stripRow");
    QWidget* masterStrip = byName<ConsoleMaster>(page, "consoleMaster");
    const QRect master(masterStrip->mapTo(row, QPoint(0, 0)), masterStrip->size());
    // The last column of the row that the scroll area shows, assuming it is not scrolled sideways.
    // The row itself may be wider, and a point beyond the viewport would not be in the picture.
    const int visibleRight = byName<QScrollArea>(page, "stripScroll")->viewport()->width() - 1;
    ASSERT_GT(visibleRight - master.right(), 8) << "room beside the master";
    const QImage image = window->grab().toImage();
    // Halfway between the master's right edge and the visible end: with edges at 400 and 800 it is
    // x = 600. The second point lies in the page's left inset, where nothing but the page's
    // background is drawn.
    const QPoint beside = row->mapTo(window, QPoint((master.right() + visibleRight) / 2, master.center().y()));
    const QPoint inset = page->mapTo(window, QPoint(ConsoleMixer::kInset / 2, master.center().y()));
    // grab() gives device pixels while the points are in logical ones, so both are scaled: at a
    // ratio of 2, (300, 200) is read at (600, 400).
    EXPECT_EQ(image.pixelColor(beside * image.devicePixelRatio()), image.pixelColor(inset * image.devicePixelRatio()));
}

// At the smallest and the default size, the spectrum's legend entries, its scales and the crossover
// plot's labels each stand clear of one another, and the master keeps its whole name.
TEST_F(MixerWindowShellTest, LabelsStayApartAtTheMinimumAndDefaultSizes) {
    machine().addDevice("sim:desk");
    presetBuses({ControllerFixture::bus("Left mains with a long name", "sim:desk"),
                 ControllerFixture::bus("Right mains with a long name", "sim:desk"),
                 ControllerFixture::bus("Subwoofer under the desk", "sim:desk")});
    startShell(false);
    MixerWindow* window = mixer();
    ASSERT_NE(window, nullptr);
    // Compares each pair once and returns the names of those that clash, so a failure says which
    // labels they are. Boxes that share just an edge don't count as intersecting.
    const auto overlapping = [](const std::vector<std::pair<QString, QRectF>>& boxes) {
        QStringList out;
        for (std::size_t i = 0; i < boxes.size(); ++i)
            for (std::size_t j = i + 1; j < boxes.size(); ++j)
                if (boxes[i].second.intersects(boxes[j].second)) out << boxes[i].first + QStringLiteral("/") + boxes[j].first;
        return out.join(QStringLiteral(", ")).toStdString();
    };
    // The scale and grid labels are painted, not widgets, so their boxes are rebuilt from the
    // planned centres and these fonts. The fonts must match the ones used for drawing, or the
    // measured widths mean nothing.
    QFont scaleFont = ViewTheme::font(TextStyle::Caption2, FontWeight::Regular, true);
    scaleFont.setPixelSize(ConsoleSpectrumPlan::kScalePixelSize);
    const QFontMetricsF scaleMetrics(scaleFont);
    QFont gridFonts[2] = {ViewTheme::font(TextStyle::Caption, FontWeight::Medium, false),
                          ViewTheme::font(TextStyle::Caption, FontWeight::Medium, true)};
    for (QFont& font : gridFonts) font.setPixelSize(EQGrid::kLabelPixelSize);

    // The list is built before the first turn, so the minimum size is taken once and the resizes
    // inside the loop don't change it.
    for (const QSize size : {window->minimumSize(), QSize(MixerWindow::kDefaultWidth, MixerWindow::kDefaultHeight)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        activate(window);
        pump();
        auto* page = byName<ConsoleMixer>(window, "consolePage");
        ASSERT_NE(page, nullptr);
        auto* spectrum = byName<ConsoleSpectrum>(page, "spectrum");
        ASSERT_NE(spectrum, nullptr);

        std::vector<std::pair<QString, QRectF>> legend;
        SpectrumLegendEntry* const master = byName<SpectrumLegendEntry>(spectrum, "legend-master");
        ASSERT_NE(master, nullptr);
        // The master's entry has an object name of its own and is added by hand. geometry() is
        // relative to the parent, so the boxes compare correctly only while all entries share one
        // parent.
        for (SpectrumLegendEntry* entry : QList{master} + allByName<SpectrumLegendEntry>(spectrum, "legendEntry")) {
            legend.push_back({entry->name(), QRectF(entry->geometry())});
            EXPECT_GE(entry->width(), entry->minimumSizeHint().width()) << entry->name().toStdString();
        }
        EXPECT_EQ(overlapping(legend), "");
        // Stricter than for the other entries, which may shrink to their minimum hint: the master
        // must get its full preferred width.
        EXPECT_GE(master->width(), master->sizeHint().width())
            << "the master's name is whole";

        std::vector<std::pair<QString, QRectF>> frequencies;
        for (const auto& label : ConsoleSpectrumPlan::frequencyLabels(byName(spectrum, "frequencyScale")->width())) {
            const QString text = QString::fromStdString(label.text);
            const double w = scaleMetrics.horizontalAdvance(text);
            // Only a sideways clash matters on this scale, so every box has the same top and
            // height. A label 24 wide centred at 100 covers 88 to 112.
            frequencies.push_back({text, QRectF(label.centre.x - w / 2, 0, w, 10)});
        }
        EXPECT_EQ(overlapping(frequencies), "");
        std::vector<std::pair<QString, QRectF>> levels;
        for (const auto& label : ConsoleSpectrumPlan::levelLabels(byName(spectrum, "levelScale")->height())) {
            const QString text = QString::fromStdString(label.text);
            levels.push_back({text, QRectF(0, label.centre.y - scaleMetrics.height() / 2, 20, scaleMetrics.height())});
        }
        EXPECT_EQ(overlapping(levels), "");

        ConsoleResponse* crossover = byName<ConsoleResponse>(page, "crossoverResponse");
        ASSERT_NE(crossover, nullptr);
        std::vector<std::pair<QString, QRectF>> frequencyGrid, gainGrid;
        for (const auto& item : EQPlotPainter::grid(crossover->width(), crossover->height()).plan()) {
            // The plan mixes labels with other drawing items; anything that is not a label is
            // passed over.
            const auto* label = std::get_if<EQGrid::Label>(&item);
            if (label == nullptr) continue;
            const QString text = QString::fromStdString(label->text);
            // The tight box is the ink alone, placed relative to the text's baseline, so it is
            // then moved to the planned centre. Monospaced labels are the gains, the rest the
            // frequencies, and each group is compared only within itself.
            QRectF box = QFontMetricsF(gridFonts[label->monospaced ? 1 : 0]).tightBoundingRect(text);
            box.moveCenter(QPointF(label->centre.x, label->centre.y));
            (label->monospaced ? gainGrid : frequencyGrid).push_back({text, box});
        }
        EXPECT_EQ(overlapping(frequencyGrid), "");
        EXPECT_EQ(overlapping(gainGrid), "");
        capture(window, QStringLiteral("MixerWindow-%1").arg(size.width()));
    }
}

}  // namespace
