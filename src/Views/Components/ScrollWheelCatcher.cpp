/*
 * Takes wheel events meant for a covered widget or its descendants and hands them to a callback as
 * a point in the covered widget's coordinates and a vertical distance.
 */
#include "Views/Components/ScrollWheelCatcher.hpp"

#include <QApplication>
#include <QWheelEvent>

namespace veltro {

namespace {
constexpr double kAngleUnitsPerLine = 120.0;
}

ScrollWheelCatcher::ScrollWheelCatcher(QWidget* covered, OnScroll onScroll)
    : QObject(covered), covered_(covered), onScroll_(std::move(onScroll)) {
    // A child that takes wheel events itself would get them before a filter on the covered widget.
    qApp->installEventFilter(this);
}

ScrollWheelCatcher::~ScrollWheelCatcher() {
    if (qApp != nullptr) qApp->removeEventFilter(this);
}

bool ScrollWheelCatcher::eventFilter(QObject* watched, QEvent* event) {
    // The filter sits on the application and sees events for other objects too, so it rejects
    // those first; the widget test must precede the cast.
    if (event->type() != QEvent::Wheel || covered_ == nullptr || !watched->isWidgetType()) return false;
    auto* receiver = static_cast<QWidget*>(watched);
    if (receiver != covered_ && !covered_->isAncestorOf(receiver)) return false;

    auto* wheel = static_cast<QWheelEvent*>(event);
    const QPointF point = receiver == covered_ ? wheel->position() : receiver->mapTo(covered_.data(), wheel->position());
    // A pixel delta is passed on in pixels, otherwise the angle becomes lines: 120 gives 1.0 and
    // -60 gives -0.5.
    const bool precise = !wheel->pixelDelta().isNull();
    const double deltaY = precise ? static_cast<double>(wheel->pixelDelta().y())
                                  : static_cast<double>(wheel->angleDelta().y()) / kAngleUnitsPerLine;
    // A copy: the callback may replace itself.
    if (const OnScroll callback = onScroll_) callback(point, deltaY, precise);
    // Accepting keeps the event from going on to parent widgets, and returning true keeps it from
    // the receiver, even without a callback.
    wheel->accept();
    return true;
}

}  // namespace veltro
