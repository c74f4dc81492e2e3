/*
 * Works out where the parts of a vertical fader lie and lists them as drawing steps. The
 * constructor turns the value into a fraction of the range; the fill height places the thumb, and
 * plan() combines track, fill, shadow, thumb and ticks. Heights are measured up from the bottom,
 * while rectangles have y growing downwards, so positions are subtracted from height_ on the way.
 * plan() adds the parts from back to front, so their order matters.
 */
#include "Views/MixerPages/Common/Core/VerticalFaderGeometry.hpp"

#include <algorithm>

namespace veltro {

namespace {

constexpr Rgba kTrackGrey{46, 46, 46, 255};   // grey 0.18
constexpr Rgba kThumbGrey{166, 166, 166, 255};  // grey 0.65
constexpr double kThumbRadius = 3.0;

PlanColor white(double opacity = 1.0) { return PlanColor::named(ColorRole::White, opacity); }
PlanColor black(double opacity) { return PlanColor::named(ColorRole::Black, opacity); }

// The lower half of the thumb: square at the centre line, rounded at the bottom.
PlanPath lowerHalf(const RectF& thumb) {
    // With a radius of 3, k * r is about 1.66, which puts each control point about 1.34 from the
    // corner.
    constexpr double k = 0.5523;  // cubic quarter-circle
    const double r = kThumbRadius;
    const double mid = thumb.y + thumb.height / 2.0;
    const double bottom = thumb.bottom();
    PlanPath path;
    path.moveTo({thumb.x, mid})
        .lineTo({thumb.right(), mid})
        .lineTo({thumb.right(), bottom - r})
        .cubicTo({thumb.right(), bottom - r + k * r}, {thumb.right() - r + k * r, bottom}, {thumb.right() - r, bottom})
        .lineTo({thumb.x + r, bottom})
        .cubicTo({thumb.x + r - k * r, bottom}, {thumb.x, bottom - r + k * r}, {thumb.x, bottom - r})
        .close();
    return path;
}

}  // namespace

// A negative or NaN height fails the comparison and becomes 0.
VerticalFaderGeometry::VerticalFaderGeometry(float value, FaderScale::Range range, double height)
    : value_(value), height_(height > 0.0 ? height : 0.0), fraction_(static_cast<double>(FaderScale::fraction(value, range))) {}

double VerticalFaderGeometry::thumbCentreAboveBottom() const {
    // Keeps the centre 9 from either end: at height 200, a fill of 0 gives 8.5 and a fill of 200
    // gives 190.5 after the last step. Below a height of 18 the limits cross and the upper one
    // wins; std::clamp would be undefined there.
    const double c = std::min(std::max(fillHeight(), 9.0), height_ - 9.0);
    return c - 0.5;
}

RectF VerticalFaderGeometry::thumbRect() const {
    const double centreFromTop = height_ - thumbCentreAboveBottom();
    return {(kWidth - kThumbWidth) / 2.0, centreFromTop - kThumbHeight / 2.0, kThumbWidth, kThumbHeight};
}

std::optional<std::size_t> VerticalFaderGeometry::hiddenTick() const {
    // Exact float comparison: a value merely close to a mark hides nothing.
    for (std::size_t i = 0; i < kMarks.size(); ++i)
        if (kMarks[i] == value_) return i;
    return std::nullopt;
}

// Index 0 sits at the top and the spacing is height over count, so the last tick lies one full
// step above the bottom.
RectF VerticalFaderGeometry::tickRect(std::size_t index) const {
    constexpr double kTickWidth = 8.0;
    return {(kWidth - kTickWidth) / 2.0, static_cast<double>(index) * height_ / static_cast<double>(kMarks.size()),
            kTickWidth, 1.0};
}

DrawPlan VerticalFaderGeometry::plan() const {
    DrawPlan plan;
    plan.roundedRect({kTrackX, 0.0, kTrackWidth, height_}, 4.0, PlanFill{PlanColor::explicitValue(kTrackGrey), {}},
                     std::nullopt, true);

    const double fill = fillHeight();
    if (fill > 0.0) {
        PlanGradient gradient;
        // The gradient spans the fill rather than the track, so its top edge reaches the full mint
        // tint at any level.
        gradient.start = {0.0, height_};
        gradient.end = {0.0, height_ - fill};
        gradient.from = PlanColor::named(ColorRole::Cyan, 0.12);
        gradient.to = PlanColor::named(ColorRole::Mint, 0.65);
        plan.roundedRect({kTrackX, height_ - fill, kTrackWidth, fill}, 4.0, PlanFill{{}, gradient}, std::nullopt, true);
    }

    const RectF thumb = thumbRect();
    // The shadow, approximated by two soft layers 2 pt lower.
    plan.roundedRect({thumb.x - 1.0, thumb.y + 1.0, thumb.width + 2.0, thumb.height + 2.0}, kThumbRadius + 1.0,
                     PlanFill{black(0.18), {}}, std::nullopt, true);
    // This layer has the thumb's own size, while the one before it spreads 1 pt further on each
    // side; both are centred 2 pt below the thumb.
    plan.roundedRect({thumb.x, thumb.y + 2.0, thumb.width, thumb.height}, kThumbRadius, PlanFill{black(0.3), {}},
                     std::nullopt, true);
    const double mid = thumb.y + thumb.height / 2.0;
    PlanGradient upper;
    upper.start = {0.0, thumb.y};
    upper.end = {0.0, mid};
    upper.from = white();
    upper.to = PlanColor::explicitValue(kThumbGrey);
    // Fills the whole thumb, rounded corners included; the lower half is then laid over it. Both
    // gradients meet at the same grey on the centre line, so no step in colour shows there.
    plan.roundedRect(thumb, kThumbRadius, PlanFill{{}, upper}, std::nullopt, true);
    PlanGradient lower;
    lower.start = {0.0, mid};
    lower.end = {0.0, thumb.bottom()};
    lower.from = PlanColor::explicitValue(kThumbGrey);
    lower.to = white(0.9);
    plan.shape(lowerHalf(thumb), PlanFill{{}, lower});
    plan.fillRect({thumb.x, mid - 0.5, thumb.width, 1.0}, black(0.65));

    const auto hidden = hiddenTick();
    for (std::size_t i = 0; i < kMarks.size(); ++i) {
        // An empty optional equals no index, so every tick is drawn unless the value sits exactly
        // on a mark.
        if (hidden == i) continue;
        plan.roundedRect(tickRect(i), 0.5, PlanFill{white(0.15), {}}, std::nullopt, true);
    }
    return plan;
}

}  // namespace veltro
