/*
 * Maps a control's value to a position on the knob's sweep and back, turns a vertical drag into
 * new values, and builds the knob's drawing from a sweep position. A drag runs press, move, then
 * release or cancel. The first move past the threshold fixes the origin fraction, and later moves
 * compute from that origin and the press point, so nothing accumulates between events. The drawing
 * functions keep no state and take the fraction as given, even outside 0…1.
 */
#include "Views/Widgets/Kit/Core/RotaryLaw.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Views/Support/Core/Shortcuts.hpp"

namespace veltro {

double RotaryLaw::fraction(float value) const {
    if (!logarithmic) return static_cast<double>((value - lower) / (upper - lower));
    // Raising the value to at least `lower` keeps the ratio at 1 or more, so the logarithm below
    // is never negative or undefined for a low value.
    const float ratio = std::max(value, lower) / lower;
    const float span = upper / lower;
    return std::log(static_cast<double>(ratio)) / std::log(static_cast<double>(span));
}

float RotaryLaw::value(double fraction) const {
    const double t = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    if (!logarithmic) return lower + (upper - lower) * static_cast<float>(t);
    const float span = upper / lower;
    // Equal travel multiplies by equal factors: over 20 to 20000, t = 0.5 gives 20 × √1000, about
    // 632.
    return lower * static_cast<float>(std::pow(static_cast<double>(span), t));
}

void RotaryDrag::press(PointF at) {
    press_ = at;
    origin_.reset();
    dragValue_.reset();
}

namespace {
float dragValueFrom(const RotaryLaw& law, double origin, double travel, bool fine) {
    const double speed = fine ? support::kFineDragFactor : 1.0;
    return law.value(origin + speed * (travel / RotaryDrag::kTravel));
}
double dragOriginOf(const RotaryLaw& law, float boundValue) {
    return static_cast<double>(static_cast<float>(law.fraction(boundValue)));
}
}  // namespace

bool RotaryDrag::move(PointF at, bool fine, float boundValue) {
    if (!press_) return false;
    const double dx = at.x - press_->x;
    const double dy = at.y - press_->y;
    // Only the start of a drag is tested, so returning near the press point later still updates
    // the value. Sideways movement counts towards the threshold but adds no travel.
    if (!dragValue_ && std::hypot(dx, dy) < kThreshold) return false;
    // Taken once per drag: later changes of `boundValue`, including ones this drag causes, do not
    // shift the origin.
    if (!origin_) origin_ = dragOriginOf(law_, boundValue);
    // Screen y grows downwards, hence the minus: 40 points up from origin 0.5 gives 0.5 + 40 / 160
    // = 0.75. The fine factor scales the whole travel, so switching it mid-drag moves the value at
    // once.
    const float next = dragValueFrom(law_, *origin_, -dy, fine);
    const bool changed = !dragValue_ || *dragValue_ != next;
    dragValue_ = next;
    return changed;
}

std::optional<float> RotaryDrag::release() {
    // Copied first, because cancel() clears it; empty when the threshold was never passed.
    const std::optional<float> written = dragValue_;
    cancel();
    return written;
}

void RotaryDrag::cancel() {
    press_.reset();
    origin_.reset();
    dragValue_.reset();
}

namespace RotaryKnob {

namespace {

constexpr double kCentre = kSize / 2.0;
constexpr double kRadius = kSize / 2.0;
constexpr double kArcStartDegrees = 135.0;

// An empty range makes the linear law divide 0 by 0, and std::clamp would let that NaN through
// into the geometry.
double finiteOrZero(double f) { return std::isfinite(f) ? f : 0.0; }

PointF onCircle(double degrees, double radius) {
    const double a = degrees * std::numbers::pi / 180.0;
    return {kCentre + radius * std::cos(a), kCentre + radius * std::sin(a)};
}

// A clockwise arc from `startDegrees` over `sweepDegrees`, in cubic pieces of at most 90°.
PlanPath arcPath(double startDegrees, double sweepDegrees, double radius) {
    PlanPath path;
    path.moveTo(onCircle(startDegrees, radius));
    // At least one piece, so a zero sweep does not divide by zero below; 200° becomes three pieces
    // of about 66.7°.
    const int pieces = std::max(1, static_cast<int>(std::ceil(sweepDegrees / 90.0)));
    const double step = sweepDegrees / pieces;
    // Control handle length for a circular arc, 4/3 × tan(step / 4) × radius; dividing by 720
    // turns degrees into a quarter step in radians.
    const double k = 4.0 / 3.0 * std::tan(step * std::numbers::pi / 720.0) * radius;
    for (int i = 0; i < pieces; ++i) {
        const double a0 = (startDegrees + step * i) * std::numbers::pi / 180.0;
        const double a1 = (startDegrees + step * (i + 1)) * std::numbers::pi / 180.0;
        const PointF p0 = {kCentre + radius * std::cos(a0), kCentre + radius * std::sin(a0)};
        const PointF p1 = {kCentre + radius * std::cos(a1), kCentre + radius * std::sin(a1)};
        // Each handle lies on the tangent at its end point, which makes neighbouring pieces join
        // smoothly.
        path.cubicTo({p0.x - k * std::sin(a0), p0.y + k * std::cos(a0)}, {p1.x + k * std::sin(a1), p1.y - k * std::cos(a1)},
                     p1);
    }
    return path;
}

// `path` turned clockwise by `degrees` about the knob's centre.
PlanPath rotated(const PlanPath& path, double degrees) {
    const double a = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const auto turn = [&](PointF p) {
        const double x = p.x - kCentre, y = p.y - kCentre;
        return PointF{kCentre + x * c - y * s, kCentre + x * s + y * c};
    };
    PlanPath out;
    for (const auto& e : path.elements()) {
        switch (e.op) {
            case PlanPath::Op::Move: out.moveTo(turn(e.p1)); break;
            case PlanPath::Op::Line: out.lineTo(turn(e.p1)); break;
            case PlanPath::Op::Cubic: out.cubicTo(turn(e.p1), turn(e.p2), turn(e.p3)); break;
            case PlanPath::Op::Close: out.close(); break;
        }
    }
    return out;
}

}  // namespace

// A fraction of 1.2 gives 0.9 of the circle, past the sweep's end; a negative one gives no arc.
double arcFraction(double fraction) { return std::clamp(0.75 * finiteOrZero(fraction), 0.0, 1.0); }

double pointerAngle(double fraction) { return finiteOrZero(fraction) * 270.0 - 135.0; }

bool hits(PointF at) { return std::hypot(at.x - kCentre, at.y - kCentre) <= kRadius; }

DrawPlan plan(double fraction, ColorRole tint, Rgba panel) {
    DrawPlan plan;
    const RectF frame{0.0, 0.0, kSize, kSize};

    PlanStroke track;
    track.color = PlanColor::named(ColorRole::Primary, kTrackOpacity);
    track.width = kTrackWidth;
    track.cap = LineCap::Butt;
    plan.shape(PlanPath().addEllipse(frame), std::nullopt, track);

    const double arc = arcFraction(fraction);
    // A zero-length stroke with round caps could still leave a dot at the start.
    if (arc > 0.0) {
        PlanStroke stroke;
        stroke.color = PlanColor::named(tint);
        stroke.width = kArcWidth;
        stroke.cap = LineCap::Round;
        stroke.join = LineJoin::Round;
        plan.shape(arcPath(kArcStartDegrees, arc * 360.0, kRadius), std::nullopt, stroke);
    }

    const RectF face{kFaceInset, kFaceInset, kSize - 2 * kFaceInset, kSize - 2 * kFaceInset};
    PlanGradient shade;
    shade.kind = PlanGradient::Kind::Linear;
    shade.start = {face.x, face.y};
    shade.end = {face.right(), face.bottom()};
    shade.from = PlanColor::explicitValue(panel);
    shade.to = PlanColor::named(ColorRole::Black, kFaceShadeOpacity);
    plan.shape(PlanPath().addEllipse(face), PlanFill{shade.from, shade});

    // Built upright, spanning y 5.5 to 18.5 above the centre at 24, then turned into place.
    const RectF pointer{kCentre - kPointerWidth / 2, kCentre - kPointerOffset - kPointerHeight / 2, kPointerWidth,
                        kPointerHeight};
    plan.shape(rotated(roundedRectPath(pointer, kPointerWidth / 2), pointerAngle(fraction)),
               PlanFill{PlanColor::named(tint), std::nullopt});
    return plan;
}

}  // namespace RotaryKnob

}  // namespace veltro
