/*
 * Tells whether the user is working a widget, and holds the newest model value while a slider is
 * pressed, writing it with signals blocked once the slider is released.
 */
#include "Views/Support/InPlaceUpdate.hpp"

#include <QApplication>

namespace veltro {

bool isUnderUserHand(const QWidget* widget) {
    if (widget == nullptr) return false;
    const QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && (focus == widget || widget->isAncestorOf(focus))) return true;
    if (auto* slider = qobject_cast<const QAbstractSlider*>(widget); slider != nullptr && slider->isSliderDown())
        return true;
    const auto sliders = widget->findChildren<QAbstractSlider*>();
    for (const auto* s : sliders)
        if (s->isSliderDown()) return true;
    return false;
}

SliderModelBinding::SliderModelBinding(QAbstractSlider* slider) : QObject(slider), slider_(slider) {
    connect(slider_, &QAbstractSlider::sliderReleased, this, [this]() {
        if (!waiting_) return;
        const int value = *waiting_;
        // Emptied before the write, so a held value is applied once. If the model sends 3 and then
        // 7 during one press, 7 replaces 3 and only 7 is set.
        waiting_.reset();
        applyFromModel(slider_, [value](QAbstractSlider* s) { s->setValue(value); });
    });
}

void SliderModelBinding::setModelValue(int value) {
    if (slider_->isSliderDown()) {
        waiting_ = value;
        return;
    }
    waiting_.reset();
    applyFromModel(slider_, [value](QAbstractSlider* s) { s->setValue(value); });
}

}  // namespace veltro
