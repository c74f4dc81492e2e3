/*
 * Wraps the drawn meter in a layout without margins, fixes its height and keeps the tooltip
 * current. An event filter on the inner meter refreshes the help at each of its paints, so no
 * timer is needed here.
 */
#include "Views/Widgets/LiveViews/BusMeterView.hpp"

#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Network/Documents/MeterReadings.hpp"
#include "Views/Widgets/LiveViews/ConsoleLiveViews.hpp"
#include "Views/Widgets/LiveViews/Core/BusMeterTexts.hpp"
#include "Views/Support/PlainText.hpp"

namespace veltro {

BusMeterView::BusMeterView(LiveMeterSources sources, std::optional<Uuid> busId, double height, bool horizontal,
                           QWidget* parent)
    : QWidget(parent), meters_(sources.meters), busId_(busId), horizontal_(horizontal),
      meter_(new ConsoleMeterView(sources, busId, horizontal, this)) {
    meter_->setObjectName(QStringLiteral("drawnMeter"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(meter_);
    // Rounds to whole pixels and turns a negative height into 0; 79.6 becomes 80.
    setFixedHeight(std::max(0, static_cast<int>(std::lround(height))));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(qtext(widgets::kMeterAccessibleName));
    meter_->installEventFilter(this);
    refresh();
}

void BusMeterView::refresh() {
    const bool rendering = busId_ && meters_.rendering().contains(*busId_);
    const QString help = qtext(widgets::meterHelpText(busId_.has_value(), rendering));
    // Setting a tooltip sends an event even if the text is the same, and this runs at every paint.
    if (toolTip() != help) setToolTip(help);
}

bool BusMeterView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == meter_ && event->type() == QEvent::Paint) refresh();
    // False lets the meter go on to paint itself.
    return false;
}

}  // namespace veltro
