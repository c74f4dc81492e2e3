// Every view on a clock grid rests while processing is stopped and what it shows stands still, and
// follows again as soon as processing starts.
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Controller/Processing/StallMonitor.hpp"
#include "Views/MixerPages/Common/ConsoleLockBadge.hpp"
#include "Views/MixerPages/Timing/ConsoleTiming.hpp"
#include "Views/OperatorWindow/LoudnessReadout.hpp"
#include "Views/TrayPanel/LiveSpectrumView.hpp"
#include "Views/Widgets/LiveViews/ConsoleCard.hpp"
#include "Views/Widgets/LiveViews/LiveViewTest.hpp"
#include "support/SourceTree.hpp"

namespace veltro::testing {
namespace {

using namespace std::chrono_literals;

// Makes state() public, since the builders in gridViews() are free functions that get the fixture
// by reference and could not reach a protected member.
class SettlingViewsTest : public LiveViewTest {
public:
    using LiveViewTest::state;
};

// A view on a grid: the file that builds its ticks, the grid, and how to make it.
struct GridView {
    const char* name;
    // Compared as a whole string with the relative path from the source scan, so it has to be
    // spelt exactly as the scan reports it.
    const char* file;
    // Picks the schedule whose subscribers are counted, so a view on two grids needs a row for
    // each.
    double interval;
    // Returns a new widget without a parent; the caller puts it in a layout, whose window then
    // owns it.
    std::function<QWidget*(SettlingViewsTest&)> make;
};

// The table behind both tests: one builds and runs every row, the other reads just the file names.
// The timing page is on the status grid and on the events grid, so its builder serves two rows.
std::vector<GridView> gridViews() {
    const auto timing = [](SettlingViewsTest& t) -> QWidget* {
        auto& s = t.state();
        return new ConsoleTiming({s.status(), s.buses(), s.meters(), s.stalls()});
    };
    return {
        {"lock badge", "src/Views/MixerPages/Common/ConsoleLockBadge.cpp", ConsoleClock::status,
         [](SettlingViewsTest& t) -> QWidget* {
             auto& s = t.state();
             return new ConsoleLockBadge(s.status(), s.stalls(), s.buses(), s.meters(), Uuid::random());
         }},
        {"timing figures", "src/Views/MixerPages/Timing/ConsoleTiming.cpp", ConsoleClock::status, timing},
        {"timing events", "src/Views/MixerPages/Timing/ConsoleTiming.cpp", ConsoleClock::events, timing},
        {"loudness readout", "src/Views/OperatorWindow/LoudnessReadout.cpp", ConsoleClock::loudness,
         [](SettlingViewsTest& t) -> QWidget* { return new LoudnessReadout(t.state().status(), t.state().meters()); }},
        {"tray spectrum", "src/Views/TrayPanel/LiveSpectrumView.cpp", ConsoleClock::spectrum,
         [](SettlingViewsTest& t) -> QWidget* { return new LiveSpectrumView(t.state().status(), t.state().meters(), true); }},
    };
}

TEST_F(SettlingViewsTest, EveryGridViewRestsWhileStoppedAndStillAndWakesWithProcessing) {
    for (const GridView& row : gridViews()) {
        SCOPED_TRACE(row.name);
        // Looks the schedule up at each call and counts on this row's grid alone.
        const auto subscribers = [&row] { return ConsoleClock::schedule(row.interval)->subscriberCount(); };
        presetStop();
        pump();
        // Counted anew for each row, after the stop and before the view exists, so the differences
        // below belong to this one view.
        const std::size_t before = subscribers();
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(row.make(*this));
        window.show();
        pump();
        EXPECT_EQ(subscribers(), before + 1) << "shown: on its grid";
        // Time for the view to see that its content stands still and to leave the grid; it does
        // not leave at once when shown.
        advance(1500ms);
        EXPECT_EQ(subscribers(), before) << "stopped and still: resting";

        presetProcessing(true);
        pump();
        EXPECT_EQ(subscribers(), before + 1) << "processing started: on its grid again";
        // Twice the time that sent the stopped view to rest, so a view that rested while
        // processing would be caught.
        advance(3s);
        EXPECT_EQ(subscribers(), before + 1) << "processing: never resting";

        // Checks that a view which has woken once can rest again, and leaves processing stopped
        // for the next row.
        presetProcessing(false);
        pump();
        advance(1500ms);
        EXPECT_EQ(subscribers(), before) << "stopped again: resting";
    }
}

// A new view on a grid goes through the settling ticks and gets its row above.
TEST(SettlingViewsSource, EveryFileOnAGridHasItsRow) {
    // ConsoleTiming.cpp has two rows but one entry here. The builders are not called, so this test
    // needs no fixture.
    std::set<std::string> listed;
    for (const GridView& row : gridViews()) listed.insert(row.file);
    // These files provide the schedules and the settling ticks, so they may name both calls and
    // are passed over.
    const std::set<std::string> clock = {
        "src/Views/Widgets/LiveViews/ConsoleCard.hpp", "src/Views/Widgets/LiveViews/ConsoleCard.cpp",
        "src/Views/Widgets/LiveViews/Core/ConsoleClock.hpp", "src/Views/Widgets/LiveViews/Core/ConsoleClock.cpp"};
    const int scanned = test::forEachSourceFile([&](const std::string& relative, const std::string& text) {
        // Leaves the callback for this file only; the scan goes on with the next.
        if (clock.contains(relative)) return;
        EXPECT_EQ(text.find("ConsoleClock::schedule("), std::string::npos)
            << relative << " subscribes to a grid directly: use ConsoleClock::settlingTicks";
        // A plain text search: any mention of the call in a file, even inside a comment, asks for
        // a row.
        if (text.find("settlingTicks(") != std::string::npos) {
            EXPECT_TRUE(listed.contains(relative)) << relative << " is on a grid: give it a row in gridViews()";
        }
    });
    // Without this a scan that found no files would pass, since the checks above run once per
    // file.
    EXPECT_GT(scanned, 300) << "the source tree was not found";
}

}  // namespace
}  // namespace veltro::testing
