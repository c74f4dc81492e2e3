#include "Views/RoomWizard/ResponseChart.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <vector>

#include "Measurement/Session/MeasurementSession.hpp"
#include "Views/Widgets/SymbolIcon.hpp"
#include "Views/Widgets/EQPlotPainter.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/RoomWizard/RoomWizardSteps.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

namespace {

// The reduced points as one path, stroked as the plan says.
void drawCurve(QPainter& painter, const std::vector<PointF>& points, const PlanStroke& stroke, Appearance appearance) {
    if (points.size() < 2) return;
    PlanPath path;
    path.moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
    DrawPlan plan;
    plan.shape(std::move(path), std::nullopt, stroke);
    PlanPainter::paint(painter, plan, appearance);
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
    for (const auto& layer : plan.layers) {
        if (const auto* draw = std::get_if<DrawPlan>(&layer)) {
            PlanPainter::paint(painter, *draw, appearance);
        } else if (const auto* grid = std::get_if<ResponseChartPlan::Grid>(&layer)) {
            // The ground is dark in both appearances: so is the grid's appearance.
            EQPlotPainter::paintGrid(painter, EQGrid(grid->width, grid->height), Appearance::Dark);
        } else if (const auto* curve = std::get_if<ResponseChartPlan::Curve>(&layer)) {
            drawCurve(painter, cache.reduced(curve->key, width, height), curve->stroke, appearance);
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
