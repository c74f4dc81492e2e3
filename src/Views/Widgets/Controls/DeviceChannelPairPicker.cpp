#include "Views/Widgets/Controls/DeviceChannelPairPicker.hpp"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Widgets/Controls/BusOutputChange.hpp"
#include "Views/Widgets/Controls/UndoBar.hpp"

namespace veltro {

namespace {
constexpr int kPairCaptionGap = 4;
}

DeviceChannelPairPicker::DeviceChannelPairPicker(ControllerStatus& status, BusEditor& buses, OutputBusConfig bus, QWidget* parent)
    : QWidget(parent),
      status_(status),
      buses_(buses),
      bus_(std::move(bus)),
      title_(new QLabel(this)),
      combo_(new QComboBox(this)),
      undo_(*ViewServices::current().executor),
      undoBar_(new UndoBar(undo_, this)),
      caption_(new QLabel(this)) {
    title_->setObjectName(QStringLiteral("channelPairTitle"));
    combo_->setObjectName(QStringLiteral("channelPairCombo"));
    caption_->setObjectName(QStringLiteral("channelPairCaption"));
    title_->setText(qtext(widgets::kChannelPairTitle));
    title_->setBuddy(combo_);
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo_->setAccessibleName(qtext(widgets::kChannelPairTitle));
    caption_->setText(qtext(widgets::kChannelPairProcessingCaption));
    caption_->setFont(ViewTheme::font(TextStyle::Caption));
    setPlainToolTip(this, qtext(widgets::kChannelPairToolTip));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(title_);
    row->addWidget(combo_, 1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kPairCaptionGap);
    column->addLayout(row);
    column->addWidget(caption_);
    column->addWidget(undoBar_);

    connect(combo_, &QComboBox::currentIndexChanged, this, [this](int index) { choose(index); });
    watch(
        this,
        [this]() {
            if (status_.isProcessing.get()) undo_.withdraw();
            rebuild();
        },
        status_.isProcessing.changed);
    updateCaptionColor();
    rebuild();
}

// The bar watches the shelf, so it goes first.
DeviceChannelPairPicker::~DeviceChannelPairPicker() { delete undoBar_; }

void DeviceChannelPairPicker::setBus(OutputBusConfig bus) {
    if (bus.id != bus_.id) undo_.withdraw();
    bus_ = std::move(bus);
    rebuild();
}

void DeviceChannelPairPicker::rebuild() {
    entries_ = channelPairEntries(bus_, buses_.deviceManager().devices());
    applyFromModel(combo_, [this](QComboBox* combo) {
        combo->clear();
        for (const auto& entry : entries_.entries) combo->addItem(qtext(entry.text));
    });
    showSelection();
    const bool processing = status_.isProcessing.get();
    const bool enabled = entries_.enabled(processing);
    title_->setEnabled(enabled);
    combo_->setEnabled(enabled);
    caption_->setVisible(processing);
}

void DeviceChannelPairPicker::showSelection() {
    applyFromModel(combo_, [this](QComboBox* combo) { combo->setCurrentIndex(static_cast<int>(entries_.selected)); });
}

void DeviceChannelPairPicker::choose(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.entries.size()) return;
    const std::int64_t offset = entries_.entries[static_cast<std::size_t>(index)].offset;
    buses_.deviceManager().refresh();
    changeBusOutput(this, undo_, status_, buses_, bus_, [&buses = buses_, &status = status_, id = bus_.id, offset] {
        if (buses.updateBusDeviceChannelOffset(id, offset)) return true;
        status.report(widgets::kChannelPairRefusal);
        return false;
    });
    showSelection();
}

void DeviceChannelPairPicker::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) updateCaptionColor();
}

void DeviceChannelPairPicker::updateCaptionColor() {
    QPalette palette = caption_->palette();
    palette.setColor(QPalette::WindowText, ViewTheme::color(ColorRole::Secondary, ViewTheme::appearanceOf(this)));
    caption_->setPalette(palette);
}

}  // namespace veltro
