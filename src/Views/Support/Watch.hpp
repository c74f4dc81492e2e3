#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

#include "Platform/Async/Executor.hpp"
#include "Platform/Async/Observable.hpp"
#include "Views/Support/ViewServices.hpp"

namespace veltro {

// Subscribes a refresh callback to platform signals for as long as its owner lives. Emissions are
// gathered: however many arrive within one executor work item, `refresh` runs once on the next turn
// and reads the current values itself. Destroying the owner disconnects the slots and drops a
// delivery already queued. The signals' sources must outlive the owner.
class SignalWatcher final : public QObject {
public:
    SignalWatcher(QObject* owner, Executor& executor, std::function<void()> refresh);
    ~SignalWatcher() override;

    template <typename... Args>
    void add(Signal<Args...>& signal) {
        const auto id = signal.connect([this](Args...) { schedule(); });
        disconnects_.push_back([&signal, id]() { signal.disconnect(id); });
    }
    void schedule();

private:
    void deliver();

    Executor& executor_;
    std::function<void()> refresh_;
    std::vector<std::function<void()>> disconnects_;
    bool queued_ = false;
};

// watch(this, [this] { refresh(); }, state.isProcessing.changed, settings.changed);
template <typename... Signals>
SignalWatcher* watch(QObject* owner, std::function<void()> refresh, Signals&... signals) {
    auto* watcher = new SignalWatcher(owner, *ViewServices::current().executor, std::move(refresh));
    (watcher->add(signals), ...);
    return watcher;
}

// Deletes the owner's children now. A view whose presenter is a member calls it from its destructor,
// so that the watchers and widgets that use the presenter go while it is still there.
void deleteChildren(QObject* owner);

}  // namespace veltro
