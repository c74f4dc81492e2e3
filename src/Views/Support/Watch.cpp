#include "Views/Support/Watch.hpp"

namespace veltro {

SignalWatcher::SignalWatcher(QObject* owner, Executor& executor, std::function<void()> refresh)
    : QObject(owner), executor_(executor), refresh_(std::move(refresh)) {}

SignalWatcher::~SignalWatcher() {
    for (auto& disconnect : disconnects_) disconnect();
}

void SignalWatcher::schedule() {
    if (queued_) return;
    queued_ = true;
    executor_.post([self = QPointer<SignalWatcher>(this)]() {
        if (self) self->deliver();
    });
}

void deleteChildren(QObject* owner) {
    // One child's going may take another with it.
    const std::vector<QPointer<QObject>> children(owner->children().begin(), owner->children().end());
    for (const QPointer<QObject>& child : children) delete child.data();
}

void SignalWatcher::deliver() {
    queued_ = false;
    if (refresh_) refresh_();
}

}  // namespace veltro
