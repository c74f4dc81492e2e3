/*
 * Turns colour roles, text styles and control sizes into Qt palettes, colours and fonts, and
 * paints a DrawPlan with a QPainter. Text sizes go through one shared scale, the desktop factor
 * times the chosen font scale, read at the moment a font is made; a font made earlier keeps its
 * size. Painting takes the plan's primitives in order. Rectangle fills and segmented strokes have
 * cheaper routes of their own, used when the painter's mapping or the path allows it, and Qt's
 * ordinary fill and stroke calls do the rest.
 */
#include "Views/Support/ViewTheme.hpp"

#include <QLineF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "Views/Support/DevicePixels.hpp"
#include "Views/Support/PlainText.hpp"

namespace veltro {

namespace {

QColor fromRgba(Rgba c) { return QColor(c.r, c.g, c.b, c.a); }

QPointF toQt(PointF p) { return {p.x, p.y}; }
QRectF toQt(const RectF& r) { return {r.x, r.y, r.width, r.height}; }

bool finite(PointF p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The flags are tested one by one, so a horizontal and a vertical one combine; no flag gives an
// empty alignment.
Qt::Alignment toQtAlignment(unsigned a) {
    Qt::Alignment out;
    if (a & AlignLeft) out |= Qt::AlignLeft;
    if (a & AlignRight) out |= Qt::AlignRight;
    if (a & AlignHCenter) out |= Qt::AlignHCenter;
    if (a & AlignTop) out |= Qt::AlignTop;
    if (a & AlignBottom) out |= Qt::AlignBottom;
    if (a & AlignVCenter) out |= Qt::AlignVCenter;
    return out;
}

// Qt's raster engine hands a fill of 96 or more device rows to its thread pool, whose hand-over
// costs far more than it saves for a narrow bar (a meter lane, a spectrum bar): those are filled in
// bands of at most 64 device rows, `bandRows` pixels.
void fillPixels(QPainter& painter, const QRect& rect, const QColor& color, int bandRows) {
    constexpr int kNarrowWidth = 64;
    if (rect.height() <= bandRows || rect.width() > kNarrowWidth) {
        painter.fillRect(rect, color);
        return;
    }
    for (int top = rect.top(); top <= rect.bottom(); top += bandRows) {
        // QRect::bottom() is the last row inside the rectangle, hence the + 1 for the rows left:
        // 150 rows in bands of 64 are filled as 64, 64 and 22.
        painter.fillRect(QRect(rect.left(), top, rect.width(), std::min(bandRows, rect.bottom() + 1 - top)), color);
    }
}

// One axis of a rectangle split into whole pixels: a partly covered first pixel, the fully covered
// run, a partly covered last pixel.
struct PixelRun {
    int start, length;
    double coverage;
};

// Returns how many entries of `runs` it filled, from low to high. From 2.25 to 5.5 gives pixel 2
// at 0.75, pixels 3 and 4 in full, and pixel 5 at 0.5.
int pixelRuns(double from, double to, std::array<PixelRun, 3>& runs) {
    int count = 0;
    const double first = std::ceil(from), last = std::floor(to);
    // Both ends lie within one pixel: 2.25 to 2.75 rounds to 3 and 2, and gives pixel 2 alone at
    // 0.5. The general case below would count it twice.
    if (first > last) {
        runs[count++] = {static_cast<int>(std::floor(from)), 1, to - from};
        return count;
    }
    if (first > from) runs[count++] = {static_cast<int>(first) - 1, 1, first - from};
    if (last > first) runs[count++] = {static_cast<int>(first), static_cast<int>(last - first), 1.0};
    if (to > last) runs[count++] = {static_cast<int>(last), 1, to - last};
    return count;
}

// An antialiased fill of an axis-aligned rectangle. The raster engine's antialiased fill walks the
// whole width of the device for every row it touches; filling whole pixels without antialiasing,
// with the edge pixels at their coverage, gives the same picture at a small fraction of the cost.
// Only for a painter that maps to whole device pixels (`onWholePixels`) with antialiasing off.
bool onWholePixels(const QPainter& painter) {
    // QTransform orders its types from identity and translation upwards, so a scale or rotation
    // fails here; a shift by 10.5 fails on the rounding.
    const QTransform& transform = painter.transform();
    return transform.type() <= QTransform::TxTranslate && transform.dx() == std::round(transform.dx()) &&
           transform.dy() == std::round(transform.dy());
}

// The largest stretch of the painter's mapping to device pixels, the device pixel ratio included.
double deviceScale(const QPainter& painter) {
    const QTransform& t = painter.deviceTransform();
    // These are the lengths that one unit along x and one along y have on the device, so a plain
    // rotation counts as 1.
    const double scale = std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
    // Callers divide by the result, so an infinite or NaN scale is replaced by 1.
    return std::isfinite(scale) ? scale : 1.0;
}

// Splits each axis into at most three runs and fills their crossings, nine rectangles at the most.
// A crossing's coverage is the product of its two runs: a corner pixel covered half across and
// half down gets a quarter.
void fillAtCoverage(QPainter& painter, const QRectF& rect, const QColor& color) {
    // A rectangle with a negative width or height is turned round first, since pixelRuns expects
    // `from` below `to`.
    const QRectF r = rect.normalized();
    if (r.isEmpty()) return;
    std::array<PixelRun, 3> columns{}, rows{};
    const int columnCount = pixelRuns(r.left(), r.right(), columns);
    const int rowCount = pixelRuns(r.top(), r.bottom(), rows);
    // This is 64 device rows in painter units: 32 at a scale of 2, and 64 at a scale of 1 or less.
    // The lower limit of 1 keeps the loop in fillPixels moving at scales above 64.
    const int bandRows = std::max(1, static_cast<int>(64.0 / std::max(1.0, deviceScale(painter))));
    for (int y = 0; y < rowCount; ++y) {
        for (int x = 0; x < columnCount; ++x) {
            const PixelRun& column = columns[static_cast<std::size_t>(x)];
            const PixelRun& row = rows[static_cast<std::size_t>(y)];
            const double coverage = column.coverage * row.coverage;
            if (coverage <= 0.0) continue;
            QColor part = color;
            // Coverage multiplies the colour's own alpha: 0.8 at half coverage becomes 0.4.
            if (coverage < 1.0) part.setAlphaF(static_cast<float>(static_cast<double>(color.alphaF()) * coverage));
            fillPixels(painter, QRect(column.start, row.start, column.length, row.length), part, bandRows);
        }
    }
}

QPen pen(const PlanStroke& stroke, Appearance appearance) {
    QPen out(ViewTheme::color(stroke.color, appearance), stroke.width);
    switch (stroke.cap) {
        case LineCap::Square: out.setCapStyle(Qt::SquareCap); break;
        case LineCap::Butt: out.setCapStyle(Qt::FlatCap); break;
        case LineCap::Round: out.setCapStyle(Qt::RoundCap); break;
    }
    switch (stroke.join) {
        case LineJoin::Bevel: out.setJoinStyle(Qt::BevelJoin); break;
        case LineJoin::Miter: out.setJoinStyle(Qt::MiterJoin); break;
        case LineJoin::Round: out.setJoinStyle(Qt::RoundJoin); break;
    }
    out.setMiterLimit(stroke.miterLimit);
    // Qt counts dash lengths and the offset in pen widths, so an entry of 3 on a pen 2 wide is 6
    // units long. segments() multiplies by the width to get the same lengths. Setting a pattern
    // also changes the pen's style from solid to custom dashes.
    if (!stroke.dashes.empty()) {
        out.setDashPattern(QList<qreal>(stroke.dashes.begin(), stroke.dashes.end()));
        out.setDashOffset(stroke.dashPhase);
    }
    return out;
}

// The straight segments of a path of moves, lines and closes, none when it has curves; each cut into
// pieces of at most 24 device pixels, as the raster engine's thick-line path takes a hundred times
// longer for a line of more than about 32. `deviceScale` is the device pixels per unit of the path.
// A dashed stroke gives the pieces its dashes cover, the pattern running on over the corners of each
// subpath as the painter's dasher runs it: solid short lines cost a fraction of a dashed outline.
// A pattern of (almost) no length gives none: the painter's own dasher draws it.
std::optional<std::vector<QLineF>> segments(const PlanPath& path, double deviceScale, const PlanStroke& stroke) {
    // At a scale of 2 a piece is 12 path units long. Scales below 1 keep 24 units, which is fewer
    // device pixels still.
    const double pieceLength = 24.0 / std::max(1.0, deviceScale);
    const double unit = stroke.width > 0.0 ? stroke.width : 1.0;
    double period = 0.0;
    for (const double d : stroke.dashes) period += std::max(0.0, d) * unit;
    // Without this exit a pattern of zeros alone would leave `dashed` false and come out as a
    // solid line.
    if (!stroke.dashes.empty() && period < 1e-3) return std::nullopt;
    const bool dashed = period > 0.0;
    std::size_t dash = 0;     // the pattern entry at the pen, even ones on
    double dashLeft = 0.0;    // what is left of it
    // Sets the pattern to where the dash phase puts it at the start of a subpath. With dashes 3
    // and 2, a width of 2 and a phase of 4, the entries are 6 and 4 units and the phase is 8: it
    // passes the first entry and begins in the gap with 2 units left.
    const auto restartPattern = [&] {
        if (!dashed) return;
        // The remainder is below one period, so a large phase does not send the loop round the
        // pattern again and again.
        double phase = std::fmod(std::max(0.0, stroke.dashPhase) * unit, period);
        dash = 0;
        dashLeft = std::max(0.0, stroke.dashes[0]) * unit;
        // Equality moves on too, which skips entries of zero length and leaves dashLeft above zero
        // after the subtraction.
        while (phase >= dashLeft) {
            phase -= dashLeft;
            dash = (dash + 1) % stroke.dashes.size();
            dashLeft = std::max(0.0, stroke.dashes[dash]) * unit;
        }
        dashLeft -= phase;
    };
    std::vector<QLineF> out;
    const auto addSolid = [&out, pieceLength](PointF from, PointF to) {
        // 50 units in pieces of at most 24 make 3 equal pieces. A line of no length still gives
        // one piece.
        const int pieces = std::max(1, static_cast<int>(std::ceil(std::hypot(to.x - from.x, to.y - from.y) / pieceLength)));
        QPointF start = toQt(from);
        for (int i = 1; i <= pieces; ++i) {
            const double t = static_cast<double>(i) / pieces;
            // The last piece ends on the given point itself, not on a computed one, so rounding
            // cannot part it from the next segment.
            const QPointF end = i == pieces ? toQt(to) : QPointF(from.x + t * (to.x - from.x), from.y + t * (to.y - from.y));
            out.emplace_back(start, end);
            start = end;
        }
    };
    // Walks the line entry by entry and keeps the stretches under even entries. With entries of 6
    // and 4 units, a line of 14 gives 0 to 6 and 10 to 14. The 2 units left of that dash stay in
    // dashLeft for the next segment.
    const auto addDashed = [&](PointF from, PointF to) {
        const double length = std::hypot(to.x - from.x, to.y - from.y);
        double at = 0.0;
        while (at < length) {
            const double step = std::min(dashLeft, length - at);
            if (dash % 2 == 0 && step > 0.0) {
                const double a = at / length, b = (at + step) / length;
                out.emplace_back(QPointF(from.x + a * (to.x - from.x), from.y + a * (to.y - from.y)),
                                 QPointF(from.x + b * (to.x - from.x), from.y + b * (to.y - from.y)));
            }
            at += step;
            dashLeft -= step;
            // An entry that is used up hands over to the next, wrapping at the end. Entries of
            // zero length pass through here without moving `at`; the period above zero sees to it
            // that others do move it.
            if (dashLeft <= 0.0) {
                dash = (dash + 1) % stroke.dashes.size();
                dashLeft = std::max(0.0, stroke.dashes[dash]) * unit;
            }
        }
    };
    const auto add = [&](PointF from, PointF to) { dashed ? addDashed(from, to) : addSolid(from, to); };
    PointF start, current;
    bool open = false;
    for (const auto& e : path.elements()) {
        switch (e.op) {
            case PlanPath::Op::Move:
                start = current = e.p1;
                // After a move to a point that is not finite, lines and closes add nothing until
                // the next finite move.
                open = finite(e.p1);
                restartPattern();
                break;
            case PlanPath::Op::Line:
                // A line to a point that is not finite is left out and `current` stays, so the
                // next line starts from the last finite point.
                if (open && finite(e.p1)) add(current, e.p1);
                if (finite(e.p1)) current = e.p1;
                break;
            case PlanPath::Op::Close:
                // A subpath already back at its start gets no closing line, which would have no
                // length. The pattern is not restarted here, only at a move.
                if (open && !(current == start)) add(current, start);
                current = start;
                break;
            // One curve gives up the whole path, with the segments gathered so far, and the caller
            // strokes it as a QPainterPath instead.
            case PlanPath::Op::Cubic: return std::nullopt;
        }
    }
    return out;
}

// Gradient points are in the same coordinates as the path being filled, not relative to its
// bounds, so moving a shape means moving its gradient too.
QBrush brush(const PlanFill& fill, Appearance appearance) {
    if (!fill.gradient) return QBrush(ViewTheme::color(fill.color, appearance));
    const auto& g = *fill.gradient;
    if (g.kind == PlanGradient::Kind::Radial) {
        QRadialGradient radial(toQt(g.start), g.radius);
        radial.setColorAt(0, ViewTheme::color(g.from, appearance));
        radial.setColorAt(1, ViewTheme::color(g.to, appearance));
        return QBrush(radial);
    }
    QLinearGradient linear(toQt(g.start), toQt(g.end));
    linear.setColorAt(0, ViewTheme::color(g.from, appearance));
    linear.setColorAt(1, ViewTheme::color(g.to, appearance));
    return QBrush(linear);
}

}  // namespace

// Window, base and accent come from the colour roles; the other colours are fixed here for each
// appearance. A change to the window colour also bears on appearanceOf, which tells dark from
// light by it.
QPalette ViewTheme::palette(Appearance appearance) {
    const bool dark = appearance == Appearance::Dark;
    const QColor window = fromRgba(colorValue(ColorRole::WindowBackground, appearance));
    const QColor base = fromRgba(colorValue(ColorRole::ControlBackground, appearance));
    const QColor text = dark ? QColor(236, 236, 236) : QColor(28, 28, 30);
    const QColor button = dark ? QColor(62, 62, 66) : QColor(246, 246, 246);
    const QColor accent = fromRgba(colorValue(ColorRole::Accent, appearance));
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, dark ? QColor(46, 46, 50) : QColor(244, 244, 246));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(255, 255, 255));
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::ToolTipBase, dark ? QColor(56, 56, 60) : QColor(255, 255, 240));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dark ? QColor(255, 255, 255, 100) : QColor(0, 0, 0, 100));
    p.setColor(QPalette::Light, dark ? QColor(90, 90, 96) : QColor(255, 255, 255));
    p.setColor(QPalette::Midlight, dark ? QColor(74, 74, 80) : QColor(228, 228, 228));
    p.setColor(QPalette::Mid, dark ? QColor(56, 56, 60) : QColor(190, 190, 190));
    p.setColor(QPalette::Dark, dark ? QColor(24, 24, 26) : QColor(160, 160, 160));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    const QColor disabled = dark ? QColor(255, 255, 255, 90) : QColor(0, 0, 0, 90);
    // setColor without a group writes all groups, so the disabled colours have to come after the
    // text colours above, or these would overwrite them.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

