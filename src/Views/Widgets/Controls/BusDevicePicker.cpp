#include "Views/Widgets/Controls/BusDevicePicker.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <string>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Widgets/Controls/BusOutputChange.hpp"
#include "Views/Widgets/Controls/UndoBar.hpp"

namespace veltro {

BusDevicePicker::BusDevicePicker(ControllerStatus& status, BusEditor& buses, OutputBusConfig bus, QWidget* parent)
    : QWidget(parent),
      status_(status),
      buses_(buses),
      bus_(std::move(bus)),
      title_(new QLabel(this)),
      combo_(new QComboBox(this)),
      undo_(*ViewServices::current().executor),
      undoBar_(new UndoBar(undo_, this)) {
    title_->setObjectName(QStringLiteral("busDeviceTitle"));
    combo_->setObjectName(QStringLiteral("busDeviceCombo"));
    title_->setText(qtext(widgets::kBusDeviceTitle));
    title_->setBuddy(combo_);
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo_->setAccessibleName(qtext(widgets::kBusDeviceTitle));
    setPlainToolTip(this, qtext(widgets::kBusDeviceToolTip));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(title_);
    row->addWidget(combo_, 1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(row);
    column->addWidget(undoBar_);

    connect(combo_, &QComboBox::currentIndexChanged, this, [this](int index) { choose(index); });
    watch(
        this,
        [this]() {
            if (status_.isProcessing.get()) undo_.withdraw();
            rebuild();
        },
        status_.isProcessing.changed);
    rebuild();
}

// The bar watches the shelf, so it goes first.
BusDevicePicker::~BusDevicePicker() { delete undoBar_; }

void BusDevicePicker::setBus(OutputBusConfig bus) {
    if (bus.id != bus_.id) undo_.withdraw();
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
    const std::string uid = entries_.entries[static_cast<std::size_t>(index)].uid;
    changeBusOutput(this, undo_, status_, buses_, bus_, [&buses = buses_, id = bus_.id, uid] { return buses.updateBusDevice(id, uid); });
    showSelection();
}

}  // namespace veltro
