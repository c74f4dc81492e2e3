/*
 * Fills the whole panel with one flat translucent colour beneath its child widgets, and builds the
 * two-line text column that banners place in their row.
 */
#include "Views/Widgets/Kit/TintedPanel.hpp"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Views/Support/ViewTheme.hpp"

namespace veltro {

TintedPanel::TintedPanel(ColorRole role, double opacity, QWidget* parent)
    : QWidget(parent), role_(role), opacity_(opacity) {}

QVBoxLayout* TintedPanel::titleAndText(QLabel* title, QLabel* text) {
    // It has no parent yet; adding it to the banner's own layout hands over ownership.
    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    lines->addWidget(title);
    lines->addWidget(text);
    return lines;
}

void TintedPanel::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ViewTheme::color(role_, ViewTheme::appearanceOf(this), opacity_));
}

}  // namespace veltro
