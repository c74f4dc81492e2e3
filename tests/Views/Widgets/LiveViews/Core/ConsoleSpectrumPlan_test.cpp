/*
 * Checks how spectrum readings become a list of drawing primitives, without painting anything.
 * Most tests build a snapshot of levels in dB, turn it into a DrawPlan over a fixed 600 by 300
 * area, and let sort() split the result into grid lines, solid curves, fills and dashed peaks,
 * which are then compared by count, colour and position. Expected heights often come from the
 * plan's own axis functions, which have a test with fixed numbers. The last two tests leave curves
 * aside and cover the axis labels: their text, their place and which ones give way when space is
 * short.
 */
#include "Views/Widgets/LiveViews/Core/ConsoleSpectrumPlan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <variant>
#include <vector>


#include "Audio/Meters/SpectrumAnalyzer.hpp"
#include "Views/Widgets/Kit/Core/ConsolePalette.hpp"

namespace veltro {
namespace {

namespace plan = ConsoleSpectrumPlan;

// One decade spans W / 3 = 200 units and one dB spans H / 80 = 3.75 units, so -20 dB lies at y =
// 75 and -30 dB at y = 112.5.
constexpr double W = 600.0, H = 300.0;

// What a plan draws, sorted by kind.
struct Drawn {
    std::vector<PlanLine> grid;
    std::vector<PlanShape> curves;  // solid strokes
    std::vector<PlanShape> fills;
    // Strokes with a dash pattern, which here are the peak-hold curves.
    std::vector<PlanShape> dashed;
};

// Keeps the order of the plan within each list. When every series has a curve, a fill and peaks,
// index i therefore means the same series in all three lists. Text primitives, and shapes with
// neither fill nor stroke, are dropped.
Drawn sort(const DrawPlan& p) {
    Drawn out;
    for (const PlanPrimitive& primitive : p.primitives()) {
        if (const auto* line = std::get_if<PlanLine>(&primitive)) out.grid.push_back(*line);
        if (const auto* shape = std::get_if<PlanShape>(&primitive)) {
            // Fill is tested first, so a shape with both a fill and a stroke would count as a fill
            // only.
            if (shape->fill) out.fills.push_back(*shape);
            else if (shape->stroke && shape->stroke->dashes.empty()) out.curves.push_back(*shape);
            else if (shape->stroke) out.dashed.push_back(*shape);
        }
    }
    return out;
}

std::vector<PointF> points(const PlanShape& shape) {
    std::vector<PointF> out;
    // A Close element adds no point, so a closed fill yields only the corners it moves or draws
    // to.
    for (const auto& e : shape.path.elements())
        if (e.op == PlanPath::Op::Move || e.op == PlanPath::Op::Line) out.push_back(e.p1);
    return out;
}

std::optional<ColorRole> role(const PlanShape& shape) {
    // Needs a shape with a fill or a stroke, because the stroke is dereferenced unchecked when
    // there is no fill. Shapes that come out of sort() meet this.
    return shape.fill ? shape.fill->color.role : shape.stroke->color.role;
}

// The parentheses pick the constructor that takes a count and a value; braces would ask for a list
// of two elements.
std::vector<double> flat(double db, std::size_t n = 64) { return std::vector<double>(n, db); }

// A level that falls from −10 dB at the lowest band to −70 dB at the highest.
std::vector<double> slope(std::size_t n = 64) {
    std::vector<double> out;
    // Dividing by n - 1 makes the last band land exactly on -70: with 64 bands, i = 63 gives -10 -
    // 60. It needs n of at least 2, since n = 1 would divide zero by zero.
    for (std::size_t i = 0; i < n; ++i) out.push_back(-10.0 - 60.0 * static_cast<double>(i) / static_cast<double>(n - 1));
    return out;
}

// Levels are stored as float while peaks stay double, so only level vectors pass through here.
std::vector<float> f32(const std::vector<double>& values) {
    std::vector<float> out;
    for (double v : values) out.push_back(static_cast<float>(v));
    return out;
}

SpectrumReadings masterOnly(const std::vector<double>& master) { return {.ts = 0.0, .master = f32(master), .buses = {}, .peakHold = {}}; }

class ConsoleSpectrumPlanTest : public ::testing::Test {
protected:
    Uuid a = Uuid::random(), b = Uuid::random();
    // A running snapshot with the master and both buses, and peaks for each.
    SpectrumReadings full() const {
        // Each series has its own flat level and peak, so a height alone tells which data a curve
        // was drawn from. Peaks are looked up by "master" or by the text of the bus id.
        return {.ts = 12.5,
                .master = f32(slope()),
                .buses = {{a.text(), f32(flat(-30.0))}, {b.text(), f32(flat(-50.0))}},
                .peakHold = {{"master", flat(-5.0)}, {a.text(), flat(-20.0)}, {b.text(), flat(-40.0)}}};
    }
    // The bus list is always a then b, whatever the snapshot holds, so a test takes a bus away by
    // changing the data. Default options give the grid, peaks and full band resolution.
    DrawPlan draw(const SpectrumReadings& snapshot, const plan::Options& options = {}) const { return plan::plan(snapshot, {a, b}, options, W, H); }
};

TEST_F(ConsoleSpectrumPlanTest, MappingPutsTheDecadesAtThirdsAndClampsLevels) {
    struct Case {
        double hz, x;
    };
    // Each factor of ten from 20 Hz moves a third of the width: 200 / 20 = 10, whose log10 is 1,
    // gives 600 / 3 = 200. Below 20 Hz the position stays at 0.
    for (const Case& c : {Case{10.0, 0.0}, Case{20.0, 0.0}, Case{200.0, W / 3}, Case{2000.0, 2 * W / 3}, Case{20000.0, W}})
        EXPECT_NEAR(plan::x(c.hz, W), c.x, 1e-9) << c.hz;
    // Only the low end is clamped. 22 kHz gives 600 * log10(1100) / 3, about 608, and the curve
    // may run past the edge.
    EXPECT_GT(plan::x(22000.0, W), W) << "above 20 kHz lies beyond the edge";
    struct Level {
        double db, y;
    };
    // The range is 0 dB at the top to -80 dB at the bottom. Silence as minus infinity and NaN must
    // both land on the bottom edge, or a non-finite coordinate would reach the plan.
    for (const Level& l : {Level{3.0, 0.0}, Level{0.0, 0.0}, Level{-40.0, H / 2}, Level{-80.0, H}, Level{-95.0, H},
                           Level{-std::numeric_limits<double>::infinity(), H}, Level{std::nan(""), H}})
        EXPECT_DOUBLE_EQ(plan::y(l.db, H), l.y) << l.db;
}

TEST_F(ConsoleSpectrumPlanTest, EmptyReadingsDrawTheGridAloneAndNothingInOverlay) {
    const SpectrumReadings snapshot;
    const Drawn drawn = sort(draw(snapshot));
    ASSERT_EQ(drawn.grid.size(), 5u);
    EXPECT_TRUE(drawn.curves.empty() && drawn.fills.empty() && drawn.dashed.empty());
    // The second option is overlay, which drops the grid, so with no data nothing is left to draw.
    EXPECT_TRUE(draw(snapshot, plan::Options{{}, true, false, true}).primitives().empty());
    const Drawn grid = sort(draw(snapshot));
    for (std::size_t i = 0; i < grid.grid.size(); ++i) {
        const PlanLine& line = grid.grid[i];
        // Lines run from bottom to top in steps of 20 dB: i = 1 is -60 dB at 300 * 0.75 = 225.
        const double y = H * (1.0 - static_cast<double>(i) / 4.0);  // −80 at the bottom … 0 at the top
        EXPECT_EQ(line.from, (PointF{0.0, y}));
        EXPECT_EQ(line.to, (PointF{W, y}));
        EXPECT_EQ(line.stroke.color, PlanColor::named(ColorRole::Secondary, 0.15));
        EXPECT_EQ(line.stroke.width, 1.0);
    }

    // The analyser's 64 default bands count: a master of 64 values is drawn on them.
    const Drawn master = sort(draw(masterOnly(slope())));
    ASSERT_EQ(master.curves.size(), 1u);
    const std::vector<PointF> p = points(master.curves[0]);
    ASSERT_EQ(p.size(), 64u);
    EXPECT_DOUBLE_EQ(p[0].x, plan::x(SpectrumAnalyzer::defaultBandCenters()[0], W));
    // One value short of the band count leaves the curve out rather than stretching or padding it.
    EXPECT_TRUE(sort(draw(masterOnly(slope(63)))).curves.empty());
}

TEST_F(ConsoleSpectrumPlanTest, SeriesAreTheMasterInYellowThenEachBusInItsPaletteColour) {
    const Drawn drawn = sort(draw(full()));
    ASSERT_EQ(drawn.curves.size(), 3u);
    ASSERT_EQ(drawn.fills.size(), 3u);
    ASSERT_EQ(drawn.dashed.size(), 3u);
    // The master comes first and takes no palette slot, so the first bus has colour 0, not 1.
    const ColorRole expected[] = {ColorRole::Yellow, ConsoleStyle::color(0), ConsoleStyle::color(1)};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(drawn.curves[i].stroke->color, PlanColor::named(expected[i], 0.9));
        EXPECT_EQ(drawn.curves[i].stroke->width, 1.6);
        EXPECT_EQ(drawn.fills[i].fill->color, PlanColor::named(expected[i], 0.04));
        EXPECT_EQ(drawn.fills[i].fillRule, FillRule::Winding);
        EXPECT_FALSE(drawn.fills[i].antialiasedFill) << "the curve covers its edge";
        EXPECT_TRUE(drawn.curves[i].stroke->separateSegments);
        EXPECT_EQ(drawn.dashed[i].stroke->color, PlanColor::named(expected[i], 0.4));
        EXPECT_EQ(drawn.dashed[i].stroke->width, 1.0);
        EXPECT_EQ(drawn.dashed[i].stroke->dashes, (std::vector<double>{3.0, 4.0}));
        EXPECT_EQ(drawn.dashed[i].stroke->dashPhase, 0.0);
    }
    // The fill is the curve closed along the bottom edge.
    std::vector<PointF> fill = points(drawn.fills[0]);
    const std::vector<PointF> curve = points(drawn.curves[0]);
    // The two extra points are the bottom corners, right then left, so 64 curve points become 66.
    // The order matters: the path continues from the right end of the curve, and swapped corners
    // would make it cross itself.
    ASSERT_EQ(fill.size(), curve.size() + 2);
    EXPECT_TRUE(std::equal(curve.begin(), curve.end(), fill.begin()));
    EXPECT_EQ(fill[curve.size()], (PointF{W, H}));
    EXPECT_EQ(fill[curve.size() + 1], (PointF{0.0, H}));
    EXPECT_EQ(drawn.fills[0].path.elements().back().op, PlanPath::Op::Close);
    // Bus A's −30 dB and its −20 dB peak.
    EXPECT_DOUBLE_EQ(points(drawn.curves[1])[10].y, plan::y(-30.0, H));
    // Band 10 is an arbitrary choice, as both series are flat. The peak's y of 75 lies above the
    // curve's 112.5 because y grows downwards.
    EXPECT_DOUBLE_EQ(points(drawn.dashed[1])[10].y, plan::y(-20.0, H));
    EXPECT_TRUE(draw(full()).allFinite());
}

TEST_F(ConsoleSpectrumPlanTest, ASeriesOfTheWrongLengthIsLeftOutAndTheOthersDrawn) {
    SpectrumReadings snapshot = full();
    // Three different length errors at once: a master one value short, bus B with a single value,
    // and bus A with good levels but one peak value too many.
    snapshot.master = f32(slope(63));
    snapshot.buses[1].second = {-20.0f};
    snapshot.peakHold[a.text()] = flat(-20.0, 65);
    const Drawn drawn = sort(draw(snapshot));
    ASSERT_EQ(drawn.curves.size(), 1u);
    EXPECT_EQ(role(drawn.curves[0]), ConsoleStyle::color(0));
    // The peaks of the master and bus B have the right length, yet they go too: peaks are drawn
    // only along with their series.
    EXPECT_TRUE(drawn.dashed.empty()) << "the master is not drawn, bus A's peaks have 65 values";
    EXPECT_EQ(drawn.grid.size(), 5u);
}

TEST_F(ConsoleSpectrumPlanTest, OneBusIsDrawnAloneInCyanUnderItsUuidTextKey) {
    // Choosing a bus leaves out the master and the other bus, and the colour becomes cyan instead
    // of the bus's palette colour.
    const Drawn alone = sort(draw(full(), {.busId = a}));
    ASSERT_EQ(alone.curves.size(), 1u);
    EXPECT_EQ(alone.curves[0].stroke->color, PlanColor::named(ColorRole::Cyan, 0.9));
    ASSERT_EQ(alone.dashed.size(), 1u);
    // y = 75 is bus A's own peak; the master's -5 dB would give 18.75 and bus B's -40 dB would
    // give 150.
    EXPECT_DOUBLE_EQ(points(alone.dashed[0])[0].y, plan::y(-20.0, H));

    // A bus without data draws the grid alone, however much the others have.
    const Drawn missing = sort(draw(full(), {.busId = Uuid::random()}));
    EXPECT_EQ(missing.grid.size(), 5u);
    EXPECT_TRUE(missing.curves.empty() && missing.fills.empty() && missing.dashed.empty());

    // The key is the upper-case text: a hand-made lower-case key is not found.
    std::string lower = a.text();
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // An id made of digits alone would not change in lower case, and the key would then match
    // after all.
    ASSERT_NE(lower, a.text());
    const SpectrumReadings handMade{
        .ts = 0.0, .master = f32(slope()), .buses = {{lower, f32(flat(-30.0))}}, .peakHold = {{lower, flat(-20.0)}}};
    // The master has valid data here, but it does not stand in for a bus that is not found.
    EXPECT_TRUE(sort(draw(handMade, {.busId = a})).curves.empty());
    const Drawn all = sort(draw(handMade));
    ASSERT_EQ(all.curves.size(), 1u);
    EXPECT_EQ(role(all.curves[0]), ColorRole::Yellow);
}

TEST_F(ConsoleSpectrumPlanTest, ThirdOctavesGiveThirtyOnePointsWhilePeaksKeepTheBandResolution) {
    // The third option turns on third octaves. Thirty steps of a third octave are ten octaves, a
    // factor of 1024, which leads from 19.7 Hz to about 20.2 kHz in 31 points.
    const Drawn drawn = sort(draw(full(), plan::Options{{}, false, true, true}));
    ASSERT_EQ(drawn.curves.size(), 3u);
    for (const PlanShape& curve : drawn.curves) {
        const std::vector<PointF> p = points(curve);
        ASSERT_EQ(p.size(), 31u);
        EXPECT_EQ(p.front().x, 0.0) << "19.7 Hz counts as 20 Hz";
        EXPECT_GT(p.back().x, W) << "20.2 kHz lies just beyond the edge";
        EXPECT_LT(p.back().x, W * 1.01);
    }
    ASSERT_EQ(drawn.dashed.size(), 3u);
    // Peaks are not grouped into third octaves, so they keep 64 points beside a curve of 31.
    for (const PlanShape& dashed : drawn.dashed) EXPECT_EQ(points(dashed).size(), 64u);
    // A flat level stays flat at the band resolution's level where bands fall in.
    EXPECT_NEAR(points(drawn.curves[1])[17].y, plan::y(-30.0, H), 1e-6);
}

TEST_F(ConsoleSpectrumPlanTest, OverlayIsFaintWithoutGridOrPeaks) {
    for (const bool octave : {false, true}) {
        // Peaks are asked for on purpose: overlay must win over that option, with and without
        // third octaves.
        const Drawn drawn = sort(draw(full(), {.busId = b, .overlay = true, .octave = octave, .peakHold = true}));
        EXPECT_TRUE(drawn.grid.empty());
        EXPECT_TRUE(drawn.dashed.empty());
        ASSERT_EQ(drawn.curves.size(), 1u);
        EXPECT_EQ(drawn.curves[0].stroke->color, PlanColor::named(ColorRole::Cyan, 0.3));
        ASSERT_EQ(drawn.fills.size(), 1u);
        // Only the stroke is weaker than in the normal view, 0.3 against 0.9; the fill is slightly
        // stronger, 0.055 against 0.04.
        EXPECT_EQ(drawn.fills[0].fill->color, PlanColor::named(ColorRole::Cyan, 0.055));
    }
    // Outside the overlay it is the last option alone that removes the peaks.
    EXPECT_TRUE(sort(draw(full(), plan::Options{{}, false, false, false})).dashed.empty());
}

TEST_F(ConsoleSpectrumPlanTest, NineBusesReuseThePaletteFromTheSeventh) {
    std::vector<Uuid> buses;
    SpectrumReadings levels = masterOnly(slope());
    for (int i = 0; i < 9; ++i) {
        buses.push_back(Uuid::random());
        levels.buses.emplace_back(buses.back().text(), f32(flat(-20.0 - i)));
    }
    // Calls the plan directly because draw() always passes just two buses.
    const Drawn drawn = sort(plan::plan(levels, buses, {}, W, H));
    ASSERT_EQ(drawn.curves.size(), 10u);
    EXPECT_EQ(role(drawn.curves[0]), ColorRole::Yellow);
    // The 1 skips the master's curve. The palette has six colours, so bus 6 looks like bus 0, bus
    // 7 like bus 1 and bus 8 like bus 2.
    for (int i = 6; i < 9; ++i) EXPECT_EQ(role(drawn.curves[static_cast<std::size_t>(1 + i)]), role(drawn.curves[static_cast<std::size_t>(1 + i - 6)]));
    // Without this a palette of one repeated colour would pass the loop above.
    EXPECT_NE(role(drawn.curves[1]), role(drawn.curves[2]));
}

TEST_F(ConsoleSpectrumPlanTest, AfterAStopTheFrozenMasterIsDrawnAlone) {
    const Drawn running = sort(draw(full()));
    SpectrumReadings stopped = full();
    // A stopped snapshot keeps only the master's levels; buses and peaks are emptied.
    stopped.buses.clear();
    stopped.peakHold.clear();
    const Drawn after = sort(draw(stopped));
    ASSERT_EQ(after.curves.size(), 1u);
    // The same points as while running show that the master's curve does not depend on the buses
    // or peaks being there.
    EXPECT_EQ(points(after.curves[0]), points(running.curves[0]));
    EXPECT_TRUE(after.dashed.empty());
    EXPECT_EQ(after.grid.size(), 5u);
    EXPECT_TRUE(sort(draw(stopped, {.busId = a})).curves.empty());
}

TEST_F(ConsoleSpectrumPlanTest, ScaleLabelsSitOnTheCurvesAxesInsideTheEdges) {
    // At height 200 the ends would sit at y = 200 and 0, but are moved in by 8 to 192 and 8 so the
    // text is not cut. The inner labels keep their true place, such as -60 dB at 150.
    const std::vector<plan::ScaleLabel> levels = plan::levelLabels(200.0);
    const std::vector<plan::ScaleLabel> expectedLevels = {
        {"-80", {14, 192}}, {"-60", {14, 150}}, {"-40", {14, 100}}, {"-20", {14, 50}}, {"0", {14, 8}}};
    EXPECT_EQ(levels, expectedLevels);

    const std::vector<plan::ScaleLabel> f = plan::frequencyLabels(600.0);
    std::vector<std::string> texts;
    for (const auto& label : f) texts.push_back(label.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"}));
    EXPECT_EQ(f.front().centre, (PointF{10.0, 6.0}));
    EXPECT_EQ(f.back().centre, (PointF{586.0, 6.0}));
    // Index 5 is "1k", and 1000 / 20 = 50. The next check repeats the result as a plain number, so
    // a mistake in the formula would show.
    EXPECT_NEAR(f[5].centre.x, 600.0 * std::log10(50.0) / 3.0, 1e-9);
    EXPECT_NEAR(f[5].centre.x, 339.8, 0.05);

    struct Text {
        double hz;
        const char* text;
    };
    // Frequencies are cut off, not rounded: 999.9 stays below the switch to "k", and 1500 gives
    // "1k".
    for (const Text& t : {Text{20, "20"}, Text{999.9, "999"}, Text{1000, "1k"}, Text{1500, "1k"}, Text{12345, "12k"}})
        EXPECT_EQ(plan::frequencyText(t.hz), t.text) << t.hz;

    const DrawPlan labels = plan::labelsPlan(f);
    ASSERT_EQ(labels.size(), f.size());
    const auto& first = std::get<PlanText>(labels.primitives().front());
    // A label's centre is the middle of its text box, not a corner, on both axes.
    EXPECT_DOUBLE_EQ(first.box.x + first.box.width / 2, 10.0);
    EXPECT_DOUBLE_EQ(first.box.y + first.box.height / 2, 6.0);
    EXPECT_EQ(first.pixelSize, 9);
    EXPECT_TRUE(first.monospaced);
    EXPECT_EQ(first.color, PlanColor::named(ColorRole::Secondary));
}

// Narrow strips and short areas leave labels out rather than run them together: what stays keeps
// its place on the axis, the ends first, and no two boxes (with their gap) meet.
TEST_F(ConsoleSpectrumPlanTest, CrowdedScaleLabelsGiveWayByRank) {
    const auto textsOf = [](const std::vector<plan::ScaleLabel>& labels) {
        std::vector<std::string> out;
        for (const auto& label : labels) out.push_back(label.text);
        return out;
    };
    const struct Case {
        double width;
        std::vector<std::string> kept;
    } widths[] = {
        {600, {"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"}},
        {340, {"20", "50", "100", "200", "500", "1k", "2k", "5k", "20k"}},
        {200, {"20", "50", "100", "500", "1k", "2k", "5k", "20k"}},
        {60, {"20", "20k"}},
        {10, {"20"}},
    };
    // At width 340, "10k" falls at about 306, only 20 from "20k" at 326, and gives way to the end
    // label. At width 10 the two ends collide as well, and "20" wins.
    for (const Case& c : widths) {
        SCOPED_TRACE(c.width);
        const std::vector<plan::ScaleLabel> labels = plan::frequencyLabels(c.width);
        EXPECT_EQ(textsOf(labels), c.kept);
        // Comparing neighbours is enough because the labels come in rising order; a single label
        // has nothing to compare.
        for (std::size_t i = 1; i < labels.size(); ++i) {
            const double apart = labels[i].centre.x - labels[i - 1].centre.x;
            const double reach = (plan::scaleLabelWidth(labels[i].text) + plan::scaleLabelWidth(labels[i - 1].text)) / 2;
            EXPECT_GE(apart, reach + plan::kScaleLabelGap) << labels[i - 1].text << " / " << labels[i].text;
        }
    }
    const struct Levels {
        double height;
        std::vector<std::string> kept;
    } heights[] = {
        {200, {"-80", "-60", "-40", "-20", "0"}},
        {50, {"-80", "-40", "0"}},
        {40, {"-80", "-40", "0"}},
        {30, {"-80", "0"}},
        {20, {"0"}},
        {8, {"0"}},  // every level pinned at the top edge
    };
    // At height 30 the ends sit at 22 and 8, and "-40" at 15 is too close to both. At height 20
    // the ends are only 4 apart, so "0" stays and "-80" goes.
    for (const Levels& c : heights) {
        SCOPED_TRACE(c.height);
        const std::vector<plan::ScaleLabel> labels = plan::levelLabels(c.height);
        EXPECT_EQ(textsOf(labels), c.kept);
        for (std::size_t i = 1; i < labels.size(); ++i)
            EXPECT_GE(labels[i - 1].centre.y - labels[i].centre.y, plan::kScaleLineHeight);
    }
}

}  // namespace
}  // namespace veltro
