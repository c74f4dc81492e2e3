/*
 * Paints an EQ grid's lines and labels with QPainter and turns curve outlines into painter paths.
 * paintGrid follows the plan's order, so a later item covers an earlier one. path works on its own
 * and needs no painter.
 */
#include "Views/DetailWindow/EQPlotPainter.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <variant>

#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro {

namespace {

QFont labelFont(bool monospaced) {
    QFont font = ViewTheme::font(TextStyle::Caption, FontWeight::Medium, monospaced);
    font.setPixelSize(ViewTheme::textPixels(EQGrid::kLabelPixelSize));
    return font;
}

}  // namespace

void EQPlotPainter::paintGrid(QPainter& painter, const EQGrid& grid, Appearance appearance) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    // Both faces and their metrics are made once per call, and each label picks its pair by index.
    const QFont fonts[2] = {labelFont(false), labelFont(true)};
    const QFontMetricsF metrics[2] = {QFontMetricsF(fonts[0]), QFontMetricsF(fonts[1])};
    for (const auto& item : grid.plan()) {
        if (const auto* line = std::get_if<EQGrid::Line>(&item)) {
            // Across or down the plot: a rectangle filled at its coverage, far cheaper than a stroke
            // and the same pixels.
            const double half = line->width / 2.0;
            if (line->from.x == line->to.x || line->from.y == line->to.y) {
                const bool down = line->from.x == line->to.x;
                // A line down the plot at x = 100 with width 1, from y = 0 to 200, becomes a
                // rectangle at 99.5, 0 that is 1 wide and 200 high. Taking min and max keeps the
                // size from going negative when the ends come in reverse order.
                const double x0 = down ? line->from.x - half : std::min(line->from.x, line->to.x);
                const double x1 = down ? line->from.x + half : std::max(line->from.x, line->to.x);
                const double y0 = down ? std::min(line->from.y, line->to.y) : line->from.y - half;
                const double y1 = down ? std::max(line->from.y, line->to.y) : line->from.y + half;
                DrawPlan plan;
                plan.fillRect({x0, y0, x1 - x0, y1 - y0}, PlanColor::named(ColorRole::Primary, line->opacity));
                PlanPainter::paint(painter, plan, appearance);
                continue;
            }
            QPen pen(ViewTheme::color(ColorRole::Primary, appearance, line->opacity), line->width);
            // Ends the stroke at its end points, as the rectangles above do; Qt's default square
            // cap would add half the width at both ends.
            pen.setCapStyle(Qt::FlatCap);
            painter.setPen(pen);
            painter.drawLine(QPointF(line->from.x, line->from.y), QPointF(line->to.x, line->to.y));
        } else {
            const auto& label = std::get<EQGrid::Label>(item);
            const int face = label.monospaced ? 1 : 0;
            const QString text = qtext(label.text);
            // The text's bounding rectangle, relative to its baseline origin, centred on the point.
            const QRectF box = metrics[face].boundingRect(text);
            painter.setFont(fonts[face]);
            painter.setPen(ViewTheme::color(ColorRole::Primary, appearance, label.opacity));
            // drawText expects the baseline origin, so the box's centre offset is subtracted. With
            // a box centre of (10, -4) and a point at (50, 20), the origin is (40, 24).
            painter.drawText(QPointF(label.centre.x - box.center().x(), label.centre.y - box.center().y()), text);
        }
    }
    painter.restore();
}

QPainterPath EQPlotPainter::path(const EQOutline& outline) {
    QPainterPath out;
    // front() below needs at least one point.
    if (outline.points.empty()) return out;
    // The extra element leaves room for the line that closeSubpath may add back to the start.
    out.reserve(static_cast<int>(outline.points.size()) + 1);
    out.moveTo(outline.points.front().x, outline.points.front().y);
    for (std::size_t i = 1; i < outline.points.size(); ++i) out.lineTo(outline.points[i].x, outline.points[i].y);
    if (outline.closed) out.closeSubpath();
    return out;
}

}  // namespace veltro
