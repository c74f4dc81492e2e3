/*
 * Builds a column's drawing as a list of rectangles, where later ones cover earlier ones.
 */
#include "Views/Widgets/LiveViews/Core/MeterColumn.hpp"

#include <algorithm>
#include <cmath>

namespace veltro {

ColorRole MeterColumn::fillColor(float level) {
    if (level > 0.95f) return ColorRole::Red;
    if (level > 0.8f) return ColorRole::Yellow;
    return ColorRole::Green;
}

double MeterColumn::drawnFraction(float level) {
    // Clamping would let NaN through, since its comparisons are all false.
    if (std::isnan(level)) return 0.0;
    return static_cast<double>(std::clamp(level, 0.0f, 1.0f));
}

DrawPlan MeterColumn::plan() const {
    DrawPlan plan;
    plan.fillRect(frame, PlanColor::named(ColorRole::Grey, trackOpacity));
    const double fillHeight = frame.height * drawnFraction(fill);
    // y grows downwards, so the top edge is found from the bottom: a level of 0.25 in a 100-high
    // frame at 0 starts at y = 75.
    plan.fillRect({frame.x, frame.bottom() - fillHeight, frame.width, fillHeight}, PlanColor::named(fillColor(fill)));
    if (peak > kPeakLineThreshold) {
        // A 1-pt line centred at the peak's height above the bottom edge.
        const double centre = frame.bottom() - frame.height * drawnFraction(peak);
        // At a full peak the upper half of this line lies above the frame, where the clip path
        // cuts it off.
        plan.fillRect({frame.x, centre - 0.5, frame.width, 1.0}, PlanColor::named(ColorRole::White, 0.9));
    }
    if (clipLit) plan.fillRect({frame.x, frame.y, frame.width, kClipMarkHeight}, PlanColor::named(ColorRole::Red));
    return plan;
}

PlanPath MeterColumn::clipPath() const { return continuousCornerPath(frame, kCornerRadius); }

}  // namespace veltro