// Judges by the window colour alone, so it works for palettes made elsewhere too: a lightness
// below 0.5 is dark, 0.5 itself is light.
Appearance ViewTheme::appearanceOf(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5f ? Appearance::Dark : Appearance::Light;
}

Appearance ViewTheme::appearanceOf(const QWidget* widget) { return appearanceOf(widget->palette()); }

// The appearance is kept nowhere but in the palette, from which appearanceOf reads it back.
void ViewTheme::applyAppearance(QWidget* widget, Appearance appearance) { widget->setPalette(palette(appearance)); }

// The opacity multiplies the role's own alpha: a role at 0.5 with an opacity of 0.5 ends at 0.25.
// It is clamped first to keep the alpha between 0 and 1.
QColor ViewTheme::color(ColorRole role, Appearance appearance, double opacity) {
    QColor c = fromRgba(colorValue(role, appearance));
    c.setAlphaF(static_cast<float>(static_cast<double>(c.alphaF()) * std::clamp(opacity, 0.0, 1.0)));
    return c;
}

QColor ViewTheme::color(const PlanColor& c, Appearance appearance) {
    // The opacity applies to a role only; a plain colour brings its alpha in its own value.
    if (c.role) return color(*c.role, appearance, c.opacity);
    return fromRgba(c.rgba);
}

