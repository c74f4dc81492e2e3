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
