#include "Views/Support/KeyboardFocus.hpp"

#include <QDialog>
#include <QKeySequence>
#include <QPainter>
#include <QPen>
#include <QShortcut>
#include <QWidget>

#include "Views/Support/Core/Shortcuts.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro {

namespace {
constexpr double kRingWidth = 2.0;
constexpr const char* kFocusPaneProperty = "focusPane";
constexpr const char* kMainActionProperty = "mainAction";
constexpr const char* kWindowWideProperty = "windowWideAction";
constexpr const char* kRemovingProperty = "removingAction";
constexpr const char* kWindowEntryProperty = "windowFocusEntry";
constexpr const char* kScrollingTabStopProperty = "scrollingTabStop";

bool takesFocusNow(const QWidget* w) {
    return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) != 0 && !takesFocusOnlyFromUser(w);
}
}  // namespace

bool opensTypedEntry(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2; }

void scrollWithItsControls(QWidget* scrollArea) { scrollArea->setFocusPolicy(Qt::NoFocus); }

void markScrollingTabStop(QWidget* scrollArea, const QString& name) {
    scrollArea->setProperty(kScrollingTabStopProperty, true);
    scrollArea->setFocusPolicy(Qt::StrongFocus);
    scrollArea->setAccessibleName(name);
}

bool isScrollingTabStop(const QWidget* scrollArea) { return scrollArea->property(kScrollingTabStopProperty).toBool(); }

void markFocusPane(QWidget* pane) { pane->setProperty(kFocusPaneProperty, true); }
bool isFocusPane(const QWidget* widget) { return widget->property(kFocusPaneProperty).toBool(); }
void markMainAction(QWidget* control) { control->setProperty(kMainActionProperty, true); }
bool isMainAction(const QWidget* control) { return control->property(kMainActionProperty).toBool(); }
void markWindowWideAction(QWidget* control) { control->setProperty(kWindowWideProperty, true); }
bool isWindowWideAction(const QWidget* control) { return control->property(kWindowWideProperty).toBool(); }
void markRemovingAction(QWidget* control) { control->setProperty(kRemovingProperty, true); }
bool takesFocusOnlyFromUser(const QWidget* control) {
    return isWindowWideAction(control) || control->property(kRemovingProperty).toBool();
}
void markWindowFocusEntry(QWidget* control) { control->setProperty(kWindowEntryProperty, true); }

QWidget* windowFocusEntry(QWidget* window) {
    if (window == nullptr || !window->isVisible()) return nullptr;
    for (QWidget* marked : window->findChildren<QWidget*>()) {
        if (!marked->property(kWindowEntryProperty).toBool() || marked->window() != window || !marked->isVisible()) continue;
        if (takesFocusNow(marked)) return marked;
        if (QWidget* inside = paneFocusEntry(marked)) return inside;
    }
    return paneFocusEntry(window);
}

QWidget* focusPaneOf(const QWidget* widget) {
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
        if (focusPaneOf(w) == pane) return w;
        if (inner == nullptr) inner = w;
    }
    if (inner != nullptr) return inner;
    for (QWidget* w : stops)
        if (takesFocusNow(w)) return w;
    return nullptr;
}

bool showsFocusRing(const QWidget* widget) {
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

std::vector<QWidget*> tabStopsWithin(QWidget* root) {
    std::vector<QWidget*> stops;
    for (QWidget* w = root->nextInFocusChain(); w != nullptr && w != root; w = w->nextInFocusChain()) {
        if (!root->isAncestorOf(w)) continue;
        if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->focusProxy() == nullptr) stops.push_back(w);
    }
    return stops;
}

void closeOnCloseWindowKey(QDialog* dialog) {
    auto* close = new QShortcut(QKeySequence(qtext(support::kCloseWindow)), dialog);
    close->setObjectName(QStringLiteral("closeWindowShortcut"));
    close->setContext(Qt::WindowShortcut);
    QObject::connect(close, &QShortcut::activated, dialog, [dialog] { dialog->reject(); });
}

void chainTabOrder(const std::vector<QWidget*>& widgets) {
    QWidget* previous = nullptr;
    for (QWidget* widget : widgets) {
        if (widget == nullptr) continue;
        if (previous != nullptr) QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

void paintFocusRing(QPainter& painter, const QRectF& rect, double radius, const QWidget* widget) {
    paintFocusRing(painter, rect, radius, ViewTheme::color(ColorRole::Accent, ViewTheme::appearanceOf(widget)));
}

void paintFocusRing(QPainter& painter, const QRectF& rect, double radius, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, kRingWidth));
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

}  // namespace veltro
