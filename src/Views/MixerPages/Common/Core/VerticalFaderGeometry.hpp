#pragma once

#include <array>
#include <optional>

#include "Models/FaderScale.hpp"
#include "Views/Support/Core/DrawPlan.hpp"

namespace veltro {

// What the level fader draws, in its own points: the 28-pt track centred in a box `kWidth` wide so
// that the thumb and the entry field fit unclipped. Heights count from the top unless named "above
// the bottom".
class VerticalFaderGeometry {
public:
    static constexpr double kWidth = 56.0;
    static constexpr double kTrackWidth = 28.0;
    static constexpr double kTrackX = (kWidth - kTrackWidth) / 2.0;
    static constexpr double kThumbWidth = 38.0;
    static constexpr double kThumbHeight = 17.0;
    static constexpr double kFieldWidth = 56.0;
    static constexpr std::array<float, 7> kMarks = {-60.0f, -48.0f, -36.0f, -24.0f, -12.0f, 0.0f, 12.0f};

    VerticalFaderGeometry(float value, FaderScale::Range range, double height);

    double fraction() const { return fraction_; }
    double fillHeight() const { return fraction_ * height_; }
    // Where the thumb's centre lies above the bottom edge.
    double thumbCentreAboveBottom() const;
    RectF thumbRect() const;
    // The mark equal to the value, whose tick is left out.
    std::optional<std::size_t> hiddenTick() const;
    RectF tickRect(std::size_t index) const;
    // The column that takes presses, drags and the up-down cursor.
    RectF hitArea() const { return {kTrackX, 0.0, kTrackWidth, height_}; }

    DrawPlan plan() const;

private:
    float value_;
    double height_;
    double fraction_;
};

}  // namespace veltro
