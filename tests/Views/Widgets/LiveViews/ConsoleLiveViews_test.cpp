/*
 * Drives console meters and lock badges through a simulated controller and counts or captures what
 * they paint. A test presets levels, rendering buses or timing, lets pump deliver the pending
 * changes, then moves the clock with advance and compares paints or pixels with what the move
 * should cause. The meters on screen share one ConsoleTicker, so view count, frame number and
 * timer state are checked on that shared object. Counters and region recorders go in after the
 * first paints, since those would otherwise be included in the expected numbers.
 */
#include <QColor>
#include <QEvent>
#include <QImage>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "Controller/Processing/StallMonitor.hpp"
#include "Views/Widgets/LiveViews/ConsoleLiveViews.hpp"
#include "Views/MixerPages/Common/ConsoleLockBadge.hpp"
#include "Views/Widgets/LiveViews/ConsoleCard.hpp"
#include "Views/Support/ControllerViewTest.hpp"

namespace veltro::testing {
namespace {

using namespace std::chrono_literals;
// A thirtieth of a second. Advancing the clock by this much moves the shared ticker on by one
// frame, so loops over it count frames.
constexpr std::chrono::nanoseconds kTick{33'333'333};

// Turns decibels into the linear amplitude that the peak levels are given in: 0 dB gives 1.0, -20
// dB gives 0.1 and -6.05 dB about 0.498.
float linear(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// Counts the paints of the widgets it watches.
class PaintCounter final : public QObject {
public:
    // Counting starts at zero here, so paints from showing the window are left out. Watching the
    // same widget again would set its count back to zero.
    void watch(QWidget* widget) {
        widget->installEventFilter(this);
        counts[widget] = 0;
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning false below hands the event on, so the widget still paints; true would swallow
        // the paint being counted.
        if (event->type() == QEvent::Paint) ++counts[watched];
        return false;
    }
    // Keyed by address. Reading a widget that was not watched adds an entry of zero, so a
    // forgotten watch looks like a widget that did not paint.
    std::map<QObject*, int> counts;
};

class ConsoleLiveViewsTest : public ControllerViewTest {
protected:
    Uuid busA = Uuid::random();
    Uuid busB = Uuid::random();
};

// Follows three meters through steady levels, one falling channel, a stop and a restart. The paint
// counts run on through the whole test, so each expected number includes the paints of the phases
// before it.
TEST_F(ConsoleLiveViewsTest, MetersRedrawWhenTheirDrawingMovesAndOnceAfterAStop) {
    presetProcessing(true);
    // The louder bus differs by channel: 0.9 from bus B on the left, 0.4 from bus A on the right.
    // Lowering bus A's left level later therefore leaves both of the master's channels where they
    // were.
    presetPeakLevels({{busA, {0.5f, 0.4f}}, {busB, {0.9f, 0.2f}}});
    // Bus B has a level but is not rendering.
    presetRenderingBuses({busA});

    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* master = new ConsoleMeterView({state().status(), state().buses(), state().meters()});
    auto* rendering = new ConsoleMeterView({state().status(), state().buses(), state().meters()}, busA);
    auto* silent = new ConsoleMeterView({state().status(), state().buses(), state().meters()}, busB, true);
    for (ConsoleMeterView* meter : {master, rendering, silent}) {
        meter->setFixedSize(meter == silent ? QSize(120, 28) : QSize(18, 150));
        layout->addWidget(meter);
    }
    window.show();
    pump();
    EXPECT_EQ(ConsoleTicker::shared().viewCount(), 3u);

    PaintCounter paints;
    for (ConsoleMeterView* meter : {master, rendering, silent}) paints.watch(meter);
    for (int i = 0; i < 3; ++i) advance(kTick);
    for (ConsoleMeterView* meter : {master, rendering, silent}) EXPECT_EQ(paints.counts[meter], 0) << "steady levels";
    // From 0.5 to 0.05 is a fall of 20 dB, or 50 pixels on a 150-pixel meter. At two pixels a
    // tick, the bar is still moving after three ticks, so each tick brings a paint.
    presetPeakLevels({{busA, {0.05f, 0.4f}}, {busB, {0.9f, 0.2f}}});
    for (int i = 0; i < 3; ++i) advance(kTick);
    EXPECT_EQ(paints.counts[rendering], 3) << "a falling bar moves two pixels a tick";
    EXPECT_EQ(paints.counts[master], 0) << "the master follows bus B's louder channel";
    EXPECT_EQ(paints.counts[silent], 0);

    presetStop();
    // Six ticks leave room for surplus paints to show. The rendering meter goes from 3 to 4, the
    // two others from 0 to 1.
    for (int i = 0; i < 6; ++i) advance(kTick);
    EXPECT_EQ(paints.counts[master], 1) << "exactly one after the stop";
    EXPECT_EQ(paints.counts[rendering], 4) << "exactly one after the stop";
    EXPECT_EQ(paints.counts[silent], 1) << "exactly one after the stop";
    EXPECT_FALSE(ConsoleTicker::shared().timerArmed()) << "stopped and drawn: the ticker rests";
    advance(std::chrono::seconds(2));
    EXPECT_EQ(paints.counts[master], 1) << "a still window repaints nothing";

    // After the stop the bus meters are hatched, the master shows empty lanes.
    ConsoleMeter probe = rendering->meter();
    // The probe is a meter object of its own, so painting it here leaves the one inside the view
    // as it was.
    const DrawPlan hatched =
        probe.paint(state().meters(), state().status().isProcessing.get(), 18, 150, machine().settings, machine().clock);
    // The next check takes the front element, which an empty list does not have, so the test has
    // to end here in that case.
    ASSERT_FALSE(hatched.primitives().empty());
    EXPECT_EQ(std::get<PlanFillRect>(hatched.primitives().front()).color, PlanColor::named(ColorRole::Grey, 0.25));
    // The bottom of the 60 dB span, which is what an empty lane means in numbers.
    EXPECT_EQ(master->meter().channels()[0].levelDb, -60.0f);

    presetProcessing(true);
    presetPeakLevels({{busA, {0.5f, 0.4f}}});
    presetRenderingBuses({busA});
    pump();
    // Checked after pump alone, before the clock moves: the change of state itself has to arm the
    // timer, since a resting ticker has no frame in which to notice it.
    EXPECT_TRUE(ConsoleTicker::shared().timerArmed()) << "processing again wakes the ticker";
    advance(kTick);
    EXPECT_EQ(paints.counts[master], 2) << "processing again: the bars rise from the floor";

    window.hide();
    // There is no pump in between, so the views must have left by the time hide returns.
    EXPECT_EQ(ConsoleTicker::shared().viewCount(), 0u) << "hidden views leave the ticker";
    EXPECT_FALSE(ConsoleTicker::shared().timerArmed());
}

// A 150-pt meter spans 60 dB: 2.5 device pixels a dB at scale 1.
TEST_F(ConsoleLiveViewsTest, AMeterWhoseDrawingMovedLessThanAPixelIsNotRepainted) {
    struct Case {
        const char* what;
        double fromDb, toDb;
        bool repaints;
    };
    // The pixel distance is the dB change times 2.5: 0.1 dB is 0.25 pixels and 0.5 dB is 1.25. The
    // step from -6.05 to -5.95 also moves just 0.25 pixels, but has to repaint because the colour
    // changes.
    const Case cases[] = {
        {"unchanged", -30.0, -30.0, false},
        {"a tenth of a dB lower: a quarter pixel", -30.0, -30.1, false},
        {"a tenth of a dB higher: the held peak line moves a quarter pixel", -30.0, -29.9, false},
        {"half a dB higher: over a pixel", -30.0, -29.5, true},
        {"a tenth of a dB into the yellow band: same pixels, another colour", -6.05, -5.95, true},
        {"into the clip mark", -0.5, -0.05, true},
    };
    presetProcessing(true);
    presetRenderingBuses({busA});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The starting level is set before the meter exists, and each case builds a new window, so
        // no held peak from the case before can affect the drawing.
        presetPeakLevels({{busA, {linear(c.fromDb), linear(c.fromDb)}}});
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* meter = new ConsoleMeterView({state().status(), state().buses(), state().meters()}, busA);
        meter->setFixedSize(18, 150);
        layout->addWidget(meter);
        window.show();
        pump();
        // Lets the starting level be drawn before the counter goes in.
        advance(kTick);
        PaintCounter paints;
        paints.watch(meter);
        presetPeakLevels({{busA, {linear(c.toDb), linear(c.toDb)}}});
        // Two ticks with at most one paint expected: the first has to show the whole change, and
        // the second must find nothing left to draw.
        advance(kTick);
        advance(kTick);
        EXPECT_EQ(paints.counts[meter], c.repaints ? 1 : 0);
    }
}

// A meter repaints only the device rows its drawing changed, and the window then shows what a
// whole redraw shows.
TEST_F(ConsoleLiveViewsTest, AMeterRepaintsOnlyWhatChangedAndShowsWhatAWholeRedrawShows) {
    // How much of the meter a step may repaint: Rows is less than half its height, Bar less than
    // the full height, and Whole exactly its rectangle.
    enum class Repainted { Rows, Bar, Whole };
    struct Step {
        const char* what;
        double leftDb, rightDb;
        int ticks;
        Repainted repainted;
    };
    // The steps share one meter, so each starts from the bars and held peaks the last one left,
    // and their order matters. After three ticks of falling, the left bar is near -32 dB; its rise
    // to -12 dB covers about 51 rows, under the limit of 75.
    const Step steps[] = {
        {"both bars fall", -45.0, -40.0, 3, Repainted::Rows},
        {"the left bar rises, its peak line with it", -12.0, -40.0, 1, Repainted::Rows},
        {"both fall under their held peaks", -20.0, -50.0, 4, Repainted::Rows},
        {"a bar turns yellow", -3.0, -50.0, 1, Repainted::Bar},
        {"the clip mark lights", -0.05, -50.0, 1, Repainted::Whole},
    };
    presetProcessing(true);
    presetRenderingBuses({busA});
    presetPeakLevels({{busA, {linear(-30.0), linear(-20.0)}}});
    ConsolePanel window(nullptr);
    auto* meter = new ConsoleMeterView({state().status(), state().buses(), state().meters()}, busA);
    meter->setFixedSize(18, 150);
    window.setContent(meter);
    window.show();
    pump();
    advance(kTick);
    pump();

    // Records the bounding rectangle of each paint. Separate changed spans within one paint count
    // as a single rectangle from the topmost to the lowest row.
    struct Regions final : QObject {
        std::vector<QRect> rects;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent*>(event)->rect());
            return false;
        }
    } regions;
    meter->installEventFilter(&regions);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Besides the previous step's paints, this drops those caused by its window.grab(), which
        // renders the meter through the same event filter.
        regions.rects.clear();
        presetPeakLevels({{busA, {linear(step.leftDb), linear(step.rightDb)}}});
        for (int i = 0; i < step.ticks; ++i) {
            advance(kTick);
            pump();
        }
        // Without a recorded paint the loop below would check nothing and the step would pass
        // unseen.
        ASSERT_FALSE(regions.rects.empty());
        // For the 150-pixel meter the limit is 75 rows for Rows and 150 for Bar. The comparison is
        // strict, so a full-height repaint fails a Bar step too.
        const int limit = step.repainted == Repainted::Rows ? meter->height() / 2 : meter->height();
        for (const QRect& r : regions.rects) {
            if (step.repainted == Repainted::Whole) {
                EXPECT_EQ(r, meter->rect());
            } else {
                EXPECT_LT(r.height(), limit) << "rows " << r.top() << "-" << r.bottom();
            }
        }
        // The screen grab holds what the partial paints have built up, while window.grab() renders
        // everything anew. A row that changed without being repainted differs between them. Both
        // are brought to one format without alpha so that the images can be compared directly.
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage whole = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shown, whole);
    }
}

