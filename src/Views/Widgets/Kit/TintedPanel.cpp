#include "Views/Widgets/Kit/TintedPanel.hpp"

#include <QPainter>

#include "Views/Support/ViewTheme.hpp"

namespace veltro {

TintedPanel::TintedPanel(ColorRole role, double opacity, QWidget* parent)
    : QWidget(parent), role_(role), opacity_(opacity) {}

void TintedPanel::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ViewTheme::color(role_, ViewTheme::appearanceOf(this), opacity_));
}

}  // namespace veltro
