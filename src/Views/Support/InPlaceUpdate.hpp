#pragma once

#include <QAbstractSlider>
#include <QObject>
#include <QSignalBlocker>
#include <QWidget>

#include <optional>

namespace veltro {

// Sets a control from the model with its change signals blocked, so that the view does not hear
// its own update as a user change.
template <typename Widget, typename Apply>
void applyFromModel(Widget* widget, Apply&& apply) {
    const QSignalBlocker blocker(widget);
    apply(widget);
}

// True while the user holds or edits the widget: it or a child has focus, or a slider in it is pressed.
// Such a widget is updated in place, never replaced.
bool isUnderUserHand(const QWidget* widget);

// Keeps a slider in step with its model value without moving it under the user's hand: while the
// slider is pressed the latest model value waits and is applied on release. Owned by the slider.
class SliderModelBinding final : public QObject {
public:
    explicit SliderModelBinding(QAbstractSlider* slider);
    void setModelValue(int value);

private:
    QAbstractSlider* slider_;
    std::optional<int> waiting_;
};

}  // namespace veltro
