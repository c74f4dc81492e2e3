/*
 * Holds back a piece of work until the first paint event, seen through an application-wide event
 * filter, then runs it once from a zero timer.
 */
#include "App/AfterFirstFrame.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <utility>

namespace veltro {

AfterFirstFrame::AfterFirstFrame(QObject* parent, std::function<void()> work) : QObject(parent), work_(std::move(work)) {
    QCoreApplication::instance()->installEventFilter(this);
}

void AfterFirstFrame::noWindow() {
    QTimer::singleShot(0, this, [this] { run(); });
}

bool AfterFirstFrame::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::Paint || painted_) return false;
    painted_ = true;
    QTimer::singleShot(0, this, [this] { run(); });
    return false;
}

void AfterFirstFrame::run() {
    QCoreApplication::instance()->removeEventFilter(this);
    deleteLater();
    // Emptying work_ before the call makes a second queued run(), from both noWindow() and a
    // paint, do nothing.
    if (work_) std::exchange(work_, nullptr)();
}

}  // namespace veltro
