#pragma once

#include "Views/Support/Core/DrawPlan.hpp"

namespace veltro {

// One vertical level meter column: a track, a fill rising from the bottom, a peak line and a clip
// mark at the top, drawn back to front inside its frame and clipped to `clipPath()`.
struct MeterColumn {
    static constexpr double kCornerRadius = 2.0;
    static constexpr double kClipMarkHeight = 2.0;
    static constexpr float kPeakLineThreshold = 0.01f;

    RectF frame;
    float fill = 0.0f;        // linear level of the fill
    float peak = 0.0f;        // held peak; a line only above 0.01
    bool clipLit = false;
    double trackOpacity = 0.12;

    // Red above 0.95, yellow above 0.8, green otherwise.
    static ColorRole fillColor(float level);
    // A linear level limited to 0…1 for drawing; NaN draws as 0.
    static double drawnFraction(float level);

    DrawPlan plan() const;
    PlanPath clipPath() const;
};

}  // namespace veltro