// A minimised window's meters leave the shared ticker as hidden ones do; restored, they come back.
TEST_F(ConsoleLiveViewsTest, TheTickerStopsWhileEveryMeterWindowIsMinimisedOrHidden) {
    presetProcessing(true);
    presetPeakLevels({{busA, {0.5f, 0.5f}}});
    presetRenderingBuses({busA});
    ConsoleTicker& ticker = ConsoleTicker::shared();
    // Two windows are needed to tell a ticker that rests when the last view goes from one that
    // rests as soon as some view goes.
    QWidget first, second;
    for (QWidget* window : {&first, &second}) {
        auto* layout = new QHBoxLayout(window);
        auto* meter = new ConsoleMeterView({state().status(), state().buses(), state().meters()}, busA);
        meter->setFixedSize(18, 150);
        layout->addWidget(meter);
        window->show();
    }
    pump();
    ASSERT_EQ(ticker.viewCount(), 2u);
    ASSERT_TRUE(ticker.timerArmed());

    first.showMinimized();
    pump();
    advance(kTick);
    EXPECT_TRUE(ticker.timerArmed()) << "the other window is still on screen";
    second.showMinimized();
    pump();
    advance(kTick);
    EXPECT_FALSE(ticker.timerArmed()) << "no view on screen: no timer";
    // The two seconds that follow would hold about sixty ticks, so an unchanged frame number shows
    // that the ticker really rested.
    const std::int64_t stoppedAt = ticker.frame();
    advance(std::chrono::seconds(2));
    EXPECT_EQ(ticker.frame(), stoppedAt);

    second.showNormal();
    pump();
    EXPECT_TRUE(ticker.timerArmed()) << "restored: ticking again";
    advance(kTick);
    // One tick after the restore gives one frame: the time spent minimised is not caught up.
    EXPECT_EQ(ticker.frame(), stoppedAt + 1);

    second.hide();
    first.hide();
    EXPECT_EQ(ticker.viewCount(), 0u) << "hidden windows' views leave the ticker";
    EXPECT_FALSE(ticker.timerArmed());
}

