/*
 * Provides the bus colours, the two surface colours and the drawing of the page card. The card's
 * plan takes its gradient from panel() and background(), so a change to either surface also
 * changes every card drawn from it.
 */
#include "Views/Widgets/Kit/Core/ConsolePalette.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace veltro {

namespace {

// Clamping first keeps the rounded result within a byte: 0.075 gives 19, and anything above 1
// gives 255.
std::uint8_t channel(double value) { return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0)); }

// Returns a reference to one of its arguments, so callers must pass objects that outlive the call;
// the static constants below do. No appearance compares unequal to Dark and so picks light.
const ColorComponents& pick(std::optional<Appearance> appearance, const ColorComponents& dark, const ColorComponents& light) {
    return appearance == Appearance::Dark ? dark : light;
}

}  // namespace

Rgba ColorComponents::toRgba() const { return {channel(r), channel(g), channel(b), channel(a)}; }

ColorRole ConsoleStyle::color(int index) {
    static constexpr std::array<ColorRole, kPaletteSize> palette{ColorRole::Cyan, ColorRole::Orange, ColorRole::Purple,
                                                                 ColorRole::Mint, ColorRole::Pink,   ColorRole::Blue};
    // The second modulo handles negative indexes, for which % alone gives a negative remainder: -1
    // becomes 5 (blue), and 7 becomes 1 (orange).
    return palette[static_cast<std::size_t>(((index % kPaletteSize) + kPaletteSize) % kPaletteSize)];
}

ColorComponents ConsoleStyle::panel(std::optional<Appearance> appearance) {
    static constexpr ColorComponents dark{0.075, 0.09, 0.125, 1.0};
    static constexpr ColorComponents light{0.97, 0.98, 1.0, 1.0};
    return pick(appearance, dark, light);
}

ColorComponents ConsoleStyle::background(std::optional<Appearance> appearance) {
    static constexpr ColorComponents dark{0.025, 0.033, 0.05, 1.0};
    static constexpr ColorComponents light{0.89, 0.91, 0.94, 1.0};
    return pick(appearance, dark, light);
}

ConsoleCard::Size ConsoleCard::size(double contentWidth, double contentHeight) {
    return {contentWidth + 2.0 * kPadding, contentHeight + 2.0 * kPadding};
}

DrawPlan ConsoleCard::plan(double width, double height, std::optional<Appearance> appearance) {
    PlanGradient gradient;
    gradient.kind = PlanGradient::Kind::Linear;
    gradient.start = {0.0, 0.0};
    // Ending at the card's height stretches the gradient over the full card, whatever its size.
    gradient.end = {0.0, height};
    gradient.from = PlanColor::explicitValue(ConsoleStyle::panel(appearance).toRgba());
    gradient.to = PlanColor::explicitValue(ConsoleStyle::background(appearance).toRgba());
    PlanStroke outline;
    outline.color = PlanColor::named(ColorRole::Primary, kOutlineOpacity);
    outline.width = 1.0;
    outline.cap = LineCap::Butt;
    outline.join = LineJoin::Miter;
    outline.miterLimit = 10.0;

    const RectF card{0.0, 0.0, width, height};
    DrawPlan plan;
    plan.shape(continuousCornerPath(card, kCornerRadius), PlanFill{gradient.from, gradient});
    // Stroked after the fill and on the same path, so the inner half of the outline stays visible
    // on top of the surface.
    plan.shape(continuousCornerPath(card, kCornerRadius), std::nullopt, outline);
    return plan;
}

}  // namespace veltro
