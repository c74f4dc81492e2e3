/*
 * Checks the rectangles a meter column puts in its draw plan, without painting any pixels. The
 * column() helper fills in a MeterColumn and layers() turns its plan into a list of rectangles,
 * back to front. That order is what the tests index by: track at 0, fill at 1, then the peak line
 * when there is one, and the clip mark last.
 */
#include "Views/Widgets/LiveViews/Core/MeterColumn.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace veltro {
namespace {

std::vector<PlanFillRect> layers(const MeterColumn& column) {
    std::vector<PlanFillRect> out;
    const DrawPlan plan = column.plan();
    EXPECT_TRUE(plan.allFinite());
    // std::get throws if a primitive is of another kind, so a column that starts to draw anything
    // but filled rectangles fails here.
    for (const auto& primitive : plan.primitives()) out.push_back(std::get<PlanFillRect>(primitive));
    return out;
}

MeterColumn column(float fill, float peak = 0.0f, bool clip = false) {
    MeterColumn c;
    // With a height of 100, a level of 0.25 is 25 units of fill and its top edge lies at y = 75.
    c.frame = {0, 0, 10, 100};
    c.fill = fill;
    c.peak = peak;
    c.clipLit = clip;
    return c;
}

TEST(MeterColumn, FillColourFollowsTheLevelAtItsBoundaries) {
    const struct {
        float level;
        // Both limits belong to the lower colour: 0.8 is still green and 0.95 still yellow. The
        // colour is taken from the level as given, so 1.5 is red.
        ColorRole role;
    } cases[] = {{0.0f, ColorRole::Green}, {0.8f, ColorRole::Green}, {0.81f, ColorRole::Yellow}, {0.9f, ColorRole::Yellow},
                 {0.95f, ColorRole::Yellow}, {0.96f, ColorRole::Red}, {1.5f, ColorRole::Red}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(MeterColumn::fillColor(c.level), c.role);
        EXPECT_EQ(layers(column(c.level)).at(1).color, PlanColor::named(c.role));
    }
}

TEST(MeterColumn, TrackThenFillClampedToTheFrameForDrawing) {
    const struct {
        float level;
        double height;
    } cases[] = {{-0.5f, 0}, {0.0f, 0}, {0.25f, 25}, {1.0f, 100}, {3.0f, 100}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        const auto result = layers(column(c.level));
        // The fill stays in the plan at zero height, so even a level of 0 or NaN gives two layers.
        ASSERT_EQ(result.size(), 2u);
        EXPECT_EQ(result[0].rect, (RectF{0, 0, 10, 100}));
        EXPECT_EQ(result[0].color, PlanColor::named(ColorRole::Grey, 0.12));
        EXPECT_EQ(result[1].rect, (RectF{0, 100 - c.height, 10, c.height}));
    }
}

TEST(MeterColumn, PeakLineIsCentredAtThePeakOnlyAboveOnePercent) {
    // The limit itself draws no line: 0.01 leaves just track and fill, while 0.011 adds a third
    // layer.
    EXPECT_EQ(layers(column(0.0f, 0.01f)).size(), 2u);
    const struct {
        float peak;
        double centre;
    } cases[] = {{0.011f, 100 - 1.1}, {0.5f, 50}, {1.0f, 0}, {2.0f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peak);
        const auto result = layers(column(0.0f, c.peak));
        ASSERT_EQ(result.size(), 3u);
        // The line is one unit high, so its top is half a unit above its centre. At full scale the
        // centre is 0 and the top -0.5, half outside the frame.
        EXPECT_NEAR(result[2].rect.y + 0.5, c.centre, 1e-5);
        EXPECT_DOUBLE_EQ(result[2].rect.height, 1.0);
        EXPECT_DOUBLE_EQ(result[2].rect.width, 10.0);
        EXPECT_EQ(result[2].color, PlanColor::named(ColorRole::White, 0.9));
    }
}

TEST(MeterColumn, ClipMarkIsTwoTallAtTheTopInFront) {
    const auto result = layers(column(0.2f, 0.5f, true));
    ASSERT_EQ(result.size(), 4u);
    EXPECT_EQ(result[3].rect, (RectF{0, 0, 10, 2}));
    EXPECT_EQ(result[3].color, PlanColor::named(ColorRole::Red));
}

}  // namespace
}  // namespace veltro
