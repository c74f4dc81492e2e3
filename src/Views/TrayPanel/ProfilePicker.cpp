/*
 * Separates browsing a combo box from choosing in it. Keys move the current index with
 * setCurrentIndex(), which leaves activated() unsent; Enter, Return or a click in the list sends
 * it. The owner's two callbacks frame this: one runs before the list opens, the other when focus
 * leaves.
 */
#include "Views/TrayPanel/ProfilePicker.hpp"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QStyleOptionComboBox>
#include <QWheelEvent>

#include <algorithm>

#include "Views/Support/ViewStyle.hpp"
#include "Views/TrayPanel/Core/TrayPanelRules.hpp"

namespace veltro {

ProfilePicker::ProfilePicker(std::function<void()> beforePopup, std::function<void()> leftUnchosen, QWidget* parent)
    : QComboBox(parent), beforePopup_(std::move(beforePopup)), leftUnchosen_(std::move(leftUnchosen)) {
    // StrongFocus is Tab and click without the wheel, which a combo box would otherwise accept as
    // a way to take focus.
    setFocusPolicy(Qt::StrongFocus);
}

// Both callers test for null, so a late popup or focus change then does nothing.
void ProfilePicker::forgetCallbacks() {
    beforePopup_ = nullptr;
    leftUnchosen_ = nullptr;
}

void ProfilePicker::showPopup() {
    if (beforePopup_) beforePopup_();
    QComboBox::showPopup();
}

// The arrows and paging keys move the selection only; Enter or Return chooses what is selected.
void ProfilePicker::keyPressEvent(QKeyEvent* event) {
    // The keypad flag is masked out so keypad arrows and Enter count as plain; Alt+Down still
    // reaches the base class.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    int to = -1;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        to = currentIndex() - 1;
        break;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        to = currentIndex() + 1;
        break;
    case Qt::Key_Home:
        to = 0;
        break;
    case Qt::Key_End:
        to = count() - 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (plain && currentIndex() >= 0) {
            Q_EMIT activated(currentIndex());
            return;
        }
        break;
    default:
        break;
    }
    if (plain && to != -1) {
        // With five items, Down on index 4 asks for 5 and stays at 4.
        setCurrentIndex(std::clamp(to, 0, count() - 1));
        return;
    }
    QComboBox::keyPressEvent(event);
}

// The wheel never chooses a profile.
QSize ProfilePicker::sizeHint() const {
    const QSize whole = QComboBox::sizeHint();
    return {std::max(whole.width(), traypanel::kProfilePickerWidth), whole.height()};
}

QSize ProfilePicker::minimumSizeHint() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return {ViewStyle::leastPickerSize(option, this).width(), QComboBox::minimumSizeHint().height()};
}

void ProfilePicker::wheelEvent(QWheelEvent* event) { event->ignore(); }

// Opening the list also takes the focus, with PopupFocusReason; reacting to that would undo the
// selection under an open list.
void ProfilePicker::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    // A selection moved by keys and never chosen goes back to the active profile.
    if (event->reason() != Qt::PopupFocusReason && leftUnchosen_) leftUnchosen_();
}

}  // namespace veltro