namespace {

struct TextScaleState {
    double desktopFactor = 1.0;
    FontScale fontScale = FontScale::normal;
};

// Created at the first call, so it is ready even for a font made while other static objects are
// still being set up.
TextScaleState& textScaleState() {
    static TextScaleState state;
    return state;
}

constexpr double kToolkitDefaultPixels = 12.0;  // 9 pt at 96 dpi
// With 12 pixels as the factor 1, these limits stand for desktop fonts of 9 and 36 pixels.
constexpr double kLowestDesktopFactor = 0.75;
constexpr double kHighestDesktopFactor = 3.0;

}  // namespace

// Rounds to the nearest whole pixel: 13 at a scale of 1.25 is 16.25 and gives 16. The minimum of 1
// is there because QFont refuses a pixel size of 0.
int ViewTheme::textPixels(int pixels) {
    return std::max(1, static_cast<int>(std::lround(static_cast<double>(pixels) * textScale())));
}

double ViewTheme::textScale() {
    const TextScaleState& state = textScaleState();
    return state.desktopFactor * multiplier(state.fontScale);
}

// A factor that is zero, negative or not finite counts as 1, since textScale is both a multiplier
// and, in TextScaleChange, a divisor. The limits for desktop fonts are applied in
// desktopTextFactor, not here.
void ViewTheme::setDesktopTextFactor(double factor) {
    textScaleState().desktopFactor = std::isfinite(factor) && factor > 0.0 ? factor : 1.0;
}

