/*
 * Decides where keyboard focus may go, from marks stored as dynamic properties on the controls and
 * from the live Tab chain. The mark functions set the properties, and the predicates read them on
 * the control alone or on its ancestors below the window. tabStopsWithin turns the chain into an
 * ordered list, on which the pane entry, the nearest harmless stop and the banner placement are
 * built. Visibility, enabled state and order are read afresh at each query. The opener of a panel
 * shown in place lives in a child object of that panel, so it goes when the panel does.
 */
#include "Views/Support/KeyboardFocus.hpp"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QKeySequence>
#include <QLayout>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QShortcut>
#include <QWidget>

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "Views/Support/Core/Shortcuts.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro {

namespace {
constexpr double kRingWidth = 2.0;
// A property that was never set reads as an invalid QVariant, whose toBool() is false, so an
// unmarked control needs no setup.
constexpr const char* kFocusPaneProperty = "focusPane";
constexpr const char* kMainActionProperty = "mainAction";
constexpr const char* kWindowWideProperty = "windowWideAction";
constexpr const char* kRemovingProperty = "removingAction";
constexpr const char* kSilencingProperty = "silencingAction";
constexpr const char* kPageSwitchProperty = "pageSwitch";
constexpr const char* kWindowEntryProperty = "windowFocusEntry";
constexpr const char* kScrollingTabStopProperty = "scrollingTabStop";
constexpr const char* kBannerProperty = "banner";
constexpr const char* kOpenerRecordName = "focusOpener";

// The control a panel shown in place was opened from, kept while both live.
class OpenerRecord final : public QObject {
public:
    OpenerRecord(QWidget* panel, QWidget* opener) : QObject(panel), opener(opener) {
        setObjectName(QString::fromLatin1(kOpenerRecordName));
    }
    QPointer<QWidget> opener;
};

bool isTabStop(const QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) != 0; }

// The window's marked entry may be its page picker: a window that opens or comes back starts there.
bool takesEntryFocusNow(const QWidget* w) {
    // isVisible() and isEnabled() take the ancestors into account, so a control in a hidden page
    // or a disabled group fails here too.
    return w->isVisible() && w->isEnabled() && isTabStop(w) && !takesFocusOnlyFromUser(w);
}

QWidget* firstStop(QWidget* pane, bool (*usable)(const QWidget*)) {
    for (QWidget* w : tabStopsWithin(pane))
        if (usable(w)) return w;
    return nullptr;
}
}  // namespace

// One rule stricter than takesEntryFocusNow: a shown, enabled page switch can pass there but fails
// here.
bool takesFocusNow(const QWidget* control) { return takesEntryFocusNow(control) && !switchesPage(control); }

bool spaceChangesNothing(const QWidget* control) {
    if (isScrollingTabStop(control)) return true;
    // The accessible role decides, not the class, so a control that draws itself counts once it
    // reports Slider or Dial. One without an accessible interface is taken to change something.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(control));
    return face != nullptr && (face->role() == QAccessible::Slider || face->role() == QAccessible::Dial);
}

void markBanner(QWidget* bar) { bar->setProperty(kBannerProperty, true); }

QWidget* bannerAround(const QWidget* widget) {
    // The walk ends before the window itself, so a dialog opened from inside a banner does not
    // count as part of it.
    for (const QWidget* w = widget; w != nullptr && !w->isWindow(); w = w->parentWidget())
        if (w->property(kBannerProperty).toBool()) return const_cast<QWidget*>(w);
    return nullptr;
}

