/*
 * Folds a burst of signals into one posted refresh, with queued_ marking the delivery still to
 * come.
 */
#include "Views/Support/Watch.hpp"

namespace veltro {

SignalWatcher::SignalWatcher(QObject* owner, Executor& executor, std::function<void()> refresh)
    : QObject(owner), executor_(executor), refresh_(std::move(refresh)) {}

void SignalWatcher::schedule() {
    if (queued_) return;
    queued_ = true;
    executor_.post([self = QPointer<SignalWatcher>(this)]() {
        if (self) self->deliver();
    });
}

void SignalWatcher::deliver() {
    // Cleared before the callback, so a signal raised during the refresh queues another one.
    queued_ = false;
    if (refresh_) refresh_();
}

}  // namespace veltro