// Only stores the scale. Widgets that exist already get their new fonts from
// TextScaleChange::apply, which needs textScale() from before and after this call.
void ViewTheme::setFontScale(FontScale scale) { textScaleState().fontScale = scale; }

FontScale ViewTheme::fontScale() { return textScaleState().fontScale; }

// A QFont holds its size either in pixels or in points and reports -1 for the other, so pixels are
// tried first. 11 pt at 96 dpi is 11 * 96 / 72 = 14.67 pixels, a factor of about 1.22.
double ViewTheme::desktopTextFactor(const QFont& desktopFont, double logicalDpi) {
    double pixels = 0.0;
    if (desktopFont.pixelSize() > 0)
        pixels = desktopFont.pixelSize();
    else if (desktopFont.pointSizeF() > 0.0 && logicalDpi > 0.0)
        pixels = desktopFont.pointSizeF() * logicalDpi / 72.0;
    // A font with no usable size leaves the text at factor 1. The negated comparison catches NaN
    // as well.
    if (!(pixels > 0.0) || !std::isfinite(pixels)) return 1.0;
    return std::clamp(pixels / kToolkitDefaultPixels, kLowestDesktopFactor, kHighestDesktopFactor);
}

QFont ViewTheme::font(TextStyle style, FontWeight weight, bool monospaced) {
    const auto metrics = textStyleMetrics(style);
    QFont f(QString::fromLatin1(monospaced ? kMonospacedFamily : kSansFamily));
    f.setPixelSize(textPixels(metrics.pixelSize));
    // Either the style or the weight can make the font bold, and there is nothing between normal
    // and bold.
    f.setWeight(metrics.bold || isBoldWeight(weight) ? QFont::Bold : QFont::Normal);
    return f;
}

