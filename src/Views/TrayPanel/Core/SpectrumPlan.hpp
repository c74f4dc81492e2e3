#pragma once

#include <span>

#include "Views/Support/Core/DrawPlan.hpp"

namespace veltro {

// How a bar spectrum maps band levels (dB) to bars. The ceiling must lie above the floor.
struct SpectrumStyle {
    float dbFloor = -80.0f;
    float dbCeiling = 0.0f;
    PlanColor color = PlanColor::named(ColorRole::Accent);
    double opacity = 0.45;
};

// One filled bar per band for a `width` × `height` canvas: band i fills slot i of width/n from its
// left edge, 0.5 narrower than the slot, rising from the bottom edge to its level's fraction of the
// height. A level at or below the floor, or NaN, gives no height; one above the ceiling the full height.
DrawPlan spectrumPlan(std::span<const float> bands, const SpectrumStyle& style, double width, double height);

}  // namespace veltro
