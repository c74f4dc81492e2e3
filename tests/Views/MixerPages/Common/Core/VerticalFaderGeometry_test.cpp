/*
 * Checks the pure geometry of a vertical fader: from a level, a range and a height it derives the
 * fill, the thumb, the ticks, the hit area and a draw plan, without a widget. The worked numbers
 * assume 72 dB over 200 pt in a box 56 pt wide. Rectangles have y growing downwards, while the
 * fill and the thumb's centre are measured from the bottom.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <variant>

#include "Views/MixerPages/Common/Core/VerticalFaderGeometry.hpp"

namespace veltro {
namespace {

constexpr FaderScale::Range kRange{-60.0f, 12.0f};

TEST(VerticalFaderGeometryTest, FillAndThumb) {
    struct Row {
        float value;
        double fraction, fill, centre;
    };
    // -24 is 36 / 72 = 0.5 of the range, a fill of 100 pt. The thumb's centre stops 8.5 pt above
    // the bottom, so at -58.92 the fill is 3 pt but the thumb is still at rest. Levels outside the
    // range land on its ends, and NaN on the lower one.
    for (const Row& row : {Row{-60.0f, 0.0, 0.0, 8.5}, Row{12.0f, 1.0, 200.0, 190.5}, Row{-24.0f, 0.5, 100.0, 99.5},
                           Row{-80.0f, 0.0, 0.0, 8.5}, Row{20.0f, 1.0, 200.0, 190.5}, Row{std::nanf(""), 0.0, 0.0, 8.5},
                           Row{-58.92f, 0.015, 3.0, 8.5}}) {
        const VerticalFaderGeometry g(row.value, kRange, 200.0);
        EXPECT_NEAR(g.fraction(), row.fraction, 1e-6) << row.value;
        EXPECT_NEAR(g.fillHeight(), row.fill, 1e-4) << row.value;
        EXPECT_NEAR(g.thumbCentreAboveBottom(), row.centre, 1e-4) << row.value;
        const RectF thumb = g.thumbRect();
        EXPECT_NEAR(200.0 - (thumb.y + thumb.height / 2.0), row.centre, 1e-4) << row.value;
        EXPECT_DOUBLE_EQ(thumb.width, 38.0);
        EXPECT_DOUBLE_EQ(thumb.x, 9.0);  // centred in the 56-pt box, 5 pt over the track on each side
    }
    // +12: the thumb's top edge 1 pt below the fader's top.
    EXPECT_NEAR(VerticalFaderGeometry(12.0f, kRange, 200.0).thumbRect().y, 1.0, 1e-9);
    // An empty range draws nothing filled.
    EXPECT_EQ(VerticalFaderGeometry(0.0f, {12.0f, -60.0f}, 200.0).fillHeight(), 0.0);
}

TEST(VerticalFaderGeometryTest, TicksAreSpreadEvenlyAndTheOneAtTheValueIsLeftOut) {
    struct Row {
        float value;
        std::optional<std::size_t> hidden;
    };
    // Hidden ticks stand for levels 12 dB apart: 0 dB is 60 / 12 = 5, while -6 falls halfway
    // between two. At -24.001 the level is already too far from -24 to hide its tick.
    for (const Row& row : {Row{0.0f, 5}, Row{-60.0f, 0}, Row{12.0f, 6}, Row{-6.0f, std::nullopt}, Row{-24.0f, 3},
                           Row{-24.001f, std::nullopt}}) {
        const VerticalFaderGeometry g(row.value, kRange, 200.0);
        EXPECT_EQ(g.hiddenTick(), row.hidden) << row.value;
        std::size_t ticks = 0;
        const DrawPlan plan = g.plan();
        for (const auto& primitive : plan.primitives()) {
            // Ticks are recognised in the plan by their fill, white at 0.15, so another shape with
            // that fill would upset the count.
            const auto* shape = std::get_if<PlanShape>(&primitive);
            if (shape == nullptr || !shape->fill || shape->fill->color.role != ColorRole::White ||
                shape->fill->color.opacity != 0.15)
                continue;
            ++ticks;
        }
        EXPECT_EQ(ticks, row.hidden ? 6u : 7u) << row.value;
    }
    const VerticalFaderGeometry g(-6.0f, kRange, 200.0);
    for (std::size_t k = 0; k < 7; ++k) {
        const RectF tick = g.tickRect(k);
        EXPECT_DOUBLE_EQ(tick.y, static_cast<double>(k) * 200.0 / 7.0);
        EXPECT_DOUBLE_EQ(tick.width, 8.0);
        EXPECT_DOUBLE_EQ(tick.x + tick.width / 2.0, 28.0);
    }
}

TEST(VerticalFaderGeometryTest, PlanIsFiniteAndHitAreaIsTheTrack) {
    // The thumb is 17 pt high, so the three small heights leave it no room to travel, and 0 would
    // expose a division by the height.
    for (double h : {0.0, 1.0, 17.0, 200.0}) {
        for (float v : {-60.0f, 0.0f, 12.0f, std::nanf("")}) {
            EXPECT_TRUE(VerticalFaderGeometry(v, kRange, h).plan().allFinite()) << h << " " << v;
        }
    }
    const RectF hit = VerticalFaderGeometry(0.0f, kRange, 200.0).hitArea();
    // The hit area is narrower than the 38 pt thumb and centred in the box: (56 - 28) / 2 = 14.
    EXPECT_EQ(hit, (RectF{14.0, 0.0, 28.0, 200.0}));
}

}  // namespace
}  // namespace veltro
