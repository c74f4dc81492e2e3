#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

#include "Platform/Async/ConnectionBag.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Async/Observable.hpp"
#include "Views/Support/ViewServices.hpp"

namespace veltro {

// Subscribes a refresh callback to platform signals for as long as its owner lives. Emissions are
// gathered: however many arrive within one executor work item, `refresh` runs once on the next turn
// and reads the current values itself. Destroying the owner disconnects the slots and drops a
// delivery already queued. A source may go before the owner: its signal then simply stops.
class SignalWatcher final : public QObject {
public:
    SignalWatcher(QObject* owner, Executor& executor, std::function<void()> refresh);

    template <typename... Args>
    void add(Signal<Args...>& signal) {
        connections_ += signal.connect([this](Args...) { schedule(); });
    }
    void schedule();

private:
    void deliver();

    Executor& executor_;
    std::function<void()> refresh_;
    bool queued_ = false;
    ConnectionBag connections_;
};

// watch(this, [this] { refresh(); }, state.isProcessing.changed, settings.changed);
template <typename... Signals>
SignalWatcher* watch(QObject* owner, std::function<void()> refresh, Signals&... signals) {
    auto* watcher = new SignalWatcher(owner, *ViewServices::current().executor, std::move(refresh));
    (watcher->add(signals), ...);
    return watcher;
}

}  // namespace veltro
