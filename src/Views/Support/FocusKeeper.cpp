#include "Views/Support/FocusKeeper.hpp"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QMetaObject>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "Views/Support/KeyboardFocus.hpp"

namespace veltro {

namespace {
// How many harmless neighbours of the focused control are remembered for when it is destroyed.
constexpr std::size_t kNeighboursKept = 8;

// The pane's main action while shown, even disabled for now.
QWidget* shownMainAction(QWidget* pane) {
    for (QWidget* w : tabStopsWithin(pane))
        if (isMainAction(w) && w->isVisible() && changesNothingOnFocus(w)) return w;
    return nullptr;
}

std::vector<QPointer<QWidget>> neighboursOf(const QWidget* control, QWidget* group) {
    std::vector<QPointer<QWidget>> kept;
    for (QWidget* w : harmlessStopsNear(control, group)) {
        if (kept.size() == kNeighboursKept) break;
        kept.emplace_back(w);
    }
    return kept;
}
}  // namespace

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

QWidget* FocusKeeper::nearestHarmless(const QWidget* gone, QWidget* pane) {
    if (pane == nullptr) return nullptr;
    // The control's page went rather than the control (a step or page replaced): the pane's own
    // action on the page that came.
    const bool pageWent = !gone->isHidden() && gone->isEnabled() && !gone->isVisible();
    if (pageWent)
        for (QWidget* w : tabStopsWithin(pane))
            if (isMainAction(w) && takesFocusNow(w)) return w;
    if (QWidget* near = nearestHarmlessStop(gone, pane)) return near;
    return pageWent ? nullptr : paneFocusEntry(pane);
}

QWidget* FocusKeeper::standInFor(const QWidget* gone, QWidget* pane) const {
    return fallback_ ? fallback_(gone, pane) : nearestHarmless(gone, pane);
}

void FocusKeeper::focusByKeeper(QWidget* widget) {
    restoring_ = true;
    widget->setFocus(Qt::OtherFocusReason);
    restoring_ = false;
}

void FocusKeeper::keepOffUserOnly(QWidget* widget, Qt::FocusReason reason) {
    if (isUsersOwn(reason) || !takesFocusOnlyFromUser(widget)) return;
    QPointer<QWidget> control = widget;
    if (!correcting_) {
        if (report_) report_(widget, reason);
        return;
    }
    if (QWidget* entry = entryInsteadOf(widget))
        focusByKeeper(entry);
    else
        widget->clearFocus();
    if (report_ && control) report_(control, reason);
}

void FocusKeeper::recordOpened(QWidget* window) {
    std::erase_if(opened_, [window](const Opened& o) { return o.window.isNull() || o.over.isNull() || o.window == window; });
    if (active_.isNull() || active_ == window || !active_->isVisible()) return;
    // Only what a window opens over itself (a question, a sheet, a file dialog, a popover): a window
    // of its own coming back after another closed gets no focus on an action only the user may focus.
    if (qobject_cast<QDialog*>(window) == nullptr && window->parentWidget() == nullptr) return;
    Opened opened{window, active_, active_->focusWidget(), {}};
    if (opened.opener != nullptr) {
        QWidget* pane = focusPaneOf(opened.opener);
        opened.near = neighboursOf(opened.opener, pane != nullptr ? pane : active_.data());
    }
    opened_.push_back(std::move(opened));
}

void FocusKeeper::enterActivatedWindow(QWidget* window) {
    // A window that comes back as what was opened over it closes: the focus back to the control that
    // opened it (the user's own, even a Delete or Reset All whose question was turned down), else to
    // the nearest control around it that changes nothing.
    const auto closed = std::find_if(opened_.rbegin(), opened_.rend(), [window](const Opened& o) {
        return o.over == window && (o.window.isNull() || !o.window->isVisible());
    });
    if (closed != opened_.rend()) {
        const Opened back = *closed;
        opened_.erase(std::next(closed).base());
        QWidget* opener = back.opener;
        if (opener != nullptr && opener->window() == window && opener->isVisible() && opener->isEnabled()) {
            focusByKeeper(opener);
            return;
        }
        QWidget* standIn = nullptr;
        if (opener != nullptr && opener->window() == window) {
            QWidget* pane = focusPaneOf(opener);
            standIn = standInFor(opener, pane != nullptr ? pane : window);
        }
        for (const QPointer<QWidget>& near : back.near) {
            if (standIn != nullptr) break;
            if (near && near->window() == window && takesFocusNow(near)) standIn = near;
        }
        if (standIn == nullptr) standIn = paneFocusEntry(window);
        if (standIn != nullptr) focusByKeeper(standIn);
        return;
    }
    // Qt gives an activated window's focus back to its focus widget, else to its first Tab stop:
    // neither may be an action only the user may focus, nor a page switch outside the window's
    // entry (a page tab, whose arrow keys change the page).
    QWidget* last = window->focusWidget();
    if (last != nullptr && last->isVisible() && last->isEnabled() && !takesFocusOnlyFromUser(last) &&
        (!switchesPage(last) || isInWindowFocusEntry(last)))
        return;
    if (QWidget* entry = windowFocusEntry(window)) focusByKeeper(entry);
}

QWidget* FocusKeeper::openerOrBarStandIn(const QWidget* gone) {
    // A question shown in place that went with the focus: back to the control that opened it.
    if (QWidget* opener = openerOf(gone); opener != nullptr && opener->window() == gone->window() &&
                                          opener->isVisible() && opener->isEnabled())
        return opener;
    // A bar's control that went with its bar: the nearest control on which Space changes nothing,
    // so that a second Space opens, mutes or dismisses nothing.
    QWidget* bar = bannerAround(gone);
    if (bar == nullptr || bar->isVisible()) return nullptr;
    QWidget* pane = focusPaneOf(bar);
    for (QWidget* w : harmlessStopsNear(gone, pane != nullptr ? pane : gone->window()))
        if (takesFocusNow(w) && spaceChangesNothing(w)) return w;
    return nullptr;
}

void FocusKeeper::replaceLost(QWidget* widget) {
    QPointer<QWidget> pane = focusPaneOf(widget);
    if (pane.isNull()) pane = pane_;
    if (QWidget* back = openerOrBarStandIn(widget)) {
        if (back != QApplication::focusWidget()) focusByKeeper(back);
        lost_ = nullptr;
        standIn_ = nullptr;
        return;
    }
    QWidget* standIn = pane.isNull() ? nullptr : standInFor(widget, pane);
    QWidget* next = QApplication::focusWidget();
    restoring_ = true;
    if (standIn != nullptr) {
        if (standIn != next) standIn->setFocus(Qt::OtherFocusReason);
        // What gets the focus back once usable again: the control itself, or for one only the user
        // may focus (a Cancel that hid as its run ended) the pane's main action.
        lost_ = changesNothingOnFocus(widget) ? widget : shownMainAction(pane);
        standIn_ = standIn;
    } else if (next != nullptr && (!changesNothingOnFocus(next) || pane.isNull() || !pane->isAncestorOf(next))) {
        // Nothing in the pane takes it yet (its new page comes next): nowhere rather than outside,
        // and back into the pane once the change is over.
        next->clearFocus();
    }
    restoring_ = false;
    if (standIn == nullptr)
        QMetaObject::invokeMethod(this, [this, pane, near = near_] { restoreInto(pane, near); }, Qt::QueuedConnection);
}

void FocusKeeper::giveBack(QWidget* widget) {
    if (widget != lost_) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            QWidget* lost = lost_;
            if (lost == nullptr || standIn_.isNull() || QApplication::focusWidget() != standIn_) return;
            if (!takesFocusNow(lost) || !lost->isActiveWindow()) return;
            lost_ = nullptr;
            standIn_ = nullptr;
            focusByKeeper(lost);
        },
        Qt::QueuedConnection);
}

