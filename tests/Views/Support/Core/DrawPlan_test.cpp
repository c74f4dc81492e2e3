/*
 * Checks the geometry of the two corner path builders and the bookkeeping of a recorded draw plan.
 * The path tests look at the raw path elements, so nothing has to be painted. The plan test
 * records primitives and then reads back their order and whether all their coordinates are finite.
 */
#include "Views/Support/Core/DrawPlan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace veltro {
namespace {

// Every point of the path, control points included.
std::vector<PointF> points(const PlanPath& path) {
    std::vector<PointF> out;
    for (const auto& e : path.elements()) {
        // Close is skipped because it adds no point of its own to check.
        if (e.op == PlanPath::Op::Close) continue;
        out.push_back(e.p1);
        // A cubic curve lies within the hull of its start and its three points, so checking the
        // control points too bounds the whole curve.
        if (e.op == PlanPath::Op::Cubic) {
            out.push_back(e.p2);
            out.push_back(e.p3);
        }
    }
    return out;
}

TEST(DrawPlan, CornerPathsStayInsideTheirRectangleForAnyRadius) {
    const RectF rect{10, 20, 100, 30};
    // The rectangle is 30 high, so 15 is the largest radius that fits and 40 must be limited by
    // the builder.
    for (double radius : {0.0, 4.0, 12.0, 15.0, 40.0}) {
        for (const auto& path : {roundedRectPath(rect, radius), continuousCornerPath(rect, radius)}) {
            ASSERT_TRUE(path.allFinite());
            for (auto p : points(path)) {
                EXPECT_GE(p.x, rect.x);
                EXPECT_LE(p.x, rect.right());
                EXPECT_GE(p.y, rect.y);
                EXPECT_LE(p.y, rect.bottom());
            }
            EXPECT_EQ(path.elements().back().op, PlanPath::Op::Close);
        }
    }
}

TEST(DrawPlan, SmoothedCornersStartFartherFromTheVertexThanCircularOnes) {
    // With sides of 200, a radius of 10 is far from any limit, so both builders have room for the
    // full corner.
    const RectF rect{0, 0, 200, 200};
    // The first point is where the top side's straight part begins.
    const double circular = roundedRectPath(rect, 10).elements().front().p1.x;
    const double smoothed = continuousCornerPath(rect, 10).elements().front().p1.x;
    EXPECT_DOUBLE_EQ(circular, 10);
    EXPECT_GT(smoothed, 14);
}

TEST(DrawPlan, KeepsOrderAndReportsNonFiniteCoordinates) {
    DrawPlan plan;
    plan.fillRect({0, 0, 10, 10}, PlanColor::named(ColorRole::Red, 0.5));
    plan.text({0, 0, 10, 10}, "x", TextStyle::Caption, PlanColor::named(ColorRole::Primary));
    plan.line({0, 0}, {5, 5}, {PlanColor::explicitValue({1, 2, 3, 4}), 1});
    // Stops the test here on a wrong count, because the lines below index into the list.
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<PlanFillRect>(plan.primitives()[0]));
    EXPECT_TRUE(std::holds_alternative<PlanText>(plan.primitives()[1]));
    EXPECT_TRUE(plan.allFinite());

    PlanPath path;
    path.moveTo({0, 0}).lineTo({10, std::numeric_limits<double>::quiet_NaN()});
    plan.shape(path, PlanFill{PlanColor::named(ColorRole::Blue), std::nullopt});
    // One NaN in one point of the last shape is enough to turn the answer for the whole plan.
    EXPECT_FALSE(plan.allFinite());
}

}  // namespace
}  // namespace veltro