// Two badges get their timing between grid instants and must both change at the next one, whereas
// a stall must show as soon as the change is delivered.
TEST_F(ConsoleLiveViewsTest, BadgesChangeTogetherOnTheStatusGridAndAtOnceWhenABusStalls) {
    OutputBusConfig hall = ControllerFixture::bus("Hall", "sim:a");
    // The ids are replaced before the buses are preset, so the badges can be matched to the names
    // that their accessible text contains.
    hall.id = busA;
    OutputBusConfig porch = ControllerFixture::bus("Porch", "sim:b");
    porch.id = busB;
    presetBuses({hall, porch});
    presetRenderingBuses({busA, busB});
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* badgeA = new ConsoleLockBadge(state().status(), state().stalls(), state().buses(), state().meters(), busA);
    auto* badgeB = new ConsoleLockBadge(state().status(), state().stalls(), state().buses(), state().meters(), busB);
    layout->addWidget(badgeA);
    layout->addWidget(badgeB);
    window.show();
    pump();
    EXPECT_EQ(badgeA->shown().word, "ACQUIRING");
    EXPECT_EQ(badgeA->accessibleName(), QStringLiteral("Hall output lock: acquiring")) << "its bus and its state";

    advance(130ms);  // somewhere between two grid instants
    // Bus A is given decimals and is 0.1 ms off its target, bus B is given integers and is exact.
    // Both have to end up as LOCKED.
    presetConsoleTiming({{busA, {.latencyTargetMs = 40.0, .latencyMeasuredMs = 40.1}},
                         {busB, {.latencyTargetMs = std::int64_t{20}, .latencyMeasuredMs = std::int64_t{20}}}});
    std::optional<double> changedA, changedB;
    // Sixty steps of 10 ms cover 600 ms, longer than the 0.5 s between grid instants, so one
    // instant must fall within the loop.
    for (int i = 0; i < 60 && !(changedA && changedB); ++i) {
        advance(10ms);
        // Read once per step, so two badges that change in the same step store the identical
        // number and can be compared for equality.
        const double wall = machine().clock.wallSeconds();
        if (!changedA && badgeA->shown().word == "LOCKED") changedA = wall;
        if (!changedB && badgeB->shown().word == "LOCKED") changedB = wall;
    }
    ASSERT_TRUE(changedA && changedB);
    EXPECT_DOUBLE_EQ(*changedA, *changedB);
    // The number of grid intervals since the epoch, a whole number at an instant. The change is
    // noticed up to 10 ms late, which is 0.01 / 0.5 = 0.02 intervals, the tolerance below.
    const double k = (*changedA - ConsoleClock::kEpochUnixSeconds) / ConsoleClock::status;
    EXPECT_NEAR(k, std::round(k), 0.01 / ConsoleClock::status) << "within one step of a 0.5 s instant";

    presetStalledBuses({busB});
    pump();
    EXPECT_EQ(badgeB->shown().word, "STALLED") << "a stall shows without waiting for the grid";
    EXPECT_EQ(badgeA->shown().word, "LOCKED");
    EXPECT_EQ(badgeB->accessibleName(), QStringLiteral("Porch output lock: stalled"));
    EXPECT_EQ(badgeA->accessibleName(), QStringLiteral("Hall output lock: locked"));
}

