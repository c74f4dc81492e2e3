#include "Views/Widgets/LiveViews/BusMeterView.hpp"

#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Controller/ControllerReadModel.hpp"
#include "Views/Widgets/LiveViews/ConsoleLiveViews.hpp"
#include "Views/Widgets/LiveViews/Core/BusMeterTexts.hpp"
#include "Views/Support/PlainText.hpp"

namespace veltro {

BusMeterView::BusMeterView(ControllerReadModel& model, std::optional<Uuid> busId, double height, bool horizontal, QWidget* parent)
    : QWidget(parent), model_(model), busId_(busId), horizontal_(horizontal),
      meter_(new ConsoleMeterView(&model, busId, horizontal, this)) {
    meter_->setObjectName(QStringLiteral("drawnMeter"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(meter_);
    setFixedHeight(std::max(0, static_cast<int>(std::lround(height))));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(qtext(widgets::kMeterAccessibleName));
    meter_->installEventFilter(this);
    refresh();
}

void BusMeterView::refresh() {
    const bool rendering = busId_ && model_.renderingBuses().count(*busId_) != 0;
    const QString help = qtext(widgets::meterHelpText(busId_.has_value(), rendering));
    if (toolTip() != help) setToolTip(help);
}

bool BusMeterView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == meter_ && event->type() == QEvent::Paint) refresh();
    return false;
}

}  // namespace veltro
