#include "Views/DetailWindow/ResponseChart.hpp"

#include <QFontMetricsF>
#include <QImage>
#include <QPainterPath>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Measurement/Session/MeasurementSession.hpp"
#include "Views/Components/SymbolIcon.hpp"
#include "Views/DetailWindow/EQPlotPainter.hpp"
#include "Views/DetailWindow/RoomCorrectionView.hpp"
#include "Views/DetailWindow/RoomWizardSteps.hpp"
#include "Views/Support/DevicePixels.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

namespace {

// The columns of a band image: the rasterizer walks every edge of a shape once per strip of rows
// its cells fill, so shapes and images stay narrow.
constexpr std::size_t kBandColumns = 32;

// A curve's filled columns where the painter maps chart units onto whole device pixels: each run of
// adjacent columns composed into a small image, a column's top and bottom pixel covered in part,
// and copied in one blend. (Filled as shapes, a translucent band's many short spans are blended in
// batches handed to worker threads, which costs more than the pixels.) Only rows and columns in
// `visible` are composed.
void fillSpanImages(QPainter& painter, const std::vector<ResponseCurveSpan>& spans, double scale, const QColor& color,
                    const QRectF& visible) {
    const QRgb solid = qPremultiply(color.rgba());
    const double firstRow = std::floor(visible.top() * scale), lastRow = std::ceil(visible.bottom() * scale);
    const double firstColumn = std::floor(visible.left() * scale), lastColumn = std::ceil(visible.right() * scale);
    std::vector<QRgb> pixels;
    std::size_t start = 0;
    while (start < spans.size()) {
        std::size_t end = start + 1;
        while (end < spans.size() && end - start < kBandColumns && spans[end].column == spans[end - 1].column + 1.0) ++end;
        double top = lastRow, bottom = firstRow;
        for (std::size_t k = start; k < end; ++k) {
            top = std::min(top, std::floor(spans[k].top * scale));
            bottom = std::max(bottom, std::ceil(spans[k].bottom * scale));
        }
        top = std::max(top, firstRow);
        bottom = std::min(bottom, lastRow);
        const double left = spans[start].column;
        const int columns = static_cast<int>(end - start), rows = static_cast<int>(bottom - top);
        if (rows > 0 && left + columns > firstColumn && left < lastColumn) {
            pixels.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0u);
            for (int c = 0; c < columns; ++c) {
                const ResponseCurveSpan& span = spans[start + static_cast<std::size_t>(c)];
                const double from = span.top * scale - top, to = span.bottom * scale - top;
                const int first = std::max(0, static_cast<int>(std::floor(from)));
                const int last = std::min(rows, static_cast<int>(std::ceil(to)));
                for (int r = first; r < last; ++r) {
                    const double cover = std::min(to, r + 1.0) - std::max(from, static_cast<double>(r));
                    QRgb& pixel = pixels[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c)];
                    if (cover >= 1.0) {
                        pixel = solid;
                    } else if (cover > 0.0) {
                        const int alpha = static_cast<int>(std::lround(cover * 256.0));
                        pixel = qRgba(qRed(solid) * alpha >> 8, qGreen(solid) * alpha >> 8, qBlue(solid) * alpha >> 8,
                                      qAlpha(solid) * alpha >> 8);
                    }
                }
            }
            QImage image(reinterpret_cast<const uchar*>(pixels.data()), columns, rows,
                         columns * static_cast<int>(sizeof(QRgb)), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            painter.drawImage(QPointF(left / scale, top / scale), image);
        }
        start = end;
    }
}

// The same columns as shapes, a few columns each, for a painter that does not map onto whole pixels.
void fillSpanShapes(QPainter& painter, const std::vector<ResponseCurveSpan>& spans, double scale, const QColor& color) {
    std::size_t start = 0;
    while (start < spans.size()) {
        std::size_t end = start + 1;
        while (end < spans.size() && end - start < kBandColumns && spans[end].column == spans[end - 1].column + 1.0) ++end;
        QPainterPath band;
        band.moveTo(spans[start].column / scale, spans[start].top);
        for (std::size_t k = start; k < end; ++k) {
            band.lineTo(spans[k].column / scale, spans[k].top);
            band.lineTo((spans[k].column + 1.0) / scale, spans[k].top);
        }
        for (std::size_t k = end; k-- > start;) {
            band.lineTo((spans[k].column + 1.0) / scale, spans[k].bottom);
            band.lineTo(spans[k].column / scale, spans[k].bottom);
        }
        band.closeSubpath();
        painter.fillPath(band, color);
        start = end;
    }
}

// A curve as its drawing says: the filled columns in the pen's colour, then the lines stroked.
void drawCurve(QPainter& painter, const ResponseCurveDrawing& drawing, const PlanStroke& stroke, double scale,
               const QRectF& visible, Appearance appearance) {
    if (!drawing.spans.empty()) {
        const QColor color = ViewTheme::color(stroke.color, appearance);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        if (wholePixelScale(painter) == scale) fillSpanImages(painter, drawing.spans, scale, color, visible);
        else fillSpanShapes(painter, drawing.spans, scale, color);
        painter.restore();
    }
    if (drawing.lines.empty()) return;
    DrawPlan plan;
    plan.shape(drawing.lines, std::nullopt, stroke);
    PlanPainter::paint(painter, plan, appearance);
}

