#include "Views/Widgets/Controls/BusDevicePicker.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

BusDevicePicker::BusDevicePicker(ControllerStatus& status, BusEditor& buses, OutputBusConfig bus, QWidget* parent)
    : QWidget(parent), status_(status), buses_(buses), bus_(std::move(bus)), title_(new QLabel(this)), combo_(new QComboBox(this)) {
    title_->setObjectName(QStringLiteral("busDeviceTitle"));
    combo_->setObjectName(QStringLiteral("busDeviceCombo"));
    title_->setText(qtext(widgets::kBusDeviceTitle));
    title_->setBuddy(combo_);
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo_->setAccessibleName(qtext(widgets::kBusDeviceTitle));
    setPlainToolTip(this, qtext(widgets::kBusDeviceToolTip));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(title_);
    layout->addWidget(combo_, 1);

    connect(combo_, &QComboBox::currentIndexChanged, this, [this](int index) { choose(index); });
    watch(this, [this]() { rebuild(); }, status_.isProcessing.changed);
    rebuild();
}

void BusDevicePicker::setBus(OutputBusConfig bus) {
    bus_ = std::move(bus);
    rebuild();
}

void BusDevicePicker::rebuild() {
    entries_ = busDeviceEntries(bus_, buses_.deviceManager().devices());
    applyFromModel(combo_, [this](QComboBox* combo) {
        combo->clear();
        for (const auto& entry : entries_.entries) combo->addItem(qtext(entry.text));
    });
    showSelection();
    const bool enabled = !status_.isProcessing.get();
    title_->setEnabled(enabled);
    combo_->setEnabled(enabled);
}

void BusDevicePicker::showSelection() {
    applyFromModel(combo_, [this](QComboBox* combo) { combo->setCurrentIndex(static_cast<int>(entries_.selected)); });
}

void BusDevicePicker::choose(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.entries.size()) return;
    // A refusal stores nothing and no new copy arrives; either way the copy's entry is shown again
    // until the embedder hands over the changed bus.
    (void)buses_.updateBusDevice(bus_.id, entries_.entries[static_cast<std::size_t>(index)].uid);
    showSelection();
}

}  // namespace veltro
