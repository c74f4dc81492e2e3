/*
 * Runs work on the Qt event loop, at once through queued calls or later through this object's own
 * timers. The work itself is stored under mutex_ from any thread, while the two timer maps are
 * touched on the main thread alone and need no lock. A timer carries only an id: when it fires,
 * the work is looked up, and if cancel() has erased it nothing runs.
 */
#include "Views/Support/QtExecutor.hpp"

#include <QMetaObject>
#include <QTimerEvent>

namespace veltro {

QtExecutor::QtExecutor(Clock& clock, QObject* parent)
    : QObject(parent),
      clock_(clock),
      application_(dynamic_cast<const TurnCountingApplication*>(QCoreApplication::instance())),
      mainThreadId_(std::this_thread::get_id()) {}

// The object's timers stop with it.
QtExecutor::~QtExecutor() = default;

void QtExecutor::post(Work work) {
    QMetaObject::invokeMethod(this, [w = std::move(work)]() { w(); }, Qt::QueuedConnection);
}

Executor::TimerId QtExecutor::postAfter(std::chrono::nanoseconds delay, Work work) {
    const TimerId id = nextId_.fetch_add(1);
    // Fixed at the call, so time spent waiting for the main thread counts: a 100 ms delay armed 30
    // ms later gets a 70 ms timer. A negative delay counts as zero.
    const Deadline due = std::chrono::steady_clock::now() + std::max(delay, std::chrono::nanoseconds(0));
    {
        std::lock_guard lock(mutex_);
        pending_.emplace(id, std::move(work));
    }
    if (isMainThread()) {
        arm(id, due);
    } else {
        QMetaObject::invokeMethod(this, [this, id, due]() { arm(id, due); }, Qt::QueuedConnection);
    }
    return id;
}

Executor::TimerId QtExecutor::postEvery(std::chrono::nanoseconds period, Work work) {
    const TimerId id = nextId_.fetch_add(1);
    // Rounded up to whole milliseconds, at least one: 1.5 ms becomes 2, and 0 becomes 1, since a
    // zero timer would fire on every turn of the loop.
    const auto interval =
        std::max(std::chrono::ceil<std::chrono::milliseconds>(period), std::chrono::milliseconds(1));
    {
        std::lock_guard lock(mutex_);
        repeating_.emplace(id, std::make_shared<Work>(std::move(work)));
    }
    if (isMainThread()) {
        armRepeating(id, interval);
    } else {
        QMetaObject::invokeMethod(this, [this, id, interval]() { armRepeating(id, interval); }, Qt::QueuedConnection);
    }
    return id;
}

bool QtExecutor::cancel(TimerId id) {
    {
        std::lock_guard lock(mutex_);
        // Both maps draw ids from one counter, so an id is in one of them at most. False means
        // unknown, already cancelled, or a single run that has already started.
        if (pending_.erase(id) == 0 && repeating_.erase(id) == 0) return false;
    }
    // From another thread the timer stays armed; it finds nothing to run when it fires.
    if (isMainThread()) disarm(id);
    return true;
}

bool QtExecutor::isMainThread() const { return std::this_thread::get_id() == mainThreadId_; }

void QtExecutor::disarm(TimerId id) {
    const auto it = timers_.find(id);
    if (it == timers_.end()) return;
    killTimer(it->second.qtTimer);
    byQtTimer_.erase(it->second.qtTimer);
    timers_.erase(it);
}

void QtExecutor::arm(TimerId id, Deadline due) {
    {
        std::lock_guard lock(mutex_);
        if (pending_.find(id) == pending_.end()) return;  // cancelled before it was armed
    }
    // Rounding up keeps the timer from being set short of the deadline: 2.3 ms left becomes 3.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    const int qtTimer = startTimer(std::max(left, std::chrono::milliseconds(0)), Qt::PreciseTimer);
    if (qtTimer == 0) {
        // No timer to be had: the work runs at the next turn of the loop rather than never.
        QMetaObject::invokeMethod(this, [this, id]() { fire(id); }, Qt::QueuedConnection);
        return;
    }
    timers_[id] = Armed{qtTimer, false};
    byQtTimer_[qtTimer] = id;
}

void QtExecutor::armRepeating(TimerId id, std::chrono::milliseconds period) {
    {
        std::lock_guard lock(mutex_);
        if (repeating_.find(id) == repeating_.end()) return;  // cancelled before it was armed
    }
    const int qtTimer = startTimer(period, Qt::PreciseTimer);
    if (qtTimer == 0) return;
    timers_[id] = Armed{qtTimer, true};
    byQtTimer_[qtTimer] = id;
}

void QtExecutor::timerEvent(QTimerEvent* event) {
    const auto it = byQtTimer_.find(event->timerId());
    if (it == byQtTimer_.end()) {
        QObject::timerEvent(event);
        return;
    }
    const TimerId id = it->second;
    const auto armed = timers_.find(id);
    if (armed != timers_.end() && armed->second.repeating) {
        fireRepeating(id);
    } else {
        // Qt timers repeat until killed, so a single wait is disarmed before its work runs; a
        // nested event loop in the work can't fire it again.
        disarm(id);
        fire(id);
    }
}

void QtExecutor::fireRepeating(TimerId id) {
    std::shared_ptr<Work> work;
    {
        std::lock_guard lock(mutex_);
        auto it = repeating_.find(id);
        if (it != repeating_.end()) work = it->second;
    }
    if (!work) {
        // Cancelled from another thread: the timer goes now.
        disarm(id);
        return;
    }
    (*work)();
}

void QtExecutor::fire(TimerId id) {
    Work work;
    {
        std::lock_guard lock(mutex_);
        auto it = pending_.find(id);
        if (it == pending_.end()) return;
        // Moved out and erased under the lock, then run without it, so the work may post or cancel
        // without deadlock.
        work = std::move(it->second);
        pending_.erase(it);
    }
    work();
}

}  // namespace veltro
