/*
 * Stores the latest bands and schedules a repaint; each paint lays them out anew with
 * spectrumPlan() at the current size, so a resize needs no extra work.
 */
#include "Views/TrayPanel/SpectrumView.hpp"

#include <QPainter>

#include "Views/Support/ViewTheme.hpp"

namespace veltro {

SpectrumView::SpectrumView(std::vector<float> bands, float dbFloor, float dbCeiling, PlanColor color, double opacity,
                           QWidget* parent)
    : QWidget(parent), bands_(std::move(bands)), style_{dbFloor, dbCeiling, color, opacity} {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void SpectrumView::setBands(std::vector<float> bands) {
    bands_ = std::move(bands);
    update();
}

QSize SpectrumView::sizeHint() const { return {340, 40}; }

void SpectrumView::paintEvent(QPaintEvent*) {
    // Without bands nothing is painted, and the parent's background stays visible.
    if (bands_.empty()) return;
    QPainter painter(this);
    PlanPainter::paint(painter, spectrumPlan(bands_, style_, width(), height()), ViewTheme::appearanceOf(this));
}

}  // namespace veltro
