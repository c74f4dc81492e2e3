/*
 * Builds one row of the band list from two hand-placed children, a laid-out group of controls and
 * the Remove button, around the row's own copy of the band. User input goes outwards: the picker
 * or a knob writes its field into band_, then report() hands the whole band to the listener.
 * Outside data comes in through setBand, which replaces band_ first and then has the affected
 * widgets read it again with their signals blocked. Colours depend on the band number and the
 * appearance, so a new number or a palette change sets them again.
 */
#include "Views/EQEditor/EQBandRow.hpp"

#include <QComboBox>
#include <QEvent>
#include <QSize>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "Models/EQBand.hpp"

#include "Views/Support/PlainText.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Widgets/Kit/WidgetMapping.hpp"
#include "Views/Widgets/Kit/Core/KeySteps.hpp"
#include "Views/Widgets/Kit/RotaryControl.hpp"
#include "Views/EQEditor/Core/EQBandPalette.hpp"
#include "Views/EQEditor/Core/EQBandRowTexts.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/Core/QuantityText.hpp"

namespace veltro {

namespace {

constexpr int kNumberPixelSize = 22;
constexpr int kTrashSize = 14;
constexpr int kTypeSpacing = 6;

}  // namespace

EQBandRow::EQBandRow(EditableBand band, int bandNumber, std::function<void()> onDelete,
                     std::function<void(const EditableBand&)> onChanged, QWidget* parent)
    : QWidget(parent),
      band_(std::move(band)),
      number_(bandNumber),
      onDelete_(std::move(onDelete)),
      onChanged_(std::move(onChanged)),
      numberLabel_(new QLabel),
      typePicker_(new QComboBox),
      frequency_(nullptr),
      gain_(nullptr),
      q_(nullptr),
      controls_(new QWidget(this)),
      remove_(new QPushButton(QStringLiteral("Remove"))) {
    // The controls keep their place whatever the row's width: only the Remove button follows the
    // right edge, so a new width lays out nothing but that button.
    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);

    QFont numberFont = ViewTheme::font(TextStyle::Title, FontWeight::Medium, true);
    numberFont.setPixelSize(ViewTheme::textPixels(kNumberPixelSize));
    numberLabel_->setObjectName(QStringLiteral("numberLabel"));
    numberLabel_->setFont(numberFont);
    numberLabel_->setTextFormat(Qt::PlainText);
    row->addWidget(numberLabel_, 0, Qt::AlignVCenter);

    auto* type = new QWidget;
    type->setFixedWidth(kTypeWidth);
    auto* typeRow = new QHBoxLayout(type);
    typeRow->setContentsMargins(0, 0, 0, 0);
    typeRow->setSpacing(kTypeSpacing);
    auto* typeTitle = new QLabel(QStringLiteral("Band type"));
    typeTitle->setTextFormat(Qt::PlainText);
    typeRow->addWidget(typeTitle);
    // Each item carries its type's number as data, so chooseType never takes a list position for a
    // type.
    for (const EQBandTypeInfo& info : kEQBandTypes) {
        typePicker_->addItem(qtext(info.label),
                             static_cast<int>(info.type));
    }
    typePicker_->setObjectName(QStringLiteral("typePicker"));
    typeRow->addWidget(typePicker_, 1);
    row->addWidget(type, 0, Qt::AlignVCenter);
    // `activated` fires only for a choice made by the user, so showType can set the index without
    // coming back through chooseType.
    connect(typePicker_, &QComboBox::activated, this, [this](int index) { chooseType(index); });

    // Makes a knob bound to one field of the band. The binding keeps a pointer to the member, not
    // to a value, so it reads whatever band_ holds at the time, also after setBand has replaced
    // it.
    const auto knob = [this](const QString& title, float EQBand::* field, FloatRange range, RotaryControl::Options options) {
        FloatBinding binding{[this, field] { return band_.band.*field; },
                             [this, field](float value) {
                                 // Stored before the report, because the listener is given band_
                                 // itself and must find the new value there.
                                 band_.band.*field = value;
                                 report();
                             }};
        return new RotaryControl(title, std::move(binding), range, std::move(options));
    };
    // Keys step a twelfth of an octave to whole hertz, half a decibel, a tenth of Q (Shift: a 48th,
    // a tenth of a decibel, a hundredth).
    frequency_ = knob(QStringLiteral("Frequency"), &EQBand::frequency, {20.0f, 20000.0f},
                      {support::kFrequencyFormat, true, ColorRole::Cyan, keysteps::kFrequency});
    gain_ = knob(QStringLiteral("Gain"), &EQBand::gain, {-24.0f, 24.0f},
                 {support::kGainFormat, false, ColorRole::Purple, keysteps::kGainDb});
    gain_->setHomeValue(0.0f);
    q_ = knob(QStringLiteral("Q"), &EQBand::q, {0.1f, 20.0f}, {support::kQualityFormat, true, ColorRole::Orange, keysteps::kQ, true});
    frequency_->setObjectName(QStringLiteral("frequencyKnob"));
    gain_->setObjectName(QStringLiteral("gainKnob"));
    q_->setObjectName(QStringLiteral("qKnob"));
    for (RotaryControl* control : {frequency_, gain_, q_}) row->addWidget(control, 0, Qt::AlignVCenter);

    remove_->setParent(this);  // after the controls: last in the focus chain
    remove_->setObjectName(QStringLiteral("removeButton"));
    markRemovingAction(remove_);
    connect(remove_, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a row made without a callback ignores the
        // click.
        if (onDelete_) onDelete_();
    });

    // Needs the filled picker and the three knobs, so it comes after they are built.
    showBand();
    updateColors();
}

EQBandRow::~EQBandRow() = default;