// Finds the first stop below the bar and the last stop ahead of that one which is not the bar's,
// then chains the bar's stops after the latter. With the order A, P1, P2, B1, B2 and P1 first
// under the bar, A is the stop before, and the result is A, B1, B2, P1, P2.
void placeBannerInTabOrder(QWidget* bar) {
    QWidget* parent = bar->parentWidget();
    QLayout* layout = parent != nullptr ? parent->layout() : nullptr;
    const int at = layout != nullptr ? layout->indexOf(bar) : -1;
    // indexOf() looks only at the layout's direct items, so a bar inside a nested layout gives -1
    // and keeps its Tab order.
    if (at < 0) return;
    const std::vector<QWidget*> own = tabStopsWithin(bar);
    if (own.empty()) return;
    QWidget* next = nullptr;
    for (int i = at + 1; i < layout->count() && next == nullptr; ++i) {
        QWidget* below = layout->itemAt(i)->widget();
        if (below == nullptr) continue;
        // The item is tested itself because tabStopsWithin leaves its root out. One with a focus
        // proxy would not be found in the window's list further down, so its inner stops are
        // looked at instead.
        if (isTabStop(below) && below->focusProxy() == nullptr) next = below;
        else if (const std::vector<QWidget*> stops = tabStopsWithin(below); !stops.empty()) next = stops.front();
    }
    if (next == nullptr) return;
    // The stop before what follows, the bar's own left out: the bar's stops go right after it.
    const std::vector<QWidget*> all = tabStopsWithin(bar->window());
    const auto nextAt = std::find(all.begin(), all.end(), next);
    if (nextAt == all.end()) return;
    QWidget* before = nullptr;
    for (auto it = nextAt; it != all.begin();) {
        --it;
        if (!bar->isAncestorOf(*it)) {
            before = *it;
            break;
        }
    }
    // With no stop ahead there is nothing to chain after. When the bar's last stop already stands
    // directly before `next`, as in A, B1, B2, P1, the chain is left untouched.
    if (before == nullptr || std::next(std::find(all.begin(), all.end(), own.back())) == nextAt) return;
    std::vector<QWidget*> chain{before};
    chain.insert(chain.end(), own.begin(), own.end());
    chainTabOrder(chain);
}

// The panel's record, if any (a panel being destroyed lists its children already gone as null,
// which the lookup passes over).
OpenerRecord* openerRecordOf(const QWidget* panel) {
    // OpenerRecord declares no Q_OBJECT, so it is found by object name alone; the cast holds only
    // while no other direct child of a panel uses that name.
    return static_cast<OpenerRecord*>(panel->findChild<QObject*>(QString::fromLatin1(kOpenerRecordName), Qt::FindDirectChildrenOnly));
}

void markOpenedFrom(QWidget* panel, QWidget* opener) {
    // A panel opened again reuses its record, and passing a null opener then clears the old one.
    if (OpenerRecord* record = openerRecordOf(panel)) {
        record->opener = opener;
        return;
    }
    if (opener != nullptr) new OpenerRecord(panel, opener);
}

QWidget* openerOf(const QWidget* control) {
    for (const QWidget* w = control; w != nullptr && !w->isWindow(); w = w->parentWidget()) {
        // A record counts only once its panel is hidden. The first hidden ancestor with a record
        // settles the answer, even if its opener has been destroyed and the result is null.
        if (w->isVisible()) continue;
        if (OpenerRecord* record = openerRecordOf(w)) return record->opener;
    }
    return nullptr;
}

bool opensTypedEntry(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2; }

void scrollWithItsControls(QWidget* scrollArea) { scrollArea->setFocusPolicy(Qt::NoFocus); }

void markScrollingTabStop(QWidget* scrollArea, const QString& name) {
    scrollArea->setProperty(kScrollingTabStopProperty, true);
    scrollArea->setFocusPolicy(Qt::StrongFocus);
    scrollArea->setAccessibleName(name);
    // The viewport hands the focus to the area, and so read as focused with it: an unnamed object a
    // screen reader lands on. A click in it still focuses the area, its nearest parent that takes it.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(scrollArea)) area->viewport()->setFocusProxy(nullptr);
}

bool isScrollingTabStop(const QWidget* scrollArea) { return scrollArea->property(kScrollingTabStopProperty).toBool(); }

