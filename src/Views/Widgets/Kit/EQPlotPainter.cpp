#include "Views/Widgets/Kit/EQPlotPainter.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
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

// The box a label's text is drawn in, relative to its baseline origin.
QRectF labelTextBox(const QString& text, bool monospaced) { return QFontMetricsF(labelFont(monospaced)).boundingRect(text); }

// The taller of the two label faces' lines.
double labelLineHeight() {
    return std::max(QFontMetricsF(labelFont(false)).height(), QFontMetricsF(labelFont(true)).height());
}

// A painter mapping pixels onto device pixels by a uniform scale and a whole-pixel offset.
bool onDevicePixels(const QPainter& painter) {
    const QTransform t = painter.deviceTransform();
    return t.type() <= QTransform::TxScale && t.m11() == t.m22() && t.m11() > 0.0 && t.dx() == std::round(t.dx()) &&
           t.dy() == std::round(t.dy());
}

// One axis of a rectangle in device pixels: a partly covered first pixel, the fully covered run,
// a partly covered last pixel.
struct GridPixelRun {
    double start, length, coverage;
};

int gridPixelRuns(double from, double to, std::array<GridPixelRun, 3>& runs) {
    int count = 0;
    const double first = std::ceil(from), last = std::floor(to);
    if (first > last) {
        runs[count++] = {std::floor(from), 1.0, to - from};
        return count;
    }
    if (first > from) runs[count++] = {first - 1.0, 1.0, first - from};
    if (last > first) runs[count++] = {first, last - first, 1.0};
    if (to > last) runs[count++] = {last, 1.0, to - last};
    return count;
}

// An antialiased fill of an axis-aligned rectangle as whole device pixels, the edge pixels at their
// coverage, without antialiasing; tall narrow runs in bands of 64 device rows, which the raster
// engine fills at once rather than handing them to its thread pool. `onDevicePixels` must hold.
void fillAtDeviceCoverage(QPainter& painter, const QRectF& rect, const QColor& color) {
    constexpr double kBandRows = 64.0;
    constexpr double kNarrowWidth = 64.0;
    const QTransform t = painter.deviceTransform();
    const double scale = t.m11();
    const QRectF device(rect.x() * scale + t.dx(), rect.y() * scale + t.dy(), rect.width() * scale,
                        rect.height() * scale);
    std::array<GridPixelRun, 3> columns{}, rows{};
    const int columnCount = gridPixelRuns(device.left(), device.right(), columns);
    const int rowCount = gridPixelRuns(device.top(), device.bottom(), rows);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Back to pixels: whole device pixels land on whole device pixels.
    const auto fill = [&](double x, double y, double w, double h, const QColor& c) {
        painter.fillRect(QRectF((x - t.dx()) / scale, (y - t.dy()) / scale, w / scale, h / scale), c);
    };
    for (int y = 0; y < rowCount; ++y) {
        for (int x = 0; x < columnCount; ++x) {
            const GridPixelRun& column = columns[static_cast<std::size_t>(x)];
            const GridPixelRun& row = rows[static_cast<std::size_t>(y)];
            const double coverage = column.coverage * row.coverage;
            if (!(coverage > 0.0)) continue;
            QColor part = color;
            if (coverage < 1.0) part.setAlphaF(static_cast<float>(static_cast<double>(color.alphaF()) * coverage));
            if (row.length <= kBandRows || column.length > kNarrowWidth) {
                fill(column.start, row.start, column.length, row.length, part);
                continue;
            }
            for (double top = row.start; top < row.start + row.length; top += kBandRows) {
                fill(column.start, top, column.length, std::min(kBandRows, row.start + row.length - top), part);
            }
        }
    }
    painter.restore();
}

}  // namespace

void EQPlotPainter::paintGrid(QPainter& painter, const EQGrid& grid, Appearance appearance) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    const QFont fonts[2] = {labelFont(false), labelFont(true)};
    const QFontMetricsF metrics[2] = {QFontMetricsF(fonts[0]), QFontMetricsF(fonts[1])};
    for (const auto& item : grid.plan()) {
        if (const auto* line = std::get_if<EQGrid::Line>(&item)) {
            // Across or down the plot: a rectangle filled at its coverage, far cheaper than a stroke
            // and the same pixels.
            const double half = line->width / 2.0;
            if ((line->from.x == line->to.x || line->from.y == line->to.y) && onDevicePixels(painter)) {
                const bool down = line->from.x == line->to.x;
                const double x0 = down ? line->from.x - half : std::min(line->from.x, line->to.x);
                const double x1 = down ? line->from.x + half : std::max(line->from.x, line->to.x);
                const double y0 = down ? std::min(line->from.y, line->to.y) : line->from.y - half;
                const double y1 = down ? std::max(line->from.y, line->to.y) : line->from.y + half;
                fillAtDeviceCoverage(painter, QRectF(QPointF(x0, y0), QPointF(x1, y1)),
                                     ViewTheme::color(ColorRole::Primary, appearance, line->opacity));
                continue;
            }
            QPen pen(ViewTheme::color(ColorRole::Primary, appearance, line->opacity), line->width);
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
            painter.drawText(QPointF(label.centre.x - box.center().x(), label.centre.y - box.center().y()), text);
        }
    }
    painter.restore();
}

EQGrid EQPlotPainter::grid(double width, double height) {
    EQGrid grid(width, height);
    grid.setLabelLineHeight(labelLineHeight());
    return grid;
}

EQGrid EQPlotPainter::grid(double width, double height, int topDb, int bottomDb) {
    EQGrid grid(width, height, topDb, bottomDb);
    grid.setLabelLineHeight(labelLineHeight());
    return grid;
}

QRectF EQPlotPainter::labelBox(const EQGrid::Label& label) {
    QRectF box = labelTextBox(qtext(label.text), label.monospaced);
    box.moveCenter(QPointF(label.centre.x, label.centre.y));
    return box;
}

QPainterPath EQPlotPainter::path(const EQOutline& outline) {
    QPainterPath out;
    if (outline.points.empty()) return out;
    out.reserve(static_cast<int>(outline.points.size()) + 1);
    out.moveTo(outline.points.front().x, outline.points.front().y);
    for (std::size_t i = 1; i < outline.points.size(); ++i) out.lineTo(outline.points[i].x, outline.points[i].y);
    if (outline.closed) out.closeSubpath();
    return out;
}

}  // namespace veltro
