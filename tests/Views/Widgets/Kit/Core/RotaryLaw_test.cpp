/*
 * Checks the arithmetic behind a rotary knob, from value to fraction, through a drag, to the
 * drawing. The law maps values to fractions of the sweep and back, linearly or logarithmically. A
 * drag is pressed, moved and then released or cancelled; it adds vertical travel to the fraction
 * it started from and hands out the value to write on release. The knob turns a fraction into a
 * pointer angle, an arc and a list of shapes to paint.
 */
#include "Views/Widgets/Kit/Core/RotaryLaw.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>

namespace veltro {
namespace {

// The fields are the lower end, the upper end and whether the scale is logarithmic.
constexpr RotaryLaw kLinear{0.0f, 100.0f, false};
constexpr RotaryLaw kLog{20.0f, 20000.0f, true};

// Fractions may leave 0 to 1, so a value beyond the range stays recognisable: 150 of 100 gives
// 1.5, and 200000 Hz gives log10(10000) / 3 = 4/3. Below a logarithmic range the result is 0,
// which also covers values such as -5 that have no logarithm.
TEST(RotaryLaw, FractionsAreUnclampedAndLogarithmicValuesBelowTheRangeSitAtZero) {
    const struct {
        RotaryLaw law;
        float value;
        double fraction;
    } cases[] = {
        {kLinear, 25.0f, 0.25},   {kLinear, 0.0f, 0.0},   {kLinear, 100.0f, 1.0},
        {kLinear, 150.0f, 1.5},   {kLinear, -50.0f, -0.5}, {kLog, 20.0f, 0.0},
        {kLog, 20000.0f, 1.0},    {kLog, 10.0f, 0.0},      {kLog, -5.0f, 0.0},
        {kLog, 200000.0f, 4.0 / 3.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.law.fraction(c.value), c.fraction, 1e-6) << c.value;
    EXPECT_EQ(kLog.fraction(10.0f), 0.0) << "exactly 0 below the range";
    // The middle of a logarithmic range is sqrt(20 * 20000) = 632.46.
    EXPECT_NEAR(kLog.fraction(632.46f), 0.5, 1e-5) << "the geometric mean stands straight up";
}

// The way back does clamp, so value and fraction are inverses only inside the range. NaN gives the
// lower end.
TEST(RotaryLaw, ValuesOfFractionsAreClampedToTheRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        RotaryLaw law;
        double fraction;
        float value;
    } cases[] = {
        {kLinear, 0.25, 25.0f}, {kLinear, -0.2, 0.0f}, {kLinear, 1.7, 100.0f}, {kLinear, nan, 0.0f},
        {kLog, 0.0, 20.0f},     {kLog, 1.0, 20000.0f}, {kLog, 2.0, 20000.0f},  {kLog, nan, 20.0f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(c.law.value(c.fraction), c.value) << c.fraction;
    EXPECT_NEAR(kLog.value(0.5), 632.46f, 0.01f);
}

// A full sweep takes 160 points of upward travel, and the fine mode cuts the travel to a tenth.
// From 25, going up 80 adds 80 / 160 = 0.5 and shows 75, while the same travel in fine mode adds
// 0.05 and shows 30. Results past either end are clamped.
TEST(RotaryDrag, SweepsFromTheBoundValuesFractionOverTheWholeTravel) {
    struct Step {
        double dy;
        bool fine;
    };
    const struct {
        const char* name;
        float bound;
        std::vector<Step> steps;
        float shown;
    } cases[] = {
        {"up 80", 25.0f, {{-20, false}, {-40, false}, {-80, false}}, 75.0f},
        {"up 80 fine", 25.0f, {{-20, true}, {-80, true}}, 30.0f},
        // The fine factor applies to the whole travel from the press.
        {"fine after 40", 25.0f, {{-20, false}, {-40, false}, {-60, true}, {-80, true}}, 30.0f},
        {"fine released", 25.0f, {{-40, true}, {-80, false}}, 75.0f},
        {"up 500", 60.0f, {{-250, false}, {-500, false}}, 100.0f},
        {"down far", 60.0f, {{400, false}, {900, false}}, 0.0f},
        {"back to the start", 37.0f, {{-30, false}, {0, false}}, 37.0f},
    };
    for (const auto& c : cases) {
        RotaryDrag drag(kLinear);
        drag.press({24, 24});
        // Each position is measured from the press at y = 24, not from the move before it.
        // Negative dy is upward and raises the value.
        for (const Step& s : c.steps) drag.move({24, 24 + s.dy}, s.fine, c.bound);
        ASSERT_TRUE(drag.dragging()) << c.name;
        EXPECT_FLOAT_EQ(*drag.dragValue(), c.shown) << c.name;
        // Release both hands over the value to write and ends the press, so the shown value has to
        // be read before it.
        const auto written = drag.release();
        ASSERT_TRUE(written.has_value()) << c.name;
        EXPECT_FLOAT_EQ(*written, c.shown) << c.name;
        EXPECT_FALSE(drag.pressed()) << c.name;
    }
}

TEST(RotaryDrag, OriginIsTakenOnceFromTheBoundValueAtTheFirstChange) {
    RotaryDrag drag(kLinear);
    drag.press({24, 24});
    // The distance is about 1.41 points. The drag starts at 2, as the next move shows.
    EXPECT_FALSE(drag.move({25, 25}, false, 25.0f)) << "less than 2 points starts nothing";
    EXPECT_FALSE(drag.origin().has_value());
    EXPECT_TRUE(drag.move({24, 22}, false, 25.0f));
    // The origin is the bound value's fraction at the move that starts the drag: 25 of 100 gives
    // 0.25.
    EXPECT_FLOAT_EQ(static_cast<float>(*drag.origin()), 0.25f);
    // A model change meanwhile neither moves the origin nor the shown value.
    drag.move({24, 24 - 80}, false, 90.0f);
    // The origin of 0.25 plus half a sweep gives 75, although the bound value passed in is now 90.
    EXPECT_FLOAT_EQ(*drag.dragValue(), 75.0f);
    // Horizontal movement is ignored.
    drag.move({124, 24 - 80}, false, 90.0f);
    EXPECT_FLOAT_EQ(*drag.dragValue(), 75.0f);
}

TEST(RotaryDrag, APressWithoutAMoveOrACancelledDragWritesNothing) {
    RotaryDrag still(kLinear);
    still.press({24, 24});
    // 1.4 points on both axes make a distance of 1.98, just short of the threshold, so the release
    // has nothing to write.
    still.move({25.4, 25.4}, false, 10.0f);
    EXPECT_FALSE(still.release().has_value());

    RotaryDrag cut(kLinear);
    cut.press({24, 24});
    cut.move({24, 0}, false, 10.0f);
    // The move before this did start a drag, so it is the cancel that discards the value.
    cut.cancel();
    EXPECT_FALSE(cut.release().has_value());
    EXPECT_FALSE(cut.move({24, -40}, false, 10.0f)) << "moves after the end are ignored";

    RotaryDrag log(kLog);
    log.press({24, 24});
    log.move({24, 24 - 80}, false, 20.0f);
    // The travel adds to the fraction, not to the value: half a sweep from the bottom of the
    // logarithmic range lands on its geometric mean.
    EXPECT_NEAR(*log.release(), 632.46f, 0.01f);
}

// The pointer angle is -135 + 270 * fraction and is not clamped, so 1.5 turns it to 270. The arc
// is 0.75 * fraction as a share of the full circle, held between 0 and 1: 1.5 would give 1.125 and
// is cut to 1. NaN is treated as 0 in both.
TEST(RotaryKnob, PointerAndArcFollowTheFraction) {
    const struct {
        double fraction, pointer, arc;
    } cases[] = {
        {0.25, -67.5, 0.1875}, {0.0, -135.0, 0.0}, {0.5, 0.0, 0.375}, {1.0, 135.0, 0.75},
        {1.5, 270.0, 1.0},     {-0.5, -270.0, 0.0}, {std::nan(""), -135.0, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(RotaryKnob::pointerAngle(c.fraction), c.pointer) << c.fraction;
        EXPECT_DOUBLE_EQ(RotaryKnob::arcFraction(c.fraction), c.arc) << c.fraction;
    }
    EXPECT_TRUE(RotaryKnob::hits({24, 24}));
    // The circle has radius 24 around (24, 24), and a point exactly on its edge still counts.
    EXPECT_TRUE(RotaryKnob::hits({24, 0}));
    EXPECT_FALSE(RotaryKnob::hits({2, 2})) << "the square's corners are outside the circle";
}

TEST(RotaryKnob, PlanDrawsTrackArcFaceAndPointerInTheTint) {
    const Rgba panel{19, 23, 32, 255};
    const DrawPlan plan = RotaryKnob::plan(0.5, ColorRole::Purple, panel);
    // The order is the painting order: track, arc, face, pointer. The accesses by index below rely
    // on this size, hence the ASSERT.
    ASSERT_EQ(plan.size(), 4u);
    EXPECT_TRUE(plan.allFinite());
    const auto& track = std::get<PlanShape>(plan.primitives()[0]);
    ASSERT_TRUE(track.stroke);
    EXPECT_EQ(track.stroke->color, PlanColor::named(ColorRole::Primary, 0.12));
    EXPECT_EQ(track.stroke->cap, LineCap::Butt);
    EXPECT_DOUBLE_EQ(track.stroke->width, 5.0);

    const auto& arc = std::get<PlanShape>(plan.primitives()[1]);
    ASSERT_TRUE(arc.stroke);
    EXPECT_EQ(arc.stroke->color, PlanColor::named(ColorRole::Purple));
    EXPECT_EQ(arc.stroke->cap, LineCap::Round);
    // From the lower left (7:30) over the top: at f = 0.5 it ends straight up.
    const auto& elements = arc.path.elements();
    // With y growing downward, the lower left at 45 degrees is (24 - 16.97, 24 + 16.97).
    EXPECT_NEAR(elements.front().p1.x, 24 - 24 * std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(elements.front().p1.y, 24 + 24 * std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(elements.back().p3.x, 24.0, 1e-9);
    EXPECT_NEAR(elements.back().p3.y, 0.0, 1e-9);

    const auto& face = std::get<PlanShape>(plan.primitives()[2]);
    ASSERT_TRUE(face.fill && face.fill->gradient);
    EXPECT_EQ(face.fill->gradient->from.rgba, panel);
    EXPECT_EQ(face.fill->gradient->to, PlanColor::named(ColorRole::Black, 0.35));
    EXPECT_EQ(face.fill->gradient->start, (PointF{5, 5}));
    EXPECT_EQ(face.fill->gradient->end, (PointF{43, 43}));

    // Straight up at f = 0.5: the capsule spans 24 ± 1 across and 12 ± 6.5 above the centre.
    const auto& pointer = std::get<PlanShape>(plan.primitives()[3]);
    // Both start at the opposite edge of the 48-point square, so the first point read replaces
    // them.
    double top = 48, bottom = 0;
    for (const auto& e : pointer.path.elements()) {
        // A closing element has no point of its own to measure.
        if (e.op == PlanPath::Op::Close) continue;
        top = std::min(top, e.p1.y);
        bottom = std::max(bottom, e.p1.y);
    }
    EXPECT_NEAR(top, 24 - 12 - 6.5, 1e-9);
    EXPECT_NEAR(bottom, 24 - 12 + 6.5, 1e-9);

    // Without the arc the face and the pointer move up by one index.
    EXPECT_EQ(RotaryKnob::plan(0.0, ColorRole::Cyan, panel).size(), 3u) << "no arc at the start of the sweep";
    EXPECT_TRUE(RotaryKnob::plan(std::nan(""), ColorRole::Cyan, panel).allFinite());
}

}  // namespace
}  // namespace veltro
