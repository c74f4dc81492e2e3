/*
 * Runs a QSlider on integer step indices while callers see doubles in the scale's units. User
 * input ends in valueChanged, which turns the index into a value, stores it in model_ and emits
 * valueChosen. Steps first pass through landStep(), which may leave an exact value in landed_ for
 * that handler to report in place of the step's own. Model updates come in through setModelValue()
 * and reach the handle by way of binding_. The typed entry is a child line edit whose events are
 * filtered here, and its result takes the same path as other user changes.
 */
#include "Views/Widgets/Kit/SteppedSlider.hpp"

#include <QAccessible>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSizePolicy>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "Views/Support/ValueAccessible.hpp"
#include "Views/Widgets/Kit/Core/KeySteps.hpp"
#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/TypedNumber.hpp"
#include "Views/Support/WidgetHelpers.hpp"

namespace veltro {

namespace {

constexpr int kTypedEntryWidth = 72;

// "%.Nf" with the fewest decimals (up to 3) that show every step exactly.
std::string stepFormat(double step) {
    int decimals = 0;
    // A step of 0.25 scales to 2.5 and then to 25, which gives two decimals; a step of 1 gives
    // none. The tolerance absorbs the rounding noise of multiplying by ten.
    for (double scaled = step; decimals < 3 && std::abs(scaled - std::round(scaled)) > 1e-9 * std::max(1.0, scaled); scaled *= 10.0)
        ++decimals;
    return "%." + std::to_string(decimals) + "f";
}

// The slider as assistive technology sees it: values in the scale's units, the text in the format.
class SteppedSliderAccessible final : public ValueAccessible {
public:
    explicit SteppedSliderAccessible(SteppedSlider* slider) : ValueAccessible(slider, QAccessible::Slider) {}

    QString text(QAccessible::Text kind) const override {
        // The value held, as every view shows it, also off the steps or past an end.
        if (kind == QAccessible::Value)
            return QString::fromStdString(slider()->valueText(slider()->modelValue().value_or(slider()->steppedValue())));
        return ValueAccessible::text(kind);
    }