bool FocusKeeper::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowActivate: {
        auto* window = qobject_cast<QWidget*>(watched);
        if (window == nullptr || !window->isWindow()) return false;
        if (correcting_) {
            enterActivatedWindow(window);
            recordOpened(window);
        }
        active_ = window;
        return false;
    }
    case QEvent::Show:
        // A bar, or a line of it, shown: its controls before the page's.
        if (auto* widget = qobject_cast<QWidget*>(watched); widget != nullptr && !widget->isWindow())
            if (QWidget* bar = bannerAround(widget)) placeBannerInTabOrder(bar);
        if (correcting_ && watched == lost_) giveBack(lost_);
        return false;
    case QEvent::EnabledChange:
        if (correcting_ && watched == lost_) giveBack(lost_);
        return false;
    case QEvent::FocusIn: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || widget != QApplication::focusWidget()) return false;
        if (!restoring_) {
            keepOffUserOnly(widget, static_cast<QFocusEvent*>(event)->reason());
            if (widget != QApplication::focusWidget()) return true;
            // Moved by anyone but the keeper: the lost control no longer takes it back.
            if (widget != standIn_) lost_ = nullptr;
        }
        if (widget != focused_) {
            QObject::disconnect(destroyedWatch_);
            focused_ = widget;
            pane_ = focusPaneOf(widget);
            near_ = neighboursOf(widget, pane_ != nullptr ? pane_.data() : widget->window());
            // A control destroyed with the focus (a rebuilt row, a replaced page) leaves none: it goes
            // to a neighbour once the change is over.
            destroyedWatch_ = connect(widget, &QObject::destroyed, this, [this, pane = pane_, near = near_] {
                QMetaObject::invokeMethod(this, [this, pane, near] { restoreInto(pane, near); }, Qt::QueuedConnection);
            });
        }
        return false;
    }
    case QEvent::FocusOut: {
        if (restoring_) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || widget != focused_) return false;
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return false;
        // Qt has already chosen the next control; the keeper overrides that choice only for a control
        // that went away, not for one the user moved from.
        if (widget->isVisible() && widget->isEnabled()) return false;
        replaceLost(widget);
        return false;
    }
    default:
        return false;
    }
}

void FocusKeeper::restoreInto(const QPointer<QWidget>& pane, const std::vector<QPointer<QWidget>>& near) {
    if (pane.isNull() || !pane->isVisible() || !pane->isActiveWindow()) return;
    QWidget* now = QApplication::focusWidget();
    if (now != nullptr && pane->isAncestorOf(now) && changesNothingOnFocus(now)) return;
    if (now != nullptr && now->window() != pane->window()) return;
    for (const QPointer<QWidget>& neighbour : near) {
        if (neighbour && pane->isAncestorOf(neighbour) && takesFocusNow(neighbour)) {
            neighbour->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (QWidget* entry = paneFocusEntry(pane)) entry->setFocus(Qt::OtherFocusReason);
}

}  // namespace veltro
