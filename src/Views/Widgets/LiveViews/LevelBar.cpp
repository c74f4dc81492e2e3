/*
 * Shows one level as a bar, with the ballistics deciding what is drawn. A changed level runs a
 * step and asks for a repaint; painting only copies the resulting state into a MeterColumn. No
 * timer runs here, so the fall and the hold advance only when new levels arrive.
 */
#include "Views/Widgets/LiveViews/LevelBar.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>

#include <cmath>

#include "Platform/Files/Settings.hpp"
#include "Views/Widgets/LiveViews/Core/MeterColumn.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro {

namespace {

// The fallback is static because a reference to it is returned.
const Settings& preferences() {
    static const InMemorySettings none;
    const Settings* settings = ViewServices::current().settings;
    return settings != nullptr ? *settings : none;
}
}  // namespace

LevelBar::LevelBar(float level, double height, QWidget* parent)
    : QWidget(parent), level_(level), height_(height), ballistics_(viewUptimeSeconds()) {
    setBarHeight(height);
}

void LevelBar::setLevel(float level) {
    if (level == level_) return;
    level_ = level;
    ballistics_.step(level, viewUptimeSeconds(), preferences());
    update();
}

void LevelBar::setBarHeight(double height) {
    height_ = height;
    // The widget rounds up to whole pixels while the column keeps the exact height: 20.5 gives a
    // 21-high widget.
    setFixedSize(static_cast<int>(kWidth), static_cast<int>(std::ceil(height)));
    update();
}

void LevelBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restored window, and leave a
    // running fall untouched.
    if (!event->spontaneous()) ballistics_.appear(level_);
}

void LevelBar::paintEvent(QPaintEvent*) {
    MeterColumn column;
    column.frame = {0.0, 0.0, kWidth, height_};
    column.fill = ballistics_.displayed();
    column.peak = ballistics_.peakLevel();
    column.clipLit = ballistics_.clipLatched();
    column.trackOpacity = 0.15;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setClipPath(PlanPainter::toPainterPath(column.clipPath()));
    PlanPainter::paint(painter, column.plan(), ViewTheme::appearanceOf(this));
}

}  // namespace veltro