// The strongly coloured pixels of a picture by hue: red, yellow, green.
struct HueCounts {
    // Pixels of other hues are left out of all three counts, so total is not the size of the
    // picture.
    int red = 0, yellow = 0, green = 0;
    int total() const { return red + yellow + green; }
    // The hue with the most pixels; none without any.
    std::optional<ColorRole> dominant() const {
        if (total() == 0) return std::nullopt;
        // Ties go to red first, then to yellow: three red and three yellow pixels give red.
        if (red >= yellow && red >= green) return ColorRole::Red;
        return yellow >= green ? ColorRole::Yellow : ColorRole::Green;
    }
};

HueCounts hueCounts(const QImage& image) {
    HueCounts counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor(image.pixel(x, y)).toHsv();
            // Leaves out greys and dark pixels. This has to come before the hue test, because Qt
            // reports the hue of a colourless pixel as -1, which would count as red.
            if (c.hsvSaturationF() < 0.35f || c.valueF() < 0.3f) continue;
            const int hue = c.hsvHue();
            // Red lies on both sides of 0 degrees, hence the two ranges joined. Hues from 170 to
            // 334, the blues, are counted nowhere.
            if (hue < 25 || hue >= 335) ++counts.red;
            else if (hue < 70) ++counts.yellow;
            else if (hue < 170) ++counts.green;
        }
    }
    return counts;
}

