/*
 * Records drawing as plain data: a path collects move, line, cubic and close elements, and a plan
 * collects primitives in the order they are added. The path builders return the path itself, so
 * calls can be chained. Coordinates are not checked while recording; allFinite() looks through the
 * finished data for infinities and NaN. Both rounded outlines start just after the top left corner
 * and run clockwise on a y-down surface, with one cubic for each corner.
 */
#include "Views/Support/Core/DrawPlan.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace veltro {

namespace {

bool finite(PointF p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool finite(const RectF& r) { return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height); }

// Control-point distance of a cubic that approximates a quarter circle.
constexpr double kKappa = 0.5522847498;
// Smoothed corners: the corner starts this many radii from the vertex; its control points lie on the
// sides, this many radii from the vertex.
constexpr double kSmoothExtent = 1.528;
constexpr double kSmoothControl = 0.272;

}  // namespace

PlanPath& PlanPath::moveTo(PointF p) {
    elements_.push_back({Op::Move, p, {}, {}});
    return *this;
}
PlanPath& PlanPath::lineTo(PointF p) {
    elements_.push_back({Op::Line, p, {}, {}});
    return *this;
}
PlanPath& PlanPath::cubicTo(PointF c1, PointF c2, PointF end) {
    elements_.push_back({Op::Cubic, c1, c2, end});
    return *this;
}
PlanPath& PlanPath::close() {
    elements_.push_back({Op::Close, {}, {}, {}});
    return *this;
}
PlanPath& PlanPath::addRect(const RectF& r) {
    // Only three sides are added as lines; close() supplies the left one by returning to the
    // starting corner.
    return moveTo({r.x, r.y}).lineTo({r.right(), r.y}).lineTo({r.right(), r.bottom()}).lineTo({r.x, r.bottom()}).close();
}
// Starts at the rightmost point and goes through bottom, left and top, one cubic per quarter. For
// a 100 by 50 box the radii are 50 and 25, so the control points sit about 27.6 and 13.8 from the
// ends of each quarter.
PlanPath& PlanPath::addEllipse(const RectF& r) {
    const double rx = r.width / 2, ry = r.height / 2, cx = r.x + rx, cy = r.y + ry;
    const double kx = rx * kKappa, ky = ry * kKappa;
    moveTo({cx + rx, cy});
    cubicTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
    cubicTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
    cubicTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
    cubicTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
    return close();
}

// All three points are tested whatever the operation, which works because unused points are zero.
// An empty path counts as finite.
bool PlanPath::allFinite() const {
    return std::all_of(elements_.begin(), elements_.end(),
                       [](const Element& e) { return finite(e.p1) && finite(e.p2) && finite(e.p3); });
}

void DrawPlan::fillRect(RectF rect, PlanColor color) { items_.emplace_back(PlanFillRect{rect, color}); }
void DrawPlan::line(PointF from, PointF to, PlanStroke stroke) { items_.emplace_back(PlanLine{from, to, stroke}); }
// This form always asks for an antialiased fill; to turn that off, pass a PlanShape to the other
// overload.
void DrawPlan::shape(PlanPath path, std::optional<PlanFill> fill, std::optional<PlanStroke> stroke, FillRule fillRule) {
    items_.emplace_back(PlanShape{std::move(path), std::move(fill), std::move(stroke), fillRule, true});
}
void DrawPlan::shape(PlanShape shape) { items_.emplace_back(std::move(shape)); }
void DrawPlan::roundedRect(RectF rect, double radius, std::optional<PlanFill> fill, std::optional<PlanStroke> stroke,
                           bool continuous) {
    shape(continuous ? continuousCornerPath(rect, radius) : roundedRectPath(rect, radius), std::move(fill), stroke);
}
void DrawPlan::text(RectF box, std::string text, TextStyle style, PlanColor color, unsigned alignment, bool monospaced) {
    items_.emplace_back(PlanText{box, std::move(text), style, alignment, color, monospaced, std::nullopt, FontWeight::Regular});
}
void DrawPlan::text(PlanText text) { items_.emplace_back(std::move(text)); }

bool DrawPlan::allFinite() const {
    auto ok = [](const auto& item) -> bool {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, PlanFillRect>) return finite(item.rect);
        else if constexpr (std::is_same_v<T, PlanLine>) return finite(item.from) && finite(item.to) && std::isfinite(item.stroke.width);
        else if constexpr (std::is_same_v<T, PlanShape>) return item.path.allFinite();
        else return finite(item.box);
    };
    return std::all_of(items_.begin(), items_.end(), [&](const PlanPrimitive& p) { return std::visit(ok, p); });
}

PlanPath roundedRectPath(const RectF& r, double radius) {
    // Width and height must not be negative, since std::clamp needs an upper bound of at least 0.
    // A 100 by 40 box with radius 30 gets 20, which leaves the left and right sides with no
    // straight part.
    const double rad = std::clamp(radius, 0.0, std::min(r.width, r.height) / 2);
    // Measured from the corner's vertex rather than from the end of the arc, hence 1 - kKappa: a
    // radius of 20 gives about 8.95.
    const double k = rad * (1 - kKappa);
    PlanPath p;
    p.moveTo({r.x + rad, r.y});
    p.lineTo({r.right() - rad, r.y});
    p.cubicTo({r.right() - k, r.y}, {r.right(), r.y + k}, {r.right(), r.y + rad});
    p.lineTo({r.right(), r.bottom() - rad});
    p.cubicTo({r.right(), r.bottom() - k}, {r.right() - k, r.bottom()}, {r.right() - rad, r.bottom()});
    p.lineTo({r.x + rad, r.bottom()});
    p.cubicTo({r.x + k, r.bottom()}, {r.x, r.bottom() - k}, {r.x, r.bottom() - rad});
    p.lineTo({r.x, r.y + rad});
    p.cubicTo({r.x, r.y + k}, {r.x + k, r.y}, {r.x + rad, r.y});
    return p.close();
}

PlanPath continuousCornerPath(const RectF& r, double radius) {
    const double rad = std::max(radius, 0.0);
    // The corner's stretch along each side, limited to half the shorter side; the control points shrink with it.
    const double extent = std::min(rad * kSmoothExtent, std::min(r.width, r.height) / 2);
    // Scaling by the limited extent keeps the corner's proportions. In a 100 by 40 box, radius 10
    // gives an extent of 15.28 and c of 2.72; radius 20 would need 30.56, is held to 20, and c
    // becomes about 3.56.
    const double c = rad > 0 ? kSmoothControl * extent / kSmoothExtent : 0.0;
    PlanPath p;
    p.moveTo({r.x + extent, r.y});
    p.lineTo({r.right() - extent, r.y});
    p.cubicTo({r.right() - c, r.y}, {r.right(), r.y + c}, {r.right(), r.y + extent});
    p.lineTo({r.right(), r.bottom() - extent});
    p.cubicTo({r.right(), r.bottom() - c}, {r.right() - c, r.bottom()}, {r.right() - extent, r.bottom()});
    p.lineTo({r.x + extent, r.bottom()});
    p.cubicTo({r.x + c, r.bottom()}, {r.x, r.bottom() - c}, {r.x, r.bottom() - extent});
    p.lineTo({r.x, r.y + extent});
    p.cubicTo({r.x, r.y + c}, {r.x + c, r.y}, {r.x + extent, r.y});
    return p.close();
}

}  // namespace veltro
