#pragma once

#include <optional>

#include "Views/Support/Core/DrawPlan.hpp"

namespace veltro {

// The knob's law: where a value sits on the 270° sweep and which value a sweep position means, over
// a closed range [lower, upper] (0 < lower for the logarithmic law).
struct RotaryLaw {
    float lower = 0.0f;
    float upper = 1.0f;
    bool logarithmic = false;

    // Not clamped: a value beyond the range lies beyond the sweep's ends; logarithmically a value
    // below the lower bound gives exactly 0.
    double fraction(float value) const;
    // The fraction is clamped to 0…1 first (NaN counts as 0).
    float value(double fraction) const;
};

// One vertical drag on the knob. Nothing happens until the pointer has moved `kThreshold` points
// from the press; from then on the shown value is the fraction of the bound value at that moment
// plus the whole vertical travel since the press over `kTravel` points, scaled by the fine factor
// when the fine modifier is held at that event.
class RotaryDrag {
public:
    static constexpr double kThreshold = 2.0;
    static constexpr double kTravel = 160.0;

    explicit RotaryDrag(RotaryLaw law) : law_(law) {}

    void setLaw(RotaryLaw law) { law_ = law; }
    void press(PointF at);
    // A pointer move with the button held; returns true when the shown value changed.
    bool move(PointF at, bool fine, float boundValue);
    // The value to write once, if a drag happened; the drag is over either way.
    std::optional<float> release();
    // The drag ends without writing (the widget went away, lost the pointer or was disabled).
    void cancel();

    bool pressed() const { return press_.has_value(); }
    bool dragging() const { return dragValue_.has_value(); }
    std::optional<double> origin() const { return origin_; }
    std::optional<float> dragValue() const { return dragValue_; }

private:
    RotaryLaw law_;
    std::optional<PointF> press_;
    std::optional<double> origin_;
    std::optional<float> dragValue_;
};

// What the knob draws in its 48-pt square, angles clockwise on screen.
namespace RotaryKnob {

inline constexpr double kSize = 48.0;
inline constexpr double kTrackWidth = 5.0;
inline constexpr double kArcWidth = 4.0;
inline constexpr double kFaceInset = 5.0;
inline constexpr double kPointerWidth = 2.0;
inline constexpr double kPointerHeight = 13.0;
inline constexpr double kPointerOffset = 12.0;
inline constexpr double kFaceShadeOpacity = 0.35;
inline constexpr double kTrackOpacity = 0.12;

// The share of the whole circle the value arc covers: 0.75 × f, limited to 0…1.
double arcFraction(double fraction);
// Degrees from straight up: −135 at f = 0, 0 at f = 0.5, +135 at f = 1.
double pointerAngle(double fraction);
// True inside the knob's circle.
bool hits(PointF at);
// Track, value arc, face and pointer; the face runs from the panel colour to translucent black.
DrawPlan plan(double fraction, ColorRole tint, Rgba panel);

}  // namespace RotaryKnob

}  // namespace veltro
