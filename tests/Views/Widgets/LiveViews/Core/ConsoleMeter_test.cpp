/*
 * Checks the stereo level meter through the drawing plan it returns and the levels it keeps per
 * channel. A paint reads the current peak levels, the processing flag, the user's settings and the
 * clock, moves the levels and held peaks on by the time passed, and returns the shapes to draw. A
 * meter built with a bus id follows that bus, and one without follows the loudest of all buses.
 * Since the state advances in paint(), a test has to paint repeatedly to let time take effect.
 */
#include "Views/Widgets/LiveViews/Core/ConsoleMeter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <variant>
#include <vector>

#include "Controller/ControllerTestFixture.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Models/UserPreferences.hpp"
#include "support/TestWrite.hpp"

namespace veltro {
namespace {

using namespace std::chrono_literals;

// Converts decibels to amplitude: 0 dB gives 1.0 and -20 dB gives 0.1.
float linear(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// The filled rectangles of a plan in one colour.
std::vector<RectF> fills(const DrawPlan& plan, const PlanColor& color) {
    // Keeps the order of drawing, which the tests that index into the result depend on.
    std::vector<RectF> out;
    for (const auto& primitive : plan.primitives()) {
        if (const auto* fill = std::get_if<PlanFillRect>(&primitive); fill != nullptr && fill->color == color) out.push_back(fill->rect);
    }
    return out;
}

// fills() compares the whole colour including its opacity, so these values must equal the meter's
// own exactly or the lists come back empty.
const PlanColor kLane = PlanColor::named(ColorRole::Grey, 0.18);
const PlanColor kSegment = PlanColor::named(ColorRole::Black, 0.28);
const PlanColor kPeak = PlanColor::named(ColorRole::White, 0.85);
const PlanColor kClip = PlanColor::named(ColorRole::Red);

// The clip marks of a vertical meter: red, 2 tall, at the top.
std::vector<RectF> clipMarks(const DrawPlan& plan) {
    std::vector<RectF> out;
    for (const RectF& r : fills(plan, kClip)) {
        // A full-scale bar is also red and also starts at the top, so the height of 2 is what
        // tells a mark from a bar.
        if (r.y == 0.0 && r.height == 2.0) out.push_back(r);
    }
    return out;
}

class ConsoleMeterTest : public ::testing::Test {
protected:
    ConsoleMeterTest() {
        // The controller must be made before state() is used, as that dereferences the machine's
        // state pointer.
        machine.makeController();
        TestWrite::set(state().status().isProcessing, true);
    }
    DspAppState& state() { return *machine.state; }
    DrawPlan paint(ConsoleMeter& meter, double width = 18, double height = 150) {
        return meter.paint(state().meters(), state().status().isProcessing.get(), width, height, machine.settings,
                           machine.clock);
    }
    // Paints at 30 Hz for `seconds` with the master at `linearLevel` on both channels.
    void run(ConsoleMeter& meter, double seconds, float linearLevel) {
        DspAppStateTestAccess::meters(state()).peakLevels = {{bus, {linearLevel, linearLevel}}};
        // Rounds because products such as 2.9 × 30 may fall just under the whole number and lose a
        // frame when cut. 0.2 s gives 6 paints, and 1/30 s gives exactly one.
        for (int i = 0; i < static_cast<int>(std::lround(seconds * 30.0)); ++i) {
            // Time moves before the paint, so each paint, the first included, sees one frame more
            // than the step before it.
            machine.clock.advance(std::chrono::nanoseconds(33'333'333));
            paint(meter);
        }
    }

    testing::ControllerFixture machine;
    Uuid bus = Uuid::random();
};

TEST_F(ConsoleMeterTest, AHorizontalMeterIsTheVerticalOneTurnedAQuarter) {
    ConsoleMeter meter(std::nullopt, true);
    // The meter has no bus id, so this single bus is also the loudest and sets both channels to
    // full scale.
    DspAppStateTestAccess::meters(state()).peakLevels = {{bus, {1.0f, 1.0f}}};
    const DrawPlan plan = paint(meter, 200, 20);
    EXPECT_TRUE(plan.allFinite());
    // Two lanes 9 high with a 2-pt gap, the left channel on top.
    EXPECT_EQ(fills(plan, kLane), (std::vector<RectF>{{0, 0, 200, 9}, {0, 11, 200, 9}}));
    // Bars grow from the left edge: full scale fills the lane.
    EXPECT_EQ(fills(plan, PlanColor::named(ColorRole::Red)).front(), (RectF{0, 0, 200, 9}));
    // Segment lines every 5 along the width.
    const auto segments = fills(plan, kSegment);
    ASSERT_EQ(segments.size(), 80u);
    // The horizontal right end corresponds to the vertical top, so the lines count down from
    // there: 199, 194, and so on to 4 for i = 39. That makes 200 / 5 = 40 in each lane.
    for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(segments[i], (RectF{199.0 - 5.0 * static_cast<double>(i), 0, 1, 9}));
    // The clip mark is the rightmost 2 points of each lane, and the peak line lies at the right end.
    const auto clip = fills(plan, kClip);
    ASSERT_EQ(clip.size(), 4u);  // two full red bars, then the two marks drawn last in each lane
    // The bars share the clip colour, so the list runs bar, mark, bar, mark and the marks sit at
    // indexes 1 and 3.
    EXPECT_EQ(clip[1], (RectF{198, 0, 2, 9}));
    EXPECT_EQ(clip[3], (RectF{198, 11, 2, 9}));
    EXPECT_EQ(fills(plan, kPeak), (std::vector<RectF>{{199, 0, 1, 9}, {199, 11, 1, 9}}));
}

TEST_F(ConsoleMeterTest, AfterAStopTheMasterShowsEmptyLanesAndThePeakLineAtTheBottom) {
    ConsoleMeter meter;
    // Leaves full bars, held peaks and lit clip marks behind, so the paint after the stop has
    // something to clear.
    run(meter, 0.5, 1.0f);
    TestWrite::set(state().status().isProcessing, false);
    DspAppStateTestAccess::meters(state()).peakLevels.clear();
    const DrawPlan plan = paint(meter);
    // Lane width (18 − 2) / 2 = 8; no bar, no clip mark, the peak line at H − 1.
    EXPECT_EQ(fills(plan, kLane), (std::vector<RectF>{{0, 0, 8, 150}, {10, 0, 8, 150}}));
    EXPECT_EQ(fills(plan, kSegment).size(), 2u * 25u);
    EXPECT_EQ(fills(plan, kSegment)[1], (RectF{0, 6, 8, 1}));
    EXPECT_EQ(fills(plan, kPeak), (std::vector<RectF>{{0, 149, 8, 1}, {10, 149, 8, 1}}));
    // Each lane holds its background, 25 lines and the peak line, 54 shapes in all. The exact
    // total rules out a leftover bar or clip mark.
    EXPECT_EQ(plan.size(), 2u * (1u + 25u + 1u));
}

TEST_F(ConsoleMeterTest, ABusThatIsNotRenderingIsAHatchAndStartsAfreshAfterwards) {
    ConsoleMeter meter(bus);
    DspAppStateTestAccess::meters(state()).renderingBuses = {bus};
    run(meter, 0.2, 1.0f);
    DspAppStateTestAccess::meters(state()).renderingBuses.clear();
    const DrawPlan hatch = paint(meter, 18, 40);
    ASSERT_EQ(hatch.size(), 2u) << "the fill and one hatch path, nothing else";
    EXPECT_EQ(fills(hatch, PlanColor::named(ColorRole::Grey, 0.25)), (std::vector<RectF>{{0, 0, 18, 40}}));
    const auto& lines = std::get<PlanShape>(hatch.primitives()[1]);
    ASSERT_TRUE(lines.stroke);
    EXPECT_EQ(lines.stroke->color, PlanColor::named(ColorRole::Grey));
    EXPECT_DOUBLE_EQ(lines.stroke->width, 1.0);
    std::vector<PointF> points;
    for (const auto& element : lines.path.elements()) points.push_back(element.p1);
    // Each pair is one diagonal that drops 18 over the width of 18, that is 45 degrees. The lines
    // start 8 apart, from -20 above the top to 36, the last start inside the height of 40.
    const std::vector<PointF> expected{{0, -20}, {18, -2}, {0, -12}, {18, 6},  {0, -4}, {18, 14}, {0, 4},
                                       {18, 22}, {0, 12},  {18, 30}, {0, 20},  {18, 38}, {0, 28}, {18, 46},
                                       {0, 36},  {18, 54}};
    EXPECT_EQ(points, expected);

    // Rendering again: from −60 with no held peak.
    DspAppStateTestAccess::meters(state()).renderingBuses = {bus};
    DspAppStateTestAccess::meters(state()).peakLevels.clear();
    paint(meter);
    // The clock has not moved since the run at full scale, so a level that merely fell with time
    // would still be at 0 dB. Reading -60 shows that the hatch discarded the old state.
    EXPECT_FLOAT_EQ(meter.channels()[0].levelDb, -60.0f);
    EXPECT_FLOAT_EQ(meter.channels()[0].peakDb, -60.0f);

    // The master never takes the hatch.
    ConsoleMeter master;
    DspAppStateTestAccess::meters(state()).renderingBuses.clear();
    EXPECT_EQ(fills(paint(master), kLane).size(), 2u);
}

TEST_F(ConsoleMeterTest, LevelsComeFromTheBusOrTheLoudestOfAllBuses) {
    const Uuid other = Uuid::random();
    DspAppStateTestAccess::meters(state()).peakLevels = {{bus, {0.5f, 0.1f}}, {other, {0.2f, 0.7f}}};
    // The maximum is taken for each channel separately, so left and right can come from different
    // buses: 0.5 from the first and 0.7 from the other.
    EXPECT_EQ(ConsoleMeter::levels(state().meters(), std::nullopt), (std::pair<float, float>{0.5f, 0.7f}));
    EXPECT_EQ(ConsoleMeter::levels(state().meters(), other), (std::pair<float, float>{0.2f, 0.7f}));
    // A bus without a reading counts as silent, as does the master when there are no readings at
    // all.
    EXPECT_EQ(ConsoleMeter::levels(state().meters(), Uuid::random()), (std::pair<float, float>{0.0f, 0.0f}));
    DspAppStateTestAccess::meters(state()).peakLevels.clear();
    EXPECT_EQ(ConsoleMeter::levels(state().meters(), std::nullopt), (std::pair<float, float>{0.0f, 0.0f}));
}

TEST_F(ConsoleMeterTest, BarColourFollowsTheBallisticLevel) {
    const struct {
        double db;
        ColorRole color;
    } cases[] = {{-6.0, ColorRole::Green}, {-5.9, ColorRole::Yellow}, {-0.1, ColorRole::Red}, {-30.0, ColorRole::Green}};
    for (const auto& c : cases) {
        ConsoleMeter meter;
        DspAppStateTestAccess::meters(state()).peakLevels = {{bus, {linear(c.db), linear(c.db)}}};
        const DrawPlan plan = paint(meter);
        // At -0.1 dB the amplitude is about 0.9886, above the clip threshold, so two red marks are
        // drawn as well. Taking them away leaves one bar per channel in every case.
        EXPECT_EQ(fills(plan, PlanColor::named(c.color)).size() - clipMarks(plan).size(), 2u) << c.db;
    }
    // -6 dB itself still belongs to green; yellow begins above it.
    EXPECT_EQ(ConsoleMeter::barColor(-6.0f), ColorRole::Green);
    EXPECT_EQ(ConsoleMeter::barColor(-5.9f), ColorRole::Yellow);
    EXPECT_EQ(ConsoleMeter::barColor(-0.1f), ColorRole::Red);
}

TEST_F(ConsoleMeterTest, TheClipMarkLatchesForTheUsersTimeFromTheRawReading) {
    // The two readings lie on either side of 0.985. Only the left channel carries a signal, so at
    // most one mark can light.
    for (const float reading : {0.98856f, 0.98f}) {
        ConsoleMeter meter;
        DspAppStateTestAccess::meters(state()).peakLevels = {{bus, {reading, 0.0f}}};
        const bool lit = reading > 0.985f;
        EXPECT_EQ(clipMarks(paint(meter)).size(), lit ? 1u : 0u) << reading;
        // Silence from here on, so the mark stays through its latch alone: still lit after 2.9 s
        // and gone after 3.1 s.
        run(meter, 2.9, 0.0f);
        EXPECT_EQ(clipMarks(paint(meter)).size(), lit ? 1u : 0u) << reading;
        run(meter, 0.2, 0.0f);
        EXPECT_TRUE(clipMarks(paint(meter)).empty()) << reading;
    }
}

TEST_F(ConsoleMeterTest, LevelsFallAtMost24DbPerSecondAndPeaksHoldThenMeetThem) {
    ConsoleMeter meter;
    DspAppStateTestAccess::meters(state()).peakLevels = {{bus, {1.0f, 1.0f}}};
    paint(meter);
    EXPECT_FLOAT_EQ(meter.channels()[0].levelDb, 0.0f) << "no fall on the first update";

    // A 5 s pause counts as 1 s.
    machine.clock.advance(5s);
    DspAppStateTestAccess::meters(state()).peakLevels.clear();
    paint(meter);
    EXPECT_FLOAT_EQ(meter.channels()[0].levelDb, -24.0f);
    EXPECT_FLOAT_EQ(meter.channels()[0].peakDb, -24.0f) << "the hold ran out during the pause";

    // Hold 1.5 s from the last rise, then fall at 24 dB/s and meet the level.
    ConsoleMeter held;
    run(held, 1.0 / 30.0, 1.0f);
    // At 24 dB/s the level needs about 0.83 s to fall 20 dB, so it has settled by now, while 1.4 s
    // is still within the peak hold.
    run(held, 1.4, linear(-20.0));
    EXPECT_FLOAT_EQ(held.channels()[0].peakDb, 0.0f);
    EXPECT_NEAR(held.channels()[0].levelDb, -20.0f, 1e-3);
    run(held, 0.5, linear(-20.0));
    // 1.9 s have passed since the rise, 0.4 s of them after the hold, so the peak has fallen by
    // roughly 9.6 dB and is on its way to -20.
    EXPECT_LT(held.channels()[0].peakDb, -1.0f);
    EXPECT_GT(held.channels()[0].peakDb, -20.0f);
    run(held, 1.0, linear(-20.0));
    // Another second of falling would carry the peak past -30 dB, but it stops at the level and
    // does not go below it.
    EXPECT_NEAR(held.channels()[0].peakDb, -20.0f, 1e-3);
    EXPECT_GE(held.channels()[0].peakDb, held.channels()[0].levelDb);
}

TEST_F(ConsoleMeterTest, HoldAndLatchTimesAreReadAtEveryPaint) {
    // Stored as text on purpose: the hold then falls back to 1.5 s, while the latch stored as an
    // integer is used as given.
    machine.settings.setString(UserPreferences::Key::peakHoldSeconds, "4");
    machine.settings.setInt(UserPreferences::Key::clipLatchSeconds, 1);
    ConsoleMeter meter;
    run(meter, 1.0 / 30.0, 1.0f);
    run(meter, 0.9, 0.1f);
    EXPECT_EQ(clipMarks(paint(meter)).size(), 2u);
    run(meter, 0.2, 0.1f);
    EXPECT_TRUE(clipMarks(paint(meter)).empty()) << "a whole number of seconds reads";
    EXPECT_FLOAT_EQ(meter.channels()[0].peakDb, 0.0f);
    // 1.6 s after the rise the peak is already falling. With a hold of 4 s it would still stand at
    // 0 dB.
    run(meter, 0.5, 0.1f);
    EXPECT_LT(meter.channels()[0].peakDb, 0.0f) << "a hold stored as text counts as 1.5 s";
}

TEST_F(ConsoleMeterTest, AStepOfTheWallClockBackNeitherHoldsThePeakNorKeepsTheClipLit) {
    ConsoleMeter meter;
    run(meter, 1.0 / 30.0, 1.0f);
    // If hold and latch were timed by the wall clock, setting it back an hour would keep both
    // going for that hour. The waits below, 1.6 s and then 3.1 s in total, just pass the normal
    // 1.5 s and 3 s.
    machine.clock.stepWall(-3600.0);
    run(meter, 1.6, 0.1f);
    EXPECT_LT(meter.channels()[0].peakDb, 0.0f);
    run(meter, 1.5, 0.1f);
    EXPECT_TRUE(clipMarks(paint(meter)).empty());
}

// tick() takes the processing flag and returns whether to redraw. The first stopped tick still
// asks for a redraw, so the emptied meter gets drawn, and drewStopped() records that. A processing
// tick clears the record, so the next stop gets its one redraw again.
TEST_F(ConsoleMeterTest, RedrawsEveryTickWhileProcessingAndOnceAfterAStop) {
    ConsoleMeter meter;
    EXPECT_TRUE(meter.tick(true));
    EXPECT_TRUE(meter.tick(true));
    EXPECT_TRUE(meter.tick(false));
    EXPECT_TRUE(meter.drewStopped());
    EXPECT_FALSE(meter.tick(false));
    EXPECT_FALSE(meter.tick(false));
    EXPECT_TRUE(meter.tick(true));
    EXPECT_FALSE(meter.drewStopped());
    EXPECT_TRUE(meter.tick(false));
    EXPECT_FALSE(meter.tick(false));
}

}  // namespace
}  // namespace veltro