// Device pixels per chart unit: the columns a curve is reduced to.
double deviceColumns(const QPainter& painter) {
    if (const auto scale = wholePixelScale(painter)) return *scale;
    const QTransform& t = painter.deviceTransform();
    const double scale = std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
    return std::isfinite(scale) && scale > 0.0 ? scale : 1.0;
}

}  // namespace

ResponseChartView::ResponseChartView(MeasurementSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("responseChart"));
    setMinimumHeight(kMinimumChartHeight + 2 * kPadding);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Each curve field marks its own curves stale; the rebuild waits for a paint, so a hidden chart
    // does no work.
    const auto stale = [this](bool& flag) {
        return [this, &flag] {
            flag = true;
            update();
        };
    };
    watch(this, stale(positionsChanged_), session.positions().changed);
    watch(this, stale(averageChanged_), session.averagedSmoothedResponse().changed);
    watch(this, stale(correctedChanged_), session.correctedResponse().changed);
    watch(this, [this] { update(); }, session.correctionPEQBands().changed, session.correctionType().changed);
}

QRectF ResponseChartView::chartRect() const {
    return QRectF(rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding);
}

ResponseChartTextMetrics ResponseChartView::textMetrics() {
    QFont legend = ViewTheme::font(TextStyle::Caption);
    legend.setPixelSize(ViewTheme::textPixels(responsechart::kLegendPixelSize));
    const QFontMetricsF legendMetrics(legend);
    ResponseChartTextMetrics m;
    m.legendLabelWidth = [legendMetrics](const std::string& text) {
        return legendMetrics.horizontalAdvance(qtext(text));
    };
    m.legendLineHeight = legendMetrics.height();
    m.captionLineHeight = QFontMetricsF(ViewTheme::font(TextStyle::Caption)).height();
    m.titleSymbolSize = ViewTheme::font(TextStyle::Title).pixelSize();
    return m;
}

ResponseChartPlan ResponseChartView::plan() const {
    const QRectF area = chartRect();
    ResponseChartContent content;
    content.width = area.width();
    content.height = area.height();
    for (const auto& p : session_.positions().get()) content.positions.push_back(p.id());
    content.hasAverage = session_.averagedSmoothedResponse().get().has_value();
    content.hasCorrected = session_.correctedResponse().get().has_value();
    content.bands = session_.correctionPEQBands().get();
    content.correctionType = session_.correctionType().get();
    return responseChartPlan(content, textMetrics());
}

void ResponseChartView::refreshCache() {
    if (positionsChanged_) cache_.syncPositions(session_.positions().get());
    if (averageChanged_) cache_.setResponse(ResponseCurveKey::average(), session_.averagedSmoothedResponse().get());
    if (correctedChanged_) cache_.setResponse(ResponseCurveKey::corrected(), session_.correctedResponse().get());
    positionsChanged_ = averageChanged_ = correctedChanged_ = false;
}

void ResponseChartView::paintChart(QPainter& painter, const ResponseChartPlan& plan, ResponseCurveCache& cache,
                                   double width, double height, Appearance appearance) {
    // What lies beyond the chart shows in its padding, and no further.
    const QRectF visible(-kPadding, -kPadding, width + 2 * kPadding, height + 2 * kPadding);
    for (const auto& layer : plan.layers) {
        if (const auto* draw = std::get_if<DrawPlan>(&layer)) {
            PlanPainter::paint(painter, *draw, appearance);
        } else if (const auto* grid = std::get_if<ResponseChartPlan::Grid>(&layer)) {
            // The ground is dark in both appearances: so is the grid's appearance.
            EQPlotPainter::paintGrid(painter, EQGrid(grid->width, grid->height), Appearance::Dark);
        } else if (const auto* curve = std::get_if<ResponseChartPlan::Curve>(&layer)) {
            const double scale = deviceColumns(painter);
            const ResponseCurveGeometry geometry{width, height, scale, curve->stroke.width};
            drawCurve(painter, cache.curve(curve->key, geometry).drawing, curve->stroke, scale, visible, appearance);
        } else if (const auto* symbol = std::get_if<ResponseChartPlan::Symbol>(&layer)) {
            painter.setRenderHint(QPainter::Antialiasing, true);
            const RectF& b = symbol->box;
            SymbolIcon::paint(painter, QRectF(b.x, b.y, b.width, b.height), qtext(symbol->name),
                              ViewTheme::color(symbol->color, appearance));
        }
    }
}

void ResponseChartView::paintEvent(QPaintEvent*) {
    ++paints_;
    refreshCache();
    const QRectF area = chartRect();
    if (area.width() <= 0.0 || area.height() <= 0.0) return;
    QPainter painter(this);
    painter.translate(area.topLeft());
    paintChart(painter, plan(), cache_, area.width(), area.height(), ViewTheme::appearanceOf(this));
}

void frequencyResponseChart(RoomCorrectionView& wizard, QWidget& slot) {
    // The chart covers the slot's padding itself, to draw what lies beyond its area's edges there.
    auto* layout = qobject_cast<QVBoxLayout*>(slot.layout());
    if (layout == nullptr) layout = new QVBoxLayout(&slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ResponseChartView(wizard.session()));
}

}  // namespace veltro
