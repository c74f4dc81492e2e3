/*
 * Draws two level columns side by side from the current levels and the peaks held by the
 * ballistics. The fills use the raw levels, so they drop at once; only the peak lines fall
 * gradually. Time advances only when a level changes.
 */
#include "Views/Widgets/LiveViews/LevelMeterView.hpp"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "Views/Widgets/LiveViews/Core/MeterColumn.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro {

LevelMeterView::LevelMeterView(float leftLevel, float rightLevel, double height, QWidget* parent)
    : QWidget(parent), left_(leftLevel), right_(rightLevel), height_(height), ballistics_(viewUptimeSeconds()) {
    setMeterHeight(height);
}

void LevelMeterView::setLevels(float leftLevel, float rightLevel) {
    const bool leftChanged = leftLevel != left_;
    const bool rightChanged = rightLevel != right_;
    left_ = leftLevel;
    right_ = rightLevel;
    // Both new levels are stored before either call, so each update sees the full pair. When both
    // changed, the first call takes up the elapsed time and the second sees almost none.
    if (leftChanged) ballistics_.update(left_, right_, viewUptimeSeconds());
    if (rightChanged) ballistics_.update(left_, right_, viewUptimeSeconds());
    if (leftChanged || rightChanged) update();
}

void LevelMeterView::setMeterHeight(double height) {
    height_ = height;
    // Two channels of 10 and a gap of 1 make the widget 21 wide.
    setFixedSize(static_cast<int>(2 * kChannelWidth + kSpacing), static_cast<int>(std::ceil(height)));
    update();
}

void LevelMeterView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const Appearance appearance = ViewTheme::appearanceOf(this);
    const float levels[] = {left_, right_};
    const float peaks[] = {ballistics_.peakLeft(), ballistics_.peakRight()};
    for (int channel = 0; channel < 2; ++channel) {
        MeterColumn column;
        column.frame = {channel * (kChannelWidth + kSpacing), 0.0, kChannelWidth, height_};
        column.fill = levels[channel];
        column.peak = peaks[channel];
        // One latch lights the mark on both columns, whichever channel clipped.
        column.clipLit = ballistics_.clipLatched();
        // Saving and restoring keeps each column's clip path from outlasting its own drawing.
        painter.save();
        painter.setClipPath(PlanPainter::toPainterPath(column.clipPath()));
        PlanPainter::paint(painter, column.plan(), appearance);
        painter.restore();
    }
}

}  // namespace veltro