// Meters in each state, vertical and horizontal, with their badge, on page cards.
TEST_F(ConsoleLiveViewsTest, Captures) {
    const Uuid green = Uuid::random(), yellow = Uuid::random(), red = Uuid::random(), dark = Uuid::random();
    presetProcessing(true);
    presetRenderingBuses({green, yellow, red});
    // An amplitude of 1.0 is 0 dB, so one channel of yellow and both of red start at full scale.
    // The dark bus gets no level and is not rendering.
    presetPeakLevels({{green, {linear(-2.0), linear(-1.0)}}, {yellow, {1.0f, linear(-3.0)}}, {red, {1.0f, 1.0f}}});

    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* vertical = new QWidget;
    auto* verticalRow = new QHBoxLayout(vertical);
    auto* horizontal = new QWidget;
    auto* horizontalColumn = new QVBoxLayout(horizontal);
    std::vector<ConsoleMeterView*> meters;
    // The empty bus stands for the master. The order here has to match the colours in lit, and
    // each bus adds two meters in a row, upright first.
    for (const std::optional<Uuid>& bus : {std::optional<Uuid>(), std::optional(green), std::optional(yellow),
                                           std::optional(red), std::optional(dark)}) {
        auto* upright = new ConsoleMeterView({state().status(), state().buses(), state().meters()}, bus);
        upright->setFixedSize(18, 150);
        verticalRow->addWidget(upright);
        auto* lying = new ConsoleMeterView({state().status(), state().buses(), state().meters()}, bus, true);
        lying->setFixedSize(120, 28);
        horizontalColumn->addWidget(lying);
        meters.push_back(upright);
        meters.push_back(lying);
    }
    row->addWidget(consolePanel(vertical));
    row->addWidget(consolePanel(horizontal));
    window.show();
    pump();
    // These ticks draw the loud levels before they drop, so there are peaks to hold.
    for (int i = 0; i < 6; ++i) advance(kTick);
    // The loud buses fall back, leaving held peaks; the green bus stays green, the red one clips.
    presetPeakLevels({{green, {linear(-20.0), linear(-12.0)}}, {yellow, {linear(-4.0), linear(-5.0)}}, {red, {1.0f, 0.99f}}});
    for (int i = 0; i < 12; ++i) advance(kTick);
    capture(&window, QStringLiteral("ConsoleMeters-processing"));

    // Each meter, upright and lying, lit in its bus's colour: the master and the clipping bus red,
    // the loud one yellow, the quiet one green; the bus that renders nothing stays unlit.
    const std::optional<ColorRole> lit[] = {ColorRole::Red, ColorRole::Green, ColorRole::Yellow, ColorRole::Red,
                                            std::nullopt};
    // Halving the index maps both meters of a bus to one colour: meters 2 and 3 both give entry 1,
    // green.
    for (std::size_t i = 0; i < meters.size(); ++i) {
        const HueCounts counts = hueCounts(meters[i]->grab().toImage());
        EXPECT_EQ(counts.dominant(), lit[i / 2]) << "meter " << i << ": red " << counts.red << ", yellow " << counts.yellow
                                                 << ", green " << counts.green;
    }

    presetStop();
    for (int i = 0; i < 3; ++i) advance(kTick);
    capture(&window, QStringLiteral("ConsoleMeters-stopped"));
    for (std::size_t i = 0; i < meters.size(); ++i)
        EXPECT_LT(hueCounts(meters[i]->grab().toImage()).green, 4) << "meter " << i << ": no bar once stopped";

    auto* label = new QLabel(QStringLiteral("Card content"));
    ConsolePanel card(label);
    card.show();
    pump();
    const QSize content = label->size();
    // The card adds 14 pixels on each side, so 28 in both directions.
    EXPECT_EQ(card.size(), content + QSize(28, 28));
    capture(&card, QStringLiteral("ConsolePanel-label"));

    // An appearance change recolours the card at its next paint.
    for (const Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        ViewTheme::applyAppearance(&card, appearance);
        pump();
        // One row below the top edge and halfway across, clear of the corners and the label. The
        // tolerance of 4 allows for small differences in the painted colour.
        const QColor top = card.grab().toImage().pixelColor(card.width() / 2, 1);
        const Rgba expected = ConsoleStyle::panel(appearance).toRgba();
        EXPECT_NEAR(top.red(), expected.r, 4);
        EXPECT_NEAR(top.green(), expected.g, 4);
        EXPECT_NEAR(top.blue(), expected.b, 4);
    }

    // The four words: stalled, locked, acquiring, no output.
    const Uuid stalled = Uuid::random(), locked = Uuid::random(), acquiring = Uuid::random(), silent = Uuid::random();
    // The acquiring bus renders but gets no timing below, and the silent one is missing from this
    // list. That is what sets their words apart.
    presetRenderingBuses({stalled, locked, acquiring});
    presetStalledBuses({stalled});
    presetConsoleTiming({{locked, {.latencyTargetMs = 40.0, .latencyMeasuredMs = 40.0}}});
    QWidget badges;
    auto* badgeColumn = new QVBoxLayout(&badges);
    for (const Uuid& bus : {stalled, locked, acquiring, silent})
        badgeColumn->addWidget(new ConsoleLockBadge(state().status(), state().stalls(), state().buses(), state().meters(), bus));
    badges.setAutoFillBackground(true);
    capture(&badges, QStringLiteral("ConsoleLockBadge-words"));
}

}  // namespace
}  // namespace veltro::testing
