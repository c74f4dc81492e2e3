/*
 * Turns band levels into a plan of filled bars, each level clamped to the style's range and scaled
 * to the canvas height.
 */
#include "Views/TrayPanel/Core/SpectrumPlan.hpp"

#include <algorithm>
#include <cmath>

namespace veltro {

namespace {

PlanColor atOpacity(PlanColor color, double opacity) {
    const double o = std::clamp(opacity, 0.0, 1.0);
    // A role colour keeps its opacity beside it, while a fixed colour has it multiplied into
    // alpha: 200 at 0.45 becomes 90.
    if (color.role) {
        color.opacity *= o;
    } else {
        color.rgba.a = static_cast<std::uint8_t>(std::lround(static_cast<double>(color.rgba.a) * o));
    }
    return color;
}

}  // namespace

DrawPlan spectrumPlan(std::span<const float> bands, const SpectrumStyle& style, double width, double height) {
    DrawPlan plan;
    if (bands.empty()) return plan;
    const PlanColor color = atOpacity(style.color, style.opacity);
    const double slot = width / static_cast<double>(bands.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
        float level = bands[i];
        // NaN needs its own test, since it compares false with everything and would slip past both
        // limits.
        if (std::isnan(level) || level <= style.dbFloor) level = style.dbFloor;
        if (level > style.dbCeiling) level = style.dbCeiling;
        // With the range -80 to 0, a level of -20 gives 60 / 80 = 0.75; on a height of 40 the bar
        // is 30 tall and starts at y = 10.
        const float fraction = (level - style.dbFloor) / (style.dbCeiling - style.dbFloor);
        const double barHeight = static_cast<double>(fraction) * height;
        plan.fillRect({static_cast<double>(i) * slot, height - barHeight, slot - 0.5, barHeight}, color);
    }
    return plan;
}

}  // namespace veltro
