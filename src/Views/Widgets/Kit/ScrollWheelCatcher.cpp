#include "Views/Widgets/Kit/ScrollWheelCatcher.hpp"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

namespace veltro {

namespace {
constexpr double kAngleUnitsPerLine = 120.0;

// A control whose value the wheel changes; scroll bars only scroll.
bool takesWheelValue(const QWidget* widget) {
    if (qobject_cast<const QScrollBar*>(widget) != nullptr) return false;
    return qobject_cast<const QAbstractSlider*>(widget) != nullptr || qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr;
}

void dropWheelFocus(QWidget* widget) {
    if (takesWheelValue(widget) && (widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
}
}  // namespace

ScrollWheelCatcher::ScrollWheelCatcher(QWidget* covered, OnScroll onScroll)
    : QObject(covered), covered_(covered), onScroll_(std::move(onScroll)) {
    // A child that takes wheel events itself would get them before a filter on the covered widget.
    qApp->installEventFilter(this);
}

ScrollWheelCatcher::~ScrollWheelCatcher() {
    if (qApp != nullptr) qApp->removeEventFilter(this);
}

bool ScrollWheelCatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel || covered_ == nullptr || !watched->isWidgetType()) return false;
    auto* receiver = static_cast<QWidget*>(watched);
    if (receiver != covered_ && !covered_->isAncestorOf(receiver)) return false;

    auto* wheel = static_cast<QWheelEvent*>(event);
    const QPointF point = receiver == covered_ ? wheel->position() : receiver->mapTo(covered_.data(), wheel->position());
    const bool precise = !wheel->pixelDelta().isNull();
    const double deltaY = precise ? static_cast<double>(wheel->pixelDelta().y())
                                  : static_cast<double>(wheel->angleDelta().y()) / kAngleUnitsPerLine;
    // A copy: the callback may replace itself.
    if (const OnScroll callback = onScroll_) callback(point, deltaY, precise);
    wheel->accept();
    return true;
}

FocusWheelGuard::FocusWheelGuard() {
    // Qt hands the focus to a control under the wheel before any filter sees the event: controls
    // made earlier lose that focus policy now, later ones as they are polished.
    for (QWidget* widget : QApplication::allWidgets()) dropWheelFocus(widget);
    qApp->installEventFilter(this);
}

FocusWheelGuard::~FocusWheelGuard() {
    if (qApp != nullptr) qApp->removeEventFilter(this);
}

bool FocusWheelGuard::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::Wheel && type != QEvent::Polish) || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (type == QEvent::Polish) {
        dropWheelFocus(widget);
        return false;
    }
    if (!takesWheelValue(widget) || widget->hasFocus()) return false;
    // Left unaccepted, the event goes on to the parents (a scroll area scrolls).
    event->ignore();
    return true;
}

}  // namespace veltro