QFont ViewTheme::font(TextStyle style, FontWeight weight, bool monospaced, int pixelSize) {
    QFont f = font(style, weight, monospaced);
    // Replaces the style's size, which is scaled already, with the given one. `pixelSize` is meant
    // at the normal scale and is scaled once here, so callers must not pass a result of
    // textPixels.
    f.setPixelSize(textPixels(pixelSize));
    return f;
}

QFont ViewTheme::systemFont() {
    QFont f(QString::fromLatin1(kSansFamily));
    f.setPixelSize(textPixels(kSystemFontPixelSize));
    return f;
}

QFont ViewTheme::controlFont(ControlSize size) {
    QFont f = systemFont();
    // As above, the table's unscaled size replaces the scaled system size, so the scale does not
    // count twice.
    f.setPixelSize(textPixels(controlSizeMetrics(size).fontPixelSize));
    return f;
}

// Elements with a coordinate that is not finite are left out, a curve as a whole if one of its
// three points is bad. The path goes on from its last point.
QPainterPath PlanPainter::toPainterPath(const PlanPath& path) {
    QPainterPath out;
    for (const auto& e : path.elements()) {
        switch (e.op) {
            case PlanPath::Op::Move:
                if (finite(e.p1)) out.moveTo(toQt(e.p1));
                break;
            case PlanPath::Op::Line:
                if (finite(e.p1)) out.lineTo(toQt(e.p1));
                break;
            case PlanPath::Op::Cubic:
                if (finite(e.p1) && finite(e.p2) && finite(e.p3)) out.cubicTo(toQt(e.p1), toQt(e.p2), toQt(e.p3));
                break;
            case PlanPath::Op::Close: out.closeSubpath(); break;
        }
    }
    return out;
}

