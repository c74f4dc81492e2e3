/*
 * Checks how a list of band levels becomes a plan of rectangles. The bars() helper builds a plan,
 * checks that its numbers are finite and hands back the rectangles, so the geometry cases compare
 * plain positions and sizes. The colour case reads the plan's primitives directly, because bars()
 * drops the colour.
 */
#include "Views/TrayPanel/Core/SpectrumPlan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace veltro {
namespace {

std::vector<RectF> bars(const std::vector<float>& bands, double width, double height, const SpectrumStyle& style = {}) {
    const DrawPlan plan = spectrumPlan(bands, style, width, height);
    EXPECT_TRUE(plan.allFinite());
    std::vector<RectF> out;
    for (const auto& primitive : plan.primitives()) {
        const auto* fill = std::get_if<PlanFillRect>(&primitive);
        // A failed expectation here doesn't end the test, so the null test below still guards the
        // read of the rectangle.
        EXPECT_NE(fill, nullptr) << "a bar spectrum fills rectangles only";
        if (fill != nullptr) out.push_back(fill->rect);
    }
    return out;
}

TEST(SpectrumPlan, NoBandsDrawNothingAtAnySize) {
    // Zero bands would make the slot width a division by zero, and bars() also checks the plan is
    // finite, here even for a view of no size.
    for (double size : {0.0, 40.0, 1000.0}) EXPECT_TRUE(bars({}, size, size).empty());
}

TEST(SpectrumPlan, OneBandAtHalfTheRangeFillsItsSlotToHalfHeight) {
    const auto result = bars({-40.0f}, 100, 50);
    ASSERT_EQ(result.size(), 1u);
    // With a range of -80 to 0, -40 gives 40 / 80 = 0.5, so 25 of 50 in height and a top at 25.
    // The single slot is 100 wide, less a gap of 0.5.
    EXPECT_EQ(result[0], (RectF{0, 25, 99.5, 25}));
    EXPECT_DOUBLE_EQ(result[0].bottom(), 50.0);
}

TEST(SpectrumPlan, BandsShareTheWidthWithAGapAtEachSlotsRight) {
    const auto result = bars({0.0f, -20.0f, -60.0f, -80.0f}, 200, 80);
    ASSERT_EQ(result.size(), 4u);
    // Four bands in 200 give slots of 50. Over a range of 80 dB in a height of 80, each decibel is
    // one unit: -20 stands 60 above the floor.
    const double heights[] = {80, 60, 20, 0};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(result[i].x, 50.0 * static_cast<double>(i));
        EXPECT_DOUBLE_EQ(result[i].width, 49.5);
        EXPECT_DOUBLE_EQ(result[i].height, heights[i]);
        EXPECT_DOUBLE_EQ(result[i].bottom(), 80.0);
    }
}

TEST(SpectrumPlan, LevelsOutsideTheRangeOrNotANumberStayInsideTheView) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Out-of-range levels are clamped to an empty or a full bar, and a NaN counts as the floor.
    // The bar itself stays in the plan, with height 0.
    const struct {
        float level;
        double height;
    } cases[] = {{-80.0f, 0}, {-200.0f, 0}, {-inf, 0}, {nan, 0}, {0.0f, 40}, {6.0f, 40}, {inf, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        const auto result = bars({c.level}, 30, 40);
        ASSERT_EQ(result.size(), 1u);
        EXPECT_DOUBLE_EQ(result[0].height, c.height);
        EXPECT_DOUBLE_EQ(result[0].y, 40 - c.height);
    }
}

TEST(SpectrumPlan, FloorAndCeilingRescaleLinearly) {
    // Height is (level - floor) / (ceiling - floor) of the view: for -80 to -40, a level of -50
    // gives 30 / 40, so 75 of 100.
    const struct {
        float floor, ceiling, level;
        double height;
    } cases[] = {{-60, 0, -30, 50}, {-80, -40, -50, 75}, {-100, 0, -75, 25}, {-80, 20, -30, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.floor);
        SpectrumStyle style;
        style.dbFloor = c.floor;
        style.dbCeiling = c.ceiling;
        const auto result = bars({c.level}, 10, 100, style);
        ASSERT_EQ(result.size(), 1u);
        EXPECT_NEAR(result[0].height, c.height, 1e-4);
    }
}

TEST(SpectrumPlan, BarsCarryTheColourAtTheViewsOpacity) {
    SpectrumStyle style;
    style.color = PlanColor::named(ColorRole::Green);
    style.opacity = 0.35;
    const DrawPlan named = spectrumPlan(std::vector<float>{-10.0f, -20.0f}, style, 20, 20);
    for (const auto& primitive : named.primitives()) EXPECT_EQ(std::get<PlanFillRect>(primitive).color, PlanColor::named(ColorRole::Green, 0.35));

    style.color = PlanColor::explicitValue({10, 20, 30, 255});
    style.opacity = 0.0;
    const DrawPlan invisible = spectrumPlan(std::vector<float>{-10.0f}, style, 20, 20);
    // Opacity 0 scales the explicit alpha from 255 to 0 but still leaves the bar in the plan, so
    // at(0) finds it.
    EXPECT_EQ(std::get<PlanFillRect>(invisible.primitives().at(0)).color.rgba, (Rgba{10, 20, 30, 0}));
}

}  // namespace
}  // namespace veltro
