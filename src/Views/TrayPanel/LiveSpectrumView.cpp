/*
 * Copies the meters' bands into a child spectrum widget while the view is on screen. Showing it
 * refreshes once and starts the clock's ticks, each tick calls refresh(), and hiding it stops
 * them. The meters are held by reference and must outlive the view.
 */
#include "Views/TrayPanel/LiveSpectrumView.hpp"

#include <QVBoxLayout>

#include "Controller/Processing/Meters.hpp"
#include "Views/TrayPanel/SpectrumView.hpp"
#include "Views/Widgets/LiveViews/ConsoleCard.hpp"

namespace veltro {

LiveSpectrumView::LiveSpectrumView(StatusReadings& status, const Meters& meters, bool isLive, QWidget* parent)
    : QWidget(parent), meters_(meters), isLive_(isLive),
      spectrum_(new SpectrumView(meters.spectrumBands, kFloorDb, kCeilingDb, PlanColor::named(ColorRole::Green),
                                 isLive ? kLiveOpacity : kIdleOpacity, this)),
      ticks_(ConsoleClock::settlingTicks(this, ConsoleClock::spectrum, status, [this] { return refresh(); })) {
    spectrum_->setObjectName(QStringLiteral("spectrum"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(spectrum_);
}

LiveSpectrumView::~LiveSpectrumView() = default;

bool LiveSpectrumView::refresh() {
    // Unchanged bands end here without touching the widget; the result tells the ticks whether
    // anything moved.
    if (spectrum_->bands() == meters_.spectrumBands) return false;
    spectrum_->setBands(meters_.spectrumBands);
    return true;
}

void LiveSpectrumView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Catches up at once on bands that changed while no ticks ran, instead of showing old bars
    // until the first tick.
    refresh();
    // Show events can come again without a hide in between, so ticks already running are left
    // alone.
    if (!ticks_->started()) ticks_->start();
}

void LiveSpectrumView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ticks_->stop();
}

}  // namespace veltro
