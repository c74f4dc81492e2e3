/*
 * Draws the response lines of several buses through two caches. curves_ holds the paths with their
 * colour roles and is rebuilt by curves() when stale_ is set; layer_ holds those paths stroked
 * into an image and is rebuilt by layer() when layerStale_ is set. Setters and events mark only
 * what they affect and ask for a repaint, so the work happens at the next paint or the next call
 * of curves(). The grid stays outside both caches and is painted directly beneath the image.
 */
#include "Views/MixerPages/Common/ConsoleResponse.hpp"

#include <QEvent>
#include <QPainter>
#include <QPen>

#include "Views/Widgets/Kit/Core/ConsolePalette.hpp"
#include "Views/MixerPages/Common/Core/ConsoleResponsePlan.hpp"
#include "Views/Widgets/Kit/Core/EQGrid.hpp"
#include "Views/Widgets/Kit/EQPlotPainter.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro {

ConsoleResponse::ConsoleResponse(std::vector<OutputBusConfig> configs, Options options, EQResponseFunction response,
                                 QWidget* parent)
    : QWidget(parent), configs_(std::move(configs)), options_(options), response_(std::move(response)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    updateAccessibleName();
}

void ConsoleResponse::setConfigs(std::vector<OutputBusConfig> configs) {
    configs_ = std::move(configs);
    invalidate();
}

void ConsoleResponse::setCrossoverOnly(bool crossoverOnly) {
    if (options_.crossoverOnly == crossoverOnly) return;
    options_.crossoverOnly = crossoverOnly;
    updateAccessibleName();
    invalidate();
}

// Neither cache is dropped, as the grid is not part of the line image.
void ConsoleResponse::setGrid(bool grid) {
    if (options_.grid == grid) return;
    options_.grid = grid;
    update();
}

void ConsoleResponse::setSampleRate(double sampleRate) {
    if (options_.sampleRate == sampleRate) return;
    options_.sampleRate = sampleRate;
    invalidate();
}

// Two std::function objects cannot be compared, so every call counts as a change. The paths are
// marked stale too, because each kept curve carries its colour.
void ConsoleResponse::setColorSlots(std::function<int(const Uuid&)> slotOf) {
    slotOf_ = std::move(slotOf);
    stale_ = true;
    layerStale_ = true;
    update();
}

// Without a slot function the list position picks the colour. The bounds check also covers
// setSingleColor() walking kept curves that outnumber a list just made shorter.
ColorRole ConsoleResponse::busColor(std::size_t index) const {
    if (slotOf_ && index < configs_.size()) return ConsoleStyle::color(slotOf_(configs_[index].id));
    return ConsoleStyle::color(static_cast<int>(index));
}

// Recolours the kept curves in place, so the response is not evaluated again. If they are stale
// anyway, curves() applies the same colour rule when it rebuilds them.
void ConsoleResponse::setSingleColor(std::optional<ColorRole> color) {
    if (options_.singleColor == color) return;
    options_.singleColor = color;
    for (std::size_t i = 0; i < curves_.size(); ++i)
        curves_[i].color = color.value_or(busColor(i));
    layerStale_ = true;
    update();
}

// Const for callers, yet it refills the mutable cache when stale. The returned reference shows new
// contents after the next rebuild, so paths or colours needed for longer must be copied.
const std::vector<ConsoleResponse::Curve>& ConsoleResponse::curves() const {
    if (!stale_) return curves_;
    // Outline i belongs to configs_[i]; the colour lookup below depends on that shared order.
    const auto outlines = mixerpages::responseOutlines(configs_, options_.crossoverOnly, width(), height(),
                                                    options_.sampleRate, response_);
    curves_.clear();
    curves_.reserve(outlines.size());
    for (std::size_t i = 0; i < outlines.size(); ++i)
        curves_.push_back({EQPlotPainter::path(outlines[i]),
                           options_.singleColor.value_or(busColor(i))});
    stale_ = false;
    return curves_;
}

QSize ConsoleResponse::sizeHint() const { return {400, 160}; }
QSize ConsoleResponse::minimumSizeHint() const { return {0, 0}; }

void ConsoleResponse::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setClipRect(rect());
    const Appearance appearance = ViewTheme::appearanceOf(this);
    if (options_.grid) EQPlotPainter::paintGrid(painter, EQPlotPainter::grid(width(), height()), appearance);
    if (!curves().empty()) painter.drawImage(QPointF(0, 0), layer());
}

const QImage& ConsoleResponse::layer() {
    const qreal ratio = devicePixelRatioF();
    // The image is sized in device pixels: a 400 × 160 view at ratio 2 gets 800 × 320, which keeps
    // the lines sharp.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // Size and ratio are compared as well as the flag, so a move to a screen with another scale
    // redraws the image although no setter ran.
    if (!layerStale_ && layer_.size() == pixels && layer_.devicePixelRatio() == ratio) return layer_;
    layer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    layer_.setDevicePixelRatio(ratio);
    // A new QImage has undefined contents, and the grid beneath must show through between the
    // lines.
    layer_.fill(Qt::transparent);
    QPainter painter(&layer_);
    painter.setClipRect(rect());
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    const Appearance appearance = ViewTheme::appearanceOf(this);
    for (const Curve& curve : curves()) {
        QPen pen(ViewTheme::color(curve.color, appearance), kStrokeWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(kMiterLimit);
        painter.setPen(pen);
        painter.drawPath(curve.path);
    }
    layerStale_ = false;
    return layer_;
}

void ConsoleResponse::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Curves keep colour roles, which are turned into real colours only while stroking. A palette
    // change therefore needs a new image but no new paths.
    if (event->type() == QEvent::PaletteChange) {
        layerStale_ = true;
        update();
    }
}

// The paths are computed for the view's width and height, so a resize outdates them as well as the
// image.
void ConsoleResponse::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    invalidate();
}

// Both flags must be set together: layer() checks only layerStale_, so with stale_ alone the old
// image would still be painted over new paths.
void ConsoleResponse::invalidate() {
    stale_ = true;
    layerStale_ = true;
    update();
}

void ConsoleResponse::updateAccessibleName() {
    setAccessibleName(options_.crossoverOnly ? QStringLiteral("Crossover frequency responses")
                                             : QStringLiteral("Combined equalizer and crossover response"));
}

}  // namespace veltro
