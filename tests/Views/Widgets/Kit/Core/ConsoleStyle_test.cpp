/*
 * Pins the mixer's palette, surface colours and card drawing without any widget. The card plan is
 * plain data, a filled shape followed by its outline, so colours and geometry are compared value
 * by value. The surface colours feed the card's gradient, which is why both are checked for the
 * same appearances.
 */
#include "Views/Widgets/Kit/Core/ConsolePalette.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace veltro {
namespace {

// The index wraps at six: 6 gives the colour of 0, and 13 that of 1 (13 - 2 * 6).
TEST(ConsoleStyle, PaletteRepeatsEverySixBuses) {
    const struct {
        int index;
        ColorRole color;
    } cases[] = {{0, ColorRole::Cyan},  {1, ColorRole::Orange}, {2, ColorRole::Purple}, {3, ColorRole::Mint},
                 {4, ColorRole::Pink},  {5, ColorRole::Blue},   {6, ColorRole::Cyan},   {13, ColorRole::Orange}};
    for (const auto& c : cases) EXPECT_EQ(ConsoleStyle::color(c.index), c.color) << c.index;
}

// An appearance that is not set gets the light colours, as the third row expects.
TEST(ConsoleStyle, SurfacesAreDarkOnlyForADarkAppearance) {
    const struct {
        std::optional<Appearance> appearance;
        ColorComponents panel, background;
    } cases[] = {
        {Appearance::Dark, {0.075, 0.09, 0.125, 1.0}, {0.025, 0.033, 0.05, 1.0}},
        {Appearance::Light, {0.97, 0.98, 1.0, 1.0}, {0.89, 0.91, 0.94, 1.0}},
        {std::nullopt, {0.97, 0.98, 1.0, 1.0}, {0.89, 0.91, 0.94, 1.0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConsoleStyle::panel(c.appearance), c.panel);
        EXPECT_EQ(ConsoleStyle::background(c.appearance), c.background);

        // The card runs from the panel at its top edge to the background at its bottom edge.
        const DrawPlan card = ConsoleCard::plan(200, 100, c.appearance);
        // Asserted before indexing, and the gradient below before it is dereferenced: a failure
        // ends the test instead of reading what is not there.
        ASSERT_EQ(card.size(), 2u);
        const auto& fill = std::get<PlanShape>(card.primitives()[0]);
        ASSERT_TRUE(fill.fill && fill.fill->gradient);
        const PlanGradient& gradient = *fill.fill->gradient;
        EXPECT_EQ(gradient.kind, PlanGradient::Kind::Linear);
        EXPECT_EQ(gradient.start, (PointF{0, 0}));
        EXPECT_EQ(gradient.end, (PointF{0, 100}));
        EXPECT_EQ(gradient.from.rgba, c.panel.toRgba());
        EXPECT_EQ(gradient.to.rgba, c.background.toRgba());
    }
    // Channels are rounded, not cut off: 0.09 * 255 = 22.95 gives 23 and 0.125 * 255 = 31.875
    // gives 32.
    EXPECT_EQ(ConsoleStyle::panel(Appearance::Dark).toRgba(), (Rgba{19, 23, 32, 255}));
}

// The 28 is added to width and height alike, 120 x 40 becoming 148 x 68, and it remains when the
// content is empty.
TEST(ConsoleStyle, CardMeasuresTheContentPlus28AndOutlinesItsEdge) {
    EXPECT_EQ(ConsoleCard::size(120, 40), (ConsoleCard::Size{148, 68}));
    EXPECT_EQ(ConsoleCard::size(0, 0), (ConsoleCard::Size{28, 28}));

    const DrawPlan card = ConsoleCard::plan(148, 68, Appearance::Light);
    const auto& fill = std::get<PlanShape>(card.primitives()[0]);
    const auto& outline = std::get<PlanShape>(card.primitives()[1]);
    // The outline has no fill of its own, which would cover the gradient drawn before it.
    EXPECT_FALSE(outline.fill);
    ASSERT_TRUE(outline.stroke);
    EXPECT_EQ(outline.stroke->color, PlanColor::named(ColorRole::Primary, 0.09));
    EXPECT_DOUBLE_EQ(outline.stroke->width, 1.0);
    EXPECT_EQ(outline.stroke->cap, LineCap::Butt);
    EXPECT_EQ(outline.stroke->join, LineJoin::Miter);
    EXPECT_DOUBLE_EQ(outline.stroke->miterLimit, 10.0);
    // Both follow the card's edge (the stroke centred on it) with smoothed corners of radius 14.
    const PlanPath edge = continuousCornerPath({0, 0, 148, 68}, 14);
    ASSERT_EQ(fill.path.elements().size(), edge.elements().size());
    ASSERT_EQ(outline.path.elements().size(), edge.elements().size());
    // One index walks all three paths, so their lengths are asserted equal first.
    for (std::size_t i = 0; i < edge.elements().size(); ++i) {
        EXPECT_EQ(fill.path.elements()[i].p1, edge.elements()[i].p1);
        EXPECT_EQ(outline.path.elements()[i].p3, edge.elements()[i].p3);
    }
}

}  // namespace
}  // namespace veltro
