#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Views/Support/Core/Theme.hpp"

namespace veltro {

struct PointF {
    double x = 0.0, y = 0.0;
    friend bool operator==(const PointF&, const PointF&) = default;
};

struct RectF {
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    friend bool operator==(const RectF&, const RectF&) = default;
};

// A colour is a named role with an opacity, or an explicit value.
struct PlanColor {
    std::optional<ColorRole> role;
    double opacity = 1.0;
    Rgba rgba;

    static PlanColor named(ColorRole r, double opacity = 1.0) { return {r, opacity, {}}; }
    static PlanColor explicitValue(Rgba value) { return {std::nullopt, 1.0, value}; }
    friend bool operator==(const PlanColor&, const PlanColor&) = default;
};

// Move, line and cubic elements; the painter turns them into a painter path.
class PlanPath {
public:
    enum class Op { Move, Line, Cubic, Close };
    struct Element {
        Op op;
        PointF p1, p2, p3;  // Move/Line use p1; Cubic: control points p1, p2, end p3
    };

    PlanPath& moveTo(PointF p);
    PlanPath& lineTo(PointF p);
    PlanPath& cubicTo(PointF c1, PointF c2, PointF end);
    PlanPath& close();
    PlanPath& addRect(const RectF& r);
    PlanPath& addEllipse(const RectF& r);

    const std::vector<Element>& elements() const { return elements_; }
    bool empty() const { return elements_.empty(); }
    bool allFinite() const;

private:
    std::vector<Element> elements_;
};

// A two-stop gradient: linear from `start` to `end`, or radial around `start` with `radius`.
struct PlanGradient {
    enum class Kind { Linear, Radial };
    Kind kind = Kind::Linear;
    PointF start, end;
    double radius = 0.0;
    PlanColor from, to;
};

struct PlanFill {
    PlanColor color;
    std::optional<PlanGradient> gradient;  // replaces the colour when set
};

// Line ends and corners of a stroke; the defaults are the painter's own.
enum class LineCap { Square, Butt, Round };
enum class LineJoin { Bevel, Miter, Round };

struct PlanStroke {
    PlanColor color;
    double width = 1.0;
    LineCap cap = LineCap::Square;
    LineJoin join = LineJoin::Bevel;
    double miterLimit = 2.0;
    // Alternating on and off lengths in units of the width, starting `dashPhase` units into the
    // pattern; empty draws a solid line.
    std::vector<double> dashes = {};
    double dashPhase = 0.0;
    // Each straight segment stroked on its own with the line ends as its caps and no joins: a long
    // polyline then costs a small fraction of a joined stroke, which the raster engine draws through
    // its general outline filler. For thin, gently bending curves, where a join hardly shows; a dashed
    // stroke is drawn as its dashes.
    bool separateSegments = false;
};

// Which parts of a self-crossing or nested path are inside: odd-even (the painter's default) or non-zero winding.
enum class FillRule { OddEven, Winding };

enum Alignment : unsigned {
    AlignLeft = 0x1,
    AlignRight = 0x2,
    AlignHCenter = 0x4,
    AlignTop = 0x20,
    AlignBottom = 0x40,
    AlignVCenter = 0x80,
    AlignCenter = AlignHCenter | AlignVCenter,
};

struct PlanFillRect {
    RectF rect;
    PlanColor color;
};

struct PlanLine {
    PointF from, to;
    PlanStroke stroke;
};

struct PlanShape {
    PlanPath path;
    std::optional<PlanFill> fill;
    std::optional<PlanStroke> stroke;
    FillRule fillRule = FillRule::OddEven;
    // False fills whole pixels without antialiasing: several times cheaper for a large area, for a
    // faint fill whose edge a stroke covers.
    bool antialiasedFill = true;
};

struct PlanText {
    RectF box;
    std::string text;
    TextStyle style = TextStyle::Body;
    unsigned alignment = AlignLeft | AlignVCenter;
    PlanColor color;
    bool monospaced = false;
    // The style's size and weight unless given.
    std::optional<int> pixelSize = std::nullopt;
    FontWeight weight = FontWeight::Regular;
};

using PlanPrimitive = std::variant<PlanFillRect, PlanLine, PlanShape, PlanText>;

// An ordered list of primitives: views compute it, one painter executes it, tests read it.
class DrawPlan {
public:
    void fillRect(RectF rect, PlanColor color);
    void line(PointF from, PointF to, PlanStroke stroke);
    void shape(PlanPath path, std::optional<PlanFill> fill, std::optional<PlanStroke> stroke = std::nullopt,
               FillRule fillRule = FillRule::OddEven);
    void shape(PlanShape shape);
    // A rounded rectangle; `continuous` asks for smoothed corners.
    void roundedRect(RectF rect, double radius, std::optional<PlanFill> fill,
                     std::optional<PlanStroke> stroke = std::nullopt, bool continuous = false);
    void text(RectF box, std::string text, TextStyle style, PlanColor color, unsigned alignment = AlignLeft | AlignVCenter,
              bool monospaced = false);
    void text(PlanText text);

    const std::vector<PlanPrimitive>& primitives() const { return items_; }
    std::size_t size() const { return items_.size(); }
    // Empties the plan and keeps its storage, for a plan drawn again and again.
    void clear() { items_.clear(); }
    // Every coordinate is finite (a painter path drops non-finite points silently).
    bool allFinite() const;

private:
    std::vector<PlanPrimitive> items_;
};

// A rounded rectangle with circular corners of `radius` (clamped to half the shorter side).
PlanPath roundedRectPath(const RectF& rect, double radius);
// A rounded rectangle with smoothed corners: each corner eases into its straight sides over a
// longer stretch than a circular arc, so the curvature has no jump where side and corner meet.
PlanPath continuousCornerPath(const RectF& rect, double radius);

}  // namespace veltro
