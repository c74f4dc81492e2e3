/*
 * Keeps a titled list in step with a bus copy, the devices and the processing state. Each rebuild
 * asks the derived class for its choices, refills the list and selects the entry the copy stands
 * for. A pick goes the other way, through choose() to change(), which hands the action and its
 * undo to the replacing guard. The bus copy changes only in setBus(), so the list shows a new
 * output only once that is called.
 */
#include "Views/Widgets/Controls/BusOutputPicker.hpp"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Widgets/Kit/Core/OwnedControlName.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Widgets/Controls/Core/RemovalQuestions.hpp"
#include "Views/Widgets/Controls/Core/ReplacingOperations.hpp"
#include "Views/Widgets/Controls/ReplacingGuard.hpp"
#include "Views/Widgets/Controls/UndoBar.hpp"

namespace veltro {

namespace {

constexpr int kOutputCaptionGap = 4;
constexpr const char* kOutputUndoRefused = "Stop processing before putting the output back.";

}  // namespace

BusOutputPicker::BusOutputPicker(BusHardwareFaces faces, OutputBusConfig bus, const Texts& texts, QWidget* parent)
    : QWidget(parent),
      faces_(std::move(faces)),
      bus_(std::move(bus)),
      title_(new QLabel(this)),
      combo_(new QComboBox(this)),
      undo_(*ViewServices::current().executor),
      undoBar_(new UndoBar(undo_, this)) {
    title_->setObjectName(QString::fromLatin1(texts.titleName));
    combo_->setObjectName(QString::fromLatin1(texts.comboName));
    title_->setText(qtext(texts.title));
    title_->setBuddy(combo_);
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Keeps the pointer, not a copy, so the title text must outlive the picker; showName() reads
    // it again for each bus.
    titleText_ = texts.title;
    showName();
    setPlainToolTip(this, qtext(texts.toolTip));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(title_);
    row->addWidget(combo_, 1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(row);
    if (texts.processingCaption != nullptr) {
        caption_ = new QLabel(this);
        caption_->setObjectName(QString::fromLatin1(texts.captionName));
        caption_->setText(qtext(texts.processingCaption));
        caption_->setFont(ViewTheme::font(TextStyle::Caption));
        column->setSpacing(kOutputCaptionGap);
        column->addWidget(caption_);
        updateCaptionColor();
    }
    column->addWidget(undoBar_);
    // A keyboard Undo: the focus on the list showing the output it put back.
    undoBar_->setBroughtBack([this] { return combo_; });
}

void BusOutputPicker::start() {
    connect(combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1 means no current entry, as after clearing. With count_ at 3, only 0 to 2 reach
        // choose().
        if (index < 0 || static_cast<std::size_t>(index) >= count_) return;
        // A refusal stores nothing and no new copy arrives; either way the copy's entry is shown again
        // until the embedder hands over the changed bus.
        choose(static_cast<std::size_t>(index));
        showSelection();
    });
    watch(
        this,
        [this]() {
            // Stopping keeps the offer; only a start withdraws it.
            if (faces_.isProcessing.get()) undo_.withdraw();
            rebuild();
        },
        faces_.isProcessing.changed);
    rebuild();
}


void BusOutputPicker::setBus(OutputBusConfig bus) {
    // Compared before bus_ is overwritten. A fresh copy of the same bus keeps the undo, which is
    // what arrives after a successful pick.
    if (bus.id != bus_.id) undo_.withdraw();
    bus_ = std::move(bus);
    showName();
    rebuild();
}

// Read with its bus: one page can list the same picker for every bus.
void BusOutputPicker::showName() {
    std::string what(titleText_);
    // Lowers the first letter so the title reads inside a longer name, "Device" becoming "device".
    // The cast to unsigned char is needed because std::tolower is undefined for negative values.
    if (!what.empty()) what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
    combo_->setAccessibleName(qtext(bus_.name.empty() ? std::string(titleText_) : ownedControlName(bus_.name, what)));
}

void BusOutputPicker::rebuild() {
    const bool processing = faces_.isProcessing.get();
    const Choices shown = choices(processing);
    // Both are stored before the list is touched, since the index handler checks count_ and
    // showSelection() reads selected_.
    count_ = shown.texts.size();
    selected_ = shown.selected;
    applyFromModel(combo_, [&shown](QComboBox* combo) {
        // Clearing moves the index to -1 and the first item added moves it to 0, so the real
        // selection is set again afterwards.
        combo->clear();
        for (const auto& text : shown.texts) combo->addItem(qtext(text));
    });
    showSelection();
    title_->setEnabled(shown.enabled);
    combo_->setEnabled(shown.enabled);
    if (caption_ != nullptr) caption_->setVisible(processing);
}

void BusOutputPicker::showSelection() {
    applyFromModel(combo_, [this](QComboBox* combo) { combo->setCurrentIndex(static_cast<int>(selected_)); });
}

void BusOutputPicker::change(std::function<bool()> act) {
    // Copied before the action runs, because a setBus() that follows replaces bus_ with the new
    // output.
    const OutputBusConfig before = bus_;
    const std::vector<AudioOutputDevice>& devices = faces_.devices();
    const auto device = std::find_if(devices.begin(), devices.end(),
                                     [&](const AudioOutputDevice& d) { return d.uid == before.deviceUID; });
    const std::string deviceName = device != devices.end() ? faces_.deviceLabel(*device) : before.deviceUID;
    guardReplacing(widgets::ReplacingOperation::ChangeBusDevice, this, &undo_,
                   Replacement{std::move(act), {}, widgets::outputChangeUndoText(before, deviceName),
                               [faces = faces_, before] {
                                   if (faces.restoreOutput(before.id, before)) return true;
                                   if (faces.isProcessing.get()) faces.report(kOutputUndoRefused);
                                   return false;
                               }});
}

void BusOutputPicker::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && caption_ != nullptr) updateCaptionColor();
}

void BusOutputPicker::updateCaptionColor() {
    // Set on the caption alone, so the picker's own palette stays as it is and changeEvent() is
    // not triggered again. Callers make sure caption_ exists.
    QPalette palette = caption_->palette();
    palette.setColor(QPalette::WindowText, ViewTheme::color(ColorRole::Secondary, ViewTheme::appearanceOf(this)));
    caption_->setPalette(palette);
}

}  // namespace veltro