void PlanPainter::paint(QPainter& painter, const DrawPlan& plan, Appearance appearance) {
    // Pairs with the restore at the end, so that the caller's pen, font and render hints survive
    // the painting.
    painter.save();
    // Antialiasing is switched off only for runs of rectangle fills done at coverage.
    const bool wholePixels = onWholePixels(painter);
    // Mirrors the painter's hint so that a run of like primitives sets it once. It holds only
    // while changes go through `antialias`.
    bool antialiased = true;
    painter.setRenderHint(QPainter::Antialiasing, true);
    const auto antialias = [&](bool on) {
        if (on == antialiased) return;
        painter.setRenderHint(QPainter::Antialiasing, on);
        antialiased = on;
    };
    for (const auto& primitive : plan.primitives()) {
        // Decided anew for each primitive: a rectangle on whole pixels turns antialiasing off, and
        // whatever comes next turns it on again.
        antialias(!(wholePixels && std::holds_alternative<PlanFillRect>(primitive)));
        std::visit(
            [&](const auto& item) {
                using T = std::decay_t<decltype(item)>;
                if constexpr (std::is_same_v<T, PlanFillRect>) {
                    const QColor color = ViewTheme::color(item.color, appearance);
                    if (wholePixels) {
                        fillAtCoverage(painter, toQt(item.rect), color);
                    } else {
                        // Under a scale, a rotation or a fractional shift the pixel runs would not
                        // match device pixels, so Qt's antialiased fill does the work.
                        painter.fillRect(toQt(item.rect), color);
                    }
                } else if constexpr (std::is_same_v<T, PlanLine>) {
                    painter.setPen(pen(item.stroke, appearance));
                    painter.drawLine(toQt(item.from), toQt(item.to));
                } else if constexpr (std::is_same_v<T, PlanShape>) {
                    QPainterPath path = toPainterPath(item.path);
                    path.setFillRule(item.fillRule == FillRule::Winding ? Qt::WindingFill : Qt::OddEvenFill);
                    if (item.fill) {
                        antialias(item.antialiasedFill);
                        // Without antialiasing a shape gives a span a row: a tall one is filled in slabs.
                        if (item.antialiasedFill) {
                            painter.fillPath(path, brush(*item.fill, appearance));
                        } else {
                            fillInDeviceSlabs(painter, path, brush(*item.fill, appearance));
                        }
                        // The stroke of the same shape follows and needs antialiasing back,
                        // whatever the fill used.
                        antialias(true);
                    }
                    if (item.stroke) {
                        const auto lines =
                            item.stroke->separateSegments ? segments(item.path, deviceScale(painter), *item.stroke) : std::nullopt;
                        // Only a missing result falls back to strokePath. An empty list is a
                        // result as well and draws nothing.
                        if (lines) {
                            QPen solid = pen(*item.stroke, appearance);
                            solid.setStyle(Qt::SolidLine);  // the dashes are the lines themselves
                            painter.setPen(solid);
                            // Each piece is a line of its own, with the pen's cap at both ends and
                            // no join at the corners.
                            painter.drawLines(lines->data(), static_cast<int>(lines->size()));
                        } else {
                            painter.strokePath(path, pen(*item.stroke, appearance));
                        }
                    }
                } else {
                    // This branch takes whatever is not a rectangle, line or shape, so a new kind
                    // of primitive needs its own branch above it.
                    painter.setPen(ViewTheme::color(item.color, appearance));
                    QFont font = ViewTheme::font(item.style, item.weight, item.monospaced);
                    // An explicit size goes through textPixels like the style's own, so this text
                    // follows the chosen font scale too.
                    if (item.pixelSize) font.setPixelSize(ViewTheme::textPixels(*item.pixelSize));
                    painter.setFont(font);
                    painter.drawText(toQt(item.box), static_cast<int>(toQtAlignment(item.alignment)), qtext(item.text));
                }
            },
            primitive);
    }
    painter.restore();
}

}  // namespace veltro
