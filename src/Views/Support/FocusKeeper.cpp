#include "Views/Support/FocusKeeper.hpp"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QMetaObject>

#include "Views/Support/KeyboardFocus.hpp"

namespace veltro {

FocusKeeper::FocusKeeper() { qApp->installEventFilter(this); }

FocusKeeper::~FocusKeeper() { qApp->removeEventFilter(this); }

bool FocusKeeper::isUsersOwn(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason ||
           reason == Qt::ShortcutFocusReason;
}

QWidget* FocusKeeper::entryInsteadOf(const QWidget* control) {
    QWidget* pane = focusPaneOf(control);
    if (pane != nullptr && !pane->isWindow())
        if (QWidget* entry = paneFocusEntry(pane)) return entry;
    return windowFocusEntry(control->window());
}

void FocusKeeper::keepOffUserOnly(QWidget* widget, Qt::FocusReason reason) {
    if (isUsersOwn(reason) || !takesFocusOnlyFromUser(widget)) return;
    QPointer<QWidget> control = widget;
    if (!correcting_) {
        if (report_) report_(widget, reason);
        return;
    }
    restoring_ = true;
    if (QWidget* entry = entryInsteadOf(widget))
        entry->setFocus(Qt::OtherFocusReason);
    else
        widget->clearFocus();
    restoring_ = false;
    if (report_ && control) report_(control, reason);
}

void FocusKeeper::enterActivatedWindow(QWidget* window) {
    // Qt gives an activated window's focus back to its focus widget, else to its first Tab stop:
    // neither may be an action only the user may focus.
    QWidget* last = window->focusWidget();
    if (last != nullptr && last->isVisible() && last->isEnabled() && !takesFocusOnlyFromUser(last)) return;
    if (QWidget* entry = windowFocusEntry(window)) {
        restoring_ = true;
        entry->setFocus(Qt::OtherFocusReason);
        restoring_ = false;
    }
}

bool FocusKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        auto* window = qobject_cast<QWidget*>(watched);
        if (window != nullptr && window->isWindow() && correcting_) enterActivatedWindow(window);
        return false;
    }
    if (event->type() == QEvent::FocusIn) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && widget == QApplication::focusWidget() && !restoring_) {
            keepOffUserOnly(widget, static_cast<QFocusEvent*>(event)->reason());
            if (widget != QApplication::focusWidget()) return true;
        }
        if (widget != nullptr && widget == QApplication::focusWidget() && widget != focused_) {
            QObject::disconnect(destroyedWatch_);
            focused_ = widget;
            pane_ = focusPaneOf(widget);
            // A control destroyed with the focus (a rebuilt row, a replaced page) leaves none: it goes
            // back into the pane once the change is over.
            destroyedWatch_ = connect(widget, &QObject::destroyed, this, [this, pane = pane_] {
                QMetaObject::invokeMethod(this, [this, pane] { restoreInto(pane); }, Qt::QueuedConnection);
            });
        }
        return false;
    }
    if (event->type() != QEvent::FocusOut || restoring_) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget != focused_) return false;
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return false;
    // Qt has already chosen the next control; the keeper overrides that choice only for a control
    // that went away, not for one the user moved from.
    const bool gone = !widget->isVisible() || !widget->isEnabled();
    if (!gone) return false;
    QPointer<QWidget> pane = focusPaneOf(widget);
    if (pane.isNull()) pane = pane_;
    QWidget* entry = paneFocusEntry(pane);
    QWidget* next = QApplication::focusWidget();
    restoring_ = true;
    if (entry != nullptr) {
        if (entry != next) entry->setFocus(Qt::OtherFocusReason);
    } else if (next != nullptr && (takesFocusOnlyFromUser(next) || pane.isNull() || !pane->isAncestorOf(next))) {
        // Nothing in the pane takes it yet (its new page comes next): nowhere rather than outside,
        // and back into the pane once the change is over.
        next->clearFocus();
    }
    restoring_ = false;
    if (entry == nullptr) QMetaObject::invokeMethod(this, [this, pane] { restoreInto(pane); }, Qt::QueuedConnection);
    return false;
}

void FocusKeeper::restoreInto(const QPointer<QWidget>& pane) {
    if (pane.isNull() || !pane->isVisible() || !pane->isActiveWindow()) return;
    QWidget* now = QApplication::focusWidget();
    if (now != nullptr && pane->isAncestorOf(now) && !takesFocusOnlyFromUser(now)) return;
    if (now != nullptr && now->window() != pane->window()) return;
    if (QWidget* entry = paneFocusEntry(pane)) entry->setFocus(Qt::OtherFocusReason);
}

}  // namespace veltro