void markFocusPane(QWidget* pane) { pane->setProperty(kFocusPaneProperty, true); }
bool isFocusPane(const QWidget* widget) { return widget->property(kFocusPaneProperty).toBool(); }
void markMainAction(QWidget* control) { control->setProperty(kMainActionProperty, true); }
bool isMainAction(const QWidget* control) { return control->property(kMainActionProperty).toBool(); }
void markWindowWideAction(QObject* control) { control->setProperty(kWindowWideProperty, true); }
bool isWindowWideAction(const QObject* control) { return control->property(kWindowWideProperty).toBool(); }
void markRemovingAction(QObject* control) { control->setProperty(kRemovingProperty, true); }
void markSilencingAction(QObject* control) { control->setProperty(kSilencingProperty, true); }
bool takesFocusOnlyFromUser(const QObject* control) {
    return isWindowWideAction(control) || control->property(kRemovingProperty).toBool() ||
           control->property(kSilencingProperty).toBool();
}
void markPageSwitch(QWidget* control) { control->setProperty(kPageSwitchProperty, true); }
bool switchesPage(const QWidget* control) {
    for (const QWidget* w = control; w != nullptr && !w->isWindow(); w = w->parentWidget())
        if (w->property(kPageSwitchProperty).toBool()) return true;
    return false;
}
bool changesNothingOnFocus(const QWidget* control) { return !takesFocusOnlyFromUser(control) && !switchesPage(control); }

std::vector<QWidget*> harmlessStopsNear(const QWidget* control, QWidget* group) {
    std::vector<QWidget*> near;
    if (group == nullptr) return near;
    const std::vector<QWidget*> stops = tabStopsWithin(group);
    const auto at = std::find(stops.begin(), stops.end(), control);
    // A control that is not among the group's stops has no position to measure from, so the
    // harmless stops come back in plain Tab order.
    if (at == stops.end()) {
        for (QWidget* w : stops)
            if (changesNothingOnFocus(w)) near.push_back(w);
        return near;
    }
    const auto index = static_cast<std::ptrdiff_t>(at - stops.begin());
    const auto count = static_cast<std::ptrdiff_t>(stops.size());
    // With harmless stops A, B, C, D, E and `control` at B, the steps give C, A, then D, then E;
    // positions past either end are skipped. Running up to count - 1 reaches the far end even from
    // the first or last stop.
    for (std::ptrdiff_t step = 1; step < count; ++step) {
        for (const std::ptrdiff_t i : {index + step, index - step}) {
            if (i < 0 || i >= count) continue;
            QWidget* w = stops[static_cast<std::size_t>(i)];
            if (changesNothingOnFocus(w)) near.push_back(w);
        }
    }
    return near;
}

QWidget* nearestHarmlessStop(const QWidget* control, QWidget* group) {
    // The list includes hidden and disabled stops, so whether one can take the focus is tested
    // here, at the moment it is needed.
    for (QWidget* w : harmlessStopsNear(control, group))
        if (takesFocusNow(w)) return w;
    return nullptr;
}
void markWindowFocusEntry(QWidget* control) { control->setProperty(kWindowEntryProperty, true); }

QWidget* windowFocusEntry(QWidget* window) {
    if (window == nullptr || !window->isVisible()) return nullptr;
    for (QWidget* marked : window->findChildren<QWidget*>()) {
        // findChildren also reaches into dialogs parented to this window; comparing window() keeps
        // their marks from answering for it.
        if (!marked->property(kWindowEntryProperty).toBool() || marked->window() != window || !marked->isVisible()) continue;
        if (takesEntryFocusNow(marked)) return marked;
        // A page's first control before a switch inside it (a step tab); a switch where the entry
        // is one (the page picker).
        if (QWidget* inside = firstStop(marked, takesFocusNow)) return inside;
        if (QWidget* inside = firstStop(marked, takesEntryFocusNow)) return inside;
    }
    // A marked entry with nothing usable in it does not end the search: the next marked one is
    // tried, and the window as a whole pane comes last.
    return paneFocusEntry(window);
}

bool isInWindowFocusEntry(const QWidget* control) {
    for (const QWidget* w = control; w != nullptr && !w->isWindow(); w = w->parentWidget())
        if (w->property(kWindowEntryProperty).toBool()) return true;
    return false;
}

QWidget* focusPaneOf(const QWidget* widget) {
    // Starts at the parent, so a pane is never its own pane. A hidden pane is passed over for the
    // next one out, and the walk ends at the first window instead of crossing into that window's
    // parent.
    for (QWidget* up = widget != nullptr ? widget->parentWidget() : nullptr; up != nullptr; up = up->parentWidget()) {
        if (up->isWindow()) return up->isVisible() ? up : nullptr;
        if (isFocusPane(up) && up->isVisible()) return up;
    }
    return nullptr;
}