QSize EQBandRow::sizeHint() const {
    const QSize controls = controls_->sizeHint(), button = remove_->sizeHint();
    return {controls.width() + kSpacing + button.width(), std::max(controls.height(), button.height())};
}

QSize EQBandRow::minimumSizeHint() const {
    // Only the controls can shrink: place() gives the button its preferred width in every case, so
    // that width counts towards the minimum too.
    const QSize controls = controls_->minimumSizeHint(), button = remove_->sizeHint();
    return {controls.width() + kSpacing + button.width(), std::max(controls.height(), button.height())};
}

void EQBandRow::resizeEvent(QResizeEvent*) { place(); }

bool EQBandRow::event(QEvent* event) {
    // What the controls or the button need changed: placed again, and the list asks this row again.
    if (event->type() == QEvent::LayoutRequest) {
        place();
        updateGeometry();
    }
    // Passed on in every case, since the base class dispatches to resizeEvent and changeEvent from
    // here.
    return QWidget::event(event);
}

// As a row of the controls, a stretch and the button, each centred vertically: the controls at
// their preferred width (less only where the row is narrower), the button at the right end.
void EQBandRow::place() {
    const QSize button = remove_->sizeHint();
    // With a button 90 wide and controls between 700 and 800, a row of 1000 leaves 888, cut to
    // 800, and the button starts at 910. A row of 850 gives the controls 738 and the button 760.
    // At 780 the controls stop at 700 and the button starts at 722, running past the right edge
    // rather than over the controls. std::clamp requires that the minimum does not exceed the
    // preferred width.
    const int controls = std::clamp(width() - kSpacing - button.width(), controls_->minimumSizeHint().width(),
                                    controls_->sizeHint().width());
    controls_->setGeometry(0, 0, controls, height());
    remove_->setGeometry(std::max(width() - button.width(), controls + kSpacing), (height() - button.height()) / 2,
                         button.width(), button.height());
}

void EQBandRow::setBand(const EditableBand& band, int bandNumber) {
    const bool renumbered = bandNumber != number_;
    // Copied before band_ is overwritten, as the comparisons below need the old values.
    const EQBand was = band_.band;
    // Must precede the refreshes below: showType and the knobs' bindings read band_, not the
    // argument.
    band_ = band;
    number_ = bandNumber;
    // Only what changed is shown again: a band dragged on the graph moves two knobs.
    if (renumbered) showNumber();
    if (band_.band.type != was.type) showType();
    const std::pair<RotaryControl*, bool> knobs[] = {{frequency_, band_.band.frequency != was.frequency},
                                                     {gain_, band_.band.gain != was.gain},
                                                     {q_, band_.band.q != was.q}};
    for (const auto& [control, changed] : knobs) {
        if (!changed) continue;
        // Holds back the knob's signals during this refresh only; the blocker ends with each turn
        // of the loop.
        const QSignalBlocker blocker(control);
        control->valueMayHaveChanged();
    }
    if (renumbered) updateColors();
}

void EQBandRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Text colours and the icon were worked out for one appearance and do not follow a new palette
    // by themselves.
    if (event->type() == QEvent::PaletteChange) updateColors();
}

void EQBandRow::chooseType(int index) {
    // Without this, index -1 would yield an invalid variant, which toInt() turns into 0, and 0
    // would be stored as the type.
    if (index < 0) return;
    const auto type = static_cast<std::uint8_t>(typePicker_->itemData(index).toInt());
    // Picking the entry already shown also fires `activated`; nothing has changed then, so nothing
    // is reported.
    if (type == band_.band.type) return;
    band_.band.type = type;
    report();
}

void EQBandRow::report() {
    // The listener receives a reference to band_, not a copy: if it calls setBand on this row, the
    // band it is reading changes under it.
    if (onChanged_) onChanged_(band_);
}

// Shows everything without comparing, for the first display, when there is no earlier band to
// compare with.
void EQBandRow::showBand() {
    showNumber();
    showType();
    for (RotaryControl* control : {frequency_, gain_, q_}) {
        const QSignalBlocker blocker(control);
        control->valueMayHaveChanged();
    }
}

// The number is part of the accessible names of the button, the picker and the knobs, so a
// renumbered row must renew these along with the label.
void EQBandRow::showNumber() {
    numberLabel_->setText(QString::fromStdString(eqeditor::numberText(number_)));
    remove_->setAccessibleName(QString::fromStdString(eqeditor::removeName(number_)));
    typePicker_->setAccessibleName(QString::fromStdString(eqeditor::knobName(number_, "type")));
    for (RotaryControl* control : {frequency_, gain_, q_})
        control->setAccessibleTitle(QString::fromStdString(eqeditor::knobName(number_, control->title().toStdString())));
}

void EQBandRow::showType() {
    // setCurrentIndex emits currentIndexChanged, which would reach anyone connected through
    // typePicker() as if the user had chosen.
    const QSignalBlocker blocker(typePicker_);
    typePicker_->setCurrentIndex(eqeditor::typeIndex(band_.band.type));
}

void EQBandRow::updateColors() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    // Numbers count from 1; a number below 1 takes the first colour.
    const auto index = number_ > 0 ? static_cast<std::size_t>(number_ - 1) : 0u;
    // Band 1 takes colour index 0 and band 3 index 2.
    setTextColor(numberLabel_, ViewTheme::color(colorForBand(index), appearance));
    const QColor red = ViewTheme::color(ColorRole::Red, appearance);
    setTextColor(remove_, red);
    // The icon is made with a fixed red, so it is built anew for each appearance.
    remove_->setIcon(SymbolIcon(QStringLiteral("trash"), red, kTrashSize).icon());
}

}  // namespace veltro
