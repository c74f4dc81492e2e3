/*
 * Shows and edits the limiter and the hard clip ceiling of one bus, each as a switch, a slider row
 * that appears only while the switch is on, and a caption. Edits go one way and display the other:
 * a control calls the BusEditor with the bus id, and showBus() then sets the controls from the
 * held copy. That copy changes only through setBus(), so a switch the user flips returns to the
 * copy's state until a fresh copy arrives.
 */
#include "Views/Routing/OutputCapControl.hpp"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Controller/Buses/BusEditor.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "Views/Support/Core/NumberFormat.hpp"
#include "Views/Routing/Core/OutputCapTexts.hpp"
#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Core/QuantityText.hpp"
#include "Views/Support/WrappedLabel.hpp"

namespace veltro {

namespace {

QLabel* makeCaption(const char* text, QWidget* parent) {
    auto* caption = new WrappedLabel(qtext(text), parent);
    caption->setFont(ViewTheme::font(TextStyle::Caption));
    return caption;
}

// The fixed width keeps the slider beside it from changing length as the number gains or loses
// digits.
QLabel* makeValueText(QWidget* parent) {
    auto* text = new QLabel(parent);
    text->setTextFormat(Qt::PlainText);
    text->setFont(ViewTheme::font(TextStyle::Body));  // its digits are all of one width
    text->setAlignment(Qt::AlignCenter);
    text->setFixedWidth(routing::kCapValueWidth);
    return text;
}

// A slider and its value text, vertically centred.
QWidget* makeValueRow(SteppedSlider* slider, QLabel* text, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The sliders are created without a parent and the value texts under their section; both move
    // into the row, so hiding the row hides the pair.
    slider->setParent(row);
    text->setParent(row);
    layout->addWidget(slider, 1, Qt::AlignVCenter);
    layout->addWidget(text, 0, Qt::AlignVCenter);
    return row;
}

}  // namespace

OutputCapControl::OutputCapControl(BusEditor& buses, OutputBusConfig bus,
                                   const routing::OutputCapTexts& texts, QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      buses_(buses),
      bus_(std::move(bus)),
      limiterSection_(new QGroupBox(qtext(texts_.limiterSection), this)),
      limiterSwitch_(new QCheckBox(qtext(texts_.limiterSwitch), limiterSection_)),
      thresholdSlider_(new SteppedSlider(
          SteppedScale(routing::kThresholdLower, routing::kThresholdUpper, routing::kThresholdStep))),
      thresholdText_(makeValueText(limiterSection_)),
      limiterCaption_(makeCaption(texts_.limiterCaption, limiterSection_)),
      clipSection_(new QGroupBox(qtext(texts_.clipSection), this)),
      clipSwitch_(new QCheckBox(qtext(texts_.clipSwitch), clipSection_)),
      ceilingSlider_(new SteppedSlider(
          SteppedScale(routing::kCeilingLower, routing::kCeilingUpper, routing::kCeilingStep))),
      ceilingText_(makeValueText(clipSection_)),
      clipCaption_(makeCaption(texts_.clipCaption, clipSection_)) {
    limiterSection_->setObjectName(QStringLiteral("limiterSection"));
    limiterSwitch_->setObjectName(QStringLiteral("limiterSwitch"));
    thresholdSlider_->setObjectName(QStringLiteral("thresholdSlider"));
    thresholdSlider_->setValueUnit(support::kDecibels);
    ceilingSlider_->setValueUnit(support::kDecibels);
    thresholdText_->setObjectName(QStringLiteral("thresholdText"));
    clipSection_->setObjectName(QStringLiteral("clipSection"));
    clipSwitch_->setObjectName(QStringLiteral("clipSwitch"));
    ceilingSlider_->setObjectName(QStringLiteral("ceilingSlider"));
    ceilingText_->setObjectName(QStringLiteral("ceilingText"));
    thresholdSlider_->setAccessibleName(QStringLiteral("Limiter threshold"));
    ceilingSlider_->setAccessibleName(QStringLiteral("Hard clip ceiling"));
    // The rows need their slider and text to exist, so they are made here and not in the
    // initialiser list.
    thresholdRow_ = makeValueRow(thresholdSlider_, thresholdText_, limiterSection_);
    ceilingRow_ = makeValueRow(ceilingSlider_, ceilingText_, clipSection_);

    auto* limiter = new QVBoxLayout(limiterSection_);
    limiter->addWidget(limiterSwitch_);
    limiter->addWidget(thresholdRow_);
    limiter->addWidget(limiterCaption_);
    auto* clip = new QVBoxLayout(clipSection_);
    clip->addWidget(clipSwitch_);
    clip->addWidget(ceilingRow_);
    clip->addWidget(clipCaption_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(limiterSection_);
    layout->addWidget(clipSection_);
    // The sliders join their sections last; Tab reads each section top to bottom.
    chainTabOrder({limiterSwitch_, thresholdSlider_, clipSwitch_, ceilingSlider_});

    // Each call is followed by the copy again: a call that changes nothing leaves the copy shown.
    connect(limiterSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        // The id is read from the copy at the time of the flip, so after setBus() the same
        // connection serves the new bus. A flip passes no threshold, only the on or off state.
        buses_.updateBusLimiter(bus_.id, on, std::nullopt);
        showBus();
    });
    connect(thresholdSlider_, &SteppedSlider::valueChosen, this, [this](double db) {
        // Passing true keeps the limiter on: this slider can be seen only while the copy says it
        // is enabled.
        buses_.updateBusLimiter(bus_.id, true, static_cast<float>(db));
        showBus();
    });
    connect(clipSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        // The bus has no separate flag for the ceiling: a value means on and nullopt means off.
        // Switching on therefore has to supply a starting value, and the ceiling used before
        // switching off isn't remembered here.
        buses_.updateBusOutputCap(bus_.id, on ? std::optional<float>(routing::kSwitchOnCeilingDb) : std::nullopt);
        showBus();
    });
    connect(ceilingSlider_, &SteppedSlider::valueChosen, this, [this](double db) {
        buses_.updateBusOutputCap(bus_.id, static_cast<float>(db));
        showBus();
    });
    updateCaptionColors();
    // Comes last because it sets the visibility of both rows, which must exist by then.
    showBus();
}

// Replaces the whole copy, id included, so this serves both for fresh values of the same bus and
// for a move to another one.
void OutputCapControl::setBus(OutputBusConfig bus) {
    bus_ = std::move(bus);
    showBus();
}

// The one place where the controls get their state, called at construction, after setBus() and
// after each edit. It reads only the copy, so calling it again without a change shows the same
// state.
void OutputCapControl::showBus() {
    static const NumberFormat valueFormat(texts_.capValueFormat);
    // A changed check mark emits toggled, which is connected to a controller call, so the box is
    // set through applyFromModel and not directly.
    applyFromModel(limiterSwitch_, [this](QCheckBox* box) { box->setChecked(bus_.limiterEnabled); });
    thresholdSlider_->setModelValue(bus_.limiterThresholdDb);
    setPlainLabel(thresholdText_, qtext(valueFormat(bus_.limiterThresholdDb)));
    thresholdRow_->setVisible(bus_.limiterEnabled);

    applyFromModel(clipSwitch_, [this](QCheckBox* box) { box->setChecked(bus_.outputCapDb.has_value()); });
    // With no ceiling there is no number to show; the slider and text keep their last values,
    // hidden with the row below.
    if (bus_.outputCapDb) {
        ceilingSlider_->setModelValue(*bus_.outputCapDb);
        setPlainLabel(ceilingText_, qtext(valueFormat(*bus_.outputCapDb)));
    }
    ceilingRow_->setVisible(bus_.outputCapDb.has_value());
}

void OutputCapControl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) updateCaptionColors();
}

void OutputCapControl::updateCaptionColors() {
    const QColor secondary = ViewTheme::color(ColorRole::Secondary, ViewTheme::appearanceOf(this));
    for (QLabel* caption : {limiterCaption_, clipCaption_}) {
        // Starts from the caption's own palette so that only the text colour changes. Setting it
        // sends the palette event to the caption and not to this widget, so changeEvent isn't
        // entered again.
        QPalette palette = caption->palette();
        palette.setColor(QPalette::WindowText, secondary);
        caption->setPalette(palette);
    }
}

}  // namespace veltro