QWidget* paneFocusEntry(QWidget* pane) {
    if (pane == nullptr || !pane->isVisible()) return nullptr;
    const std::vector<QWidget*> stops = tabStopsWithin(pane);
    // A main action of the pane itself before one of a pane inside it.
    QWidget* inner = nullptr;
    for (QWidget* w : stops) {
        if (!isMainAction(w) || !takesFocusNow(w)) continue;
        // A mismatch means the action sits in an inner pane, so it is held back until the rest of
        // the list has been searched. If an inner pane's action comes first in Tab order and this
        // pane's own comes later, the later one is returned.
        if (focusPaneOf(w) == pane) return w;
        if (inner == nullptr) inner = w;
    }
    if (inner != nullptr) return inner;
    return firstStop(pane, takesFocusNow);
}

bool showsFocusRing(const QWidget* widget) {
    // Qt keeps this attribute on the window rather than on the control, so the window is asked.
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

std::vector<QWidget*> tabStopsWithin(QWidget* root) {
    std::vector<QWidget*> stops;
    // Qt's focus chain is a ring, so coming back to `root` ends the walk. The whole ring is
    // followed because the widgets inside `root` need not stand next to each other in it.
    for (QWidget* w = root->nextInFocusChain(); w != nullptr && w != root; w = w->nextInFocusChain()) {
        if (!root->isAncestorOf(w)) continue;
        // Hidden and disabled stops are listed too; callers that need a usable one must test for
        // it. A widget with a proxy is left out, since its focus would land on the proxy.
        if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->focusProxy() == nullptr) stops.push_back(w);
    }
    return stops;
}

void closeOnCloseWindowKey(QDialog* dialog) {
    auto* close = new QShortcut(QKeySequence(qtext(support::kCloseWindow)), dialog);
    close->setObjectName(QStringLiteral("closeWindowShortcut"));
    close->setContext(Qt::WindowShortcut);
    // QDialog's reject() also emits finished, the signal returnActivationOnClose listens to.
    QObject::connect(close, &QShortcut::activated, dialog, [dialog] { dialog->reject(); });
}

void returnActivationOnClose(QDialog* dialog) {
    // Read when this function is called, not when the dialog shows, so call it before the dialog
    // opens. If the dialog is already active, its parent's window stands in.
    QPointer<QWidget> origin = QApplication::activeWindow();
    if (origin == dialog) origin = dialog->parentWidget() != nullptr ? dialog->parentWidget()->window() : nullptr;
    QObject::connect(dialog, &QDialog::finished, dialog, [origin] {
        // The window may have been destroyed or hidden while the dialog was open; the QPointer
        // reads null in the first case, and in the second the window is left hidden.
        if (origin.isNull() || !origin->isVisible()) return;
        origin->raise();
        origin->activateWindow();
    });
}

void chainTabOrder(const std::vector<QWidget*>& widgets) {
    QWidget* previous = nullptr;
    for (QWidget* widget : widgets) {
        if (widget == nullptr) continue;
        // Pairs are set front to back, so each widget is placed after one already in position. A
        // null entry leaves `previous` as it was: for a, null, b the one call made is
        // setTabOrder(a, b).
        if (previous != nullptr) QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

void paintFocusRing(QPainter& painter, const QRectF& rect, double radius, const QWidget* widget) {
    paintFocusRing(painter, rect, radius, ViewTheme::color(ColorRole::Accent, ViewTheme::appearanceOf(widget)));
}

void paintFocusRing(QPainter& painter, const QRectF& rect, double radius, const QColor& color) {
    // Saved and restored so that the caller's pen, brush and render hints survive the ring.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, kRingWidth));
    // The pen is centred on the outline: at a width of 2.0 the ring reaches 1.0 beyond `rect` on
    // each side, so a caller passing a widget's full rectangle would have the outer half clipped.
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

}  // namespace veltro