    QVariant currentValue() const override { return slider()->steppedValue(); }
    void setCurrentValue(const QVariant& value) override {
        // Something that is not a number is ignored. A number goes through setValue(), so it is
        // reported like a user change, unless it falls on the step the handle already has.
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (ok && slider()->isEnabled()) slider()->setValue(slider()->scale().indexOf(v));
    }
    QVariant maximumValue() const override { return slider()->scale().upper(); }
    QVariant minimumValue() const override { return slider()->scale().lower(); }
    QVariant minimumStepSize() const override { return slider()->scale().step(); }

private:
    SteppedSlider* slider() const { return static_cast<SteppedSlider*>(widget()); }
};

QAccessibleInterface* steppedSliderAccessible(const QString&, QObject* object) {
    // A null result tells the toolkit to ask the next factory, so other widgets keep their own
    // interfaces.
    if (auto* slider = qobject_cast<SteppedSlider*>(object)) return new SteppedSliderAccessible(slider);
    return nullptr;
}

}  // namespace

SteppedSlider::SteppedSlider(const SteppedScale& scale, Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent),
      scale_(scale),
      format_(stepFormat(scale.step())),
      binding_(new SliderModelBinding(this)),
      stepReturn_([this](double value, double given) { return scale_.indexOf(value) == scale_.indexOf(given); }) {
    installAccessibleFactoryOnce<steppedSliderAccessible>();
    setRange(0, scale_.count());
    setSingleStep(1);
    // A page is a tenth of the steps: 10 for 100 steps, and at least 1 where the division gives 0,
    // as with 7.
    setPageStep(std::max(1, scale_.count() / 10));
    // The toolkit emits this after moving the slider position but before changing the value, which
    // is what lets landStep() redirect the move.
    connect(this, &QAbstractSlider::actionTriggered, this, &SteppedSlider::landStep);
    connect(this, &QAbstractSlider::valueChanged, this, [this](int index) {
        // Taking landed_ empties it, so an exact value is reported for one change and cannot leak
        // into the next.
        const double chosen = std::exchange(landed_, std::nullopt).value_or(scale_.valueAt(index));
        // The toolkit announced the step index; the value in units follows.
        if (QAccessible::isActive()) {
            QAccessibleValueChangeEvent event(this, chosen);
            QAccessible::updateAccessibility(&event);
        }
        // Stored before the signal, so a listener that asks for modelValue() gets the new value.
        model_ = chosen;
        Q_EMIT valueChosen(chosen);
    });
}

void SteppedSlider::landStep(int action) {
    landed_.reset();
    // A wheel turn arrives as SliderMove, just as a drag does; wheeling_ tells them apart, since a
    // drag must land on its step.
    const bool step = action == SliderSingleStepAdd || action == SliderSingleStepSub || action == SliderPageStepAdd ||
                      action == SliderPageStepSub || (action == SliderMove && wheeling_);
    const int moved = sliderPosition() - value();
    if (!step || moved == 0) return;
    const double current = model_.value_or(scale_.valueAt(value()));
    // On a 0.5 grid from 0, a model value of 0.3 puts the handle at index 1. A step up reports
    // 1.0, and the step back down reports 0.3 again, not 0.5.
    const double landed = stepReturn_.land(current, [this, moved](double from) {
        if (keyGrid_) {
            // Index moves become grid steps, rounded away from zero. With 5 indices a grid step, a
            // move of 7 counts as 2, and one cut short to 3 by the end of the range still counts
            // as 1.
            const int steps = moved / std::max(1, singleStep()) + (moved % std::max(1, singleStep()) != 0 ? (moved > 0 ? 1 : -1) : 0);
            return static_cast<double>(KeySteps::linear(*keyGrid_, *keyGrid_)
                                           .after(static_cast<float>(from), steps, false, static_cast<float>(scale_.lower()),
                                                  static_cast<float>(scale_.upper())));
        }
        return scale_.valueAt(std::clamp(scale_.indexOf(from) + moved, 0, scale_.count()));
    });
    const int index = scale_.indexOf(landed);
    if (index == value()) return;
    landed_ = landed;
    // The toolkit takes its value from this position once the slot returns; valueChanged then
    // picks up landed_.
    setSliderPosition(index);
}

void SteppedSlider::wheelEvent(QWheelEvent* event) {
    wheeling_ = true;
    QSlider::wheelEvent(event);
    wheeling_ = false;
}

void SteppedSlider::setValueUnit(std::string_view unit) {
    format_ = NumberFormat(stepFormat(scale_.step()) + " " + std::string(unit));
}

void SteppedSlider::setKeyGrid(double grid) {
    keyGrid_ = grid;
    // A grid of 0.5 on a scale step of 0.1 makes 5 indices a key step and 50 a page. Rounding
    // guards against a quotient just below the whole number.
    const int perStep = std::max(1, static_cast<int>(std::lround(grid / scale_.step())));
    setSingleStep(perStep);
    setPageStep(perStep * 10);
}

void SteppedSlider::setDesignWidth(int design, int least) {
    designWidth_ = design;
    // Capped by the design width, so the minimum hint cannot exceed the maximum width set below.
    leastWidth_ = std::min(least, design);
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
    setMaximumWidth(design);
    updateGeometry();
}

QSize SteppedSlider::sizeHint() const {
    const QSize own = QSlider::sizeHint();
    return designWidth_ == 0 ? own : QSize(designWidth_, own.height());
}

QSize SteppedSlider::minimumSizeHint() const {
    const QSize own = QSlider::minimumSizeHint();
    return leastWidth_ == 0 ? own : QSize(leastWidth_, own.height());
}

void SteppedSlider::keyPressEvent(QKeyEvent* event) {
    if (!typing_ && isEnabled() && opensTypedEntry(event->key())) return startTyping();
    QSlider::keyPressEvent(event);
}

void SteppedSlider::startTyping() {
    if (typing_) return;
    if (entry_ == nullptr) {
        entry_ = new QLineEdit(this);
        entry_->setObjectName(QStringLiteral("typedEntry"));
        entry_->setAlignment(Qt::AlignCenter);
        entry_->installEventFilter(this);
    }
    typing_ = true;
    entry_->setAccessibleName(accessibleName());
    // The text carries no unit, and starts from the handle's step even when the model value lies
    // off the grid.
    entry_->setText(QString::fromStdString(NumberFormat(stepFormat(scale_.step()))(steppedValue())));
    entry_->selectAll();
    const int w = std::min(width(), kTypedEntryWidth), h = entry_->sizeHint().height();
    entry_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    entry_->show();
    entry_->raise();
    entry_->setFocus(Qt::OtherFocusReason);
}

void SteppedSlider::commitTyped() {
    if (!typing_) return;
    // The text is read first, then the field is closed, and only then is the value set, so
    // listeners run with the entry already gone. Text that cannot be read changes nothing.
    const auto typed = readTypedNumber(entry_->text());
    cancelTyping();
    if (typed) setValue(scale_.indexOf(*typed));
}

void SteppedSlider::cancelTyping() {
    if (!typing_) return;
    typing_ = false;  // the focus loss of closing commits nothing
    // Focus is taken back only if the field still has it; when the user has moved to another
    // widget, it stays there.
    if (entry_->hasFocus()) setFocus(Qt::OtherFocusReason);
    entry_->hide();
}

bool SteppedSlider::eventFilter(QObject* watched, QEvent* event) {
    if (watched != entry_ || !typing_) return QSlider::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        // Escape and Return belong to the field: they reach neither a shortcut nor the slider.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->accept();
            // Both event types are consumed, but the action waits for the key press, so one
            // keystroke does not act twice.
            if (event->type() == QEvent::KeyPress) key == Qt::Key_Escape ? cancelTyping() : commitTyped();
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Switching windows or opening a popup such as the context menu leaves the entry open;
        // other losses of focus commit it.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) commitTyped();
    }
    return QSlider::eventFilter(watched, event);
}

void SteppedSlider::setModelValue(double value) {
    // Models keep floats: the value read back from one that was just reported is that value.
    if (!model_ || static_cast<float>(value) != static_cast<float>(*model_)) model_ = value;
    binding_->setModelValue(scale_.indexOf(value));
}

}  // namespace veltro
