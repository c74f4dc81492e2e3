/*
 * Keeps posted work, timers and simulated device callbacks in one queue guarded by a mutex, and
 * runs them by moving a virtual clock. Pumping calls and sleeps on that clock both draw from the
 * queue through runNext, which takes one due item at a time. The clock must outlive the executor,
 * whose destructor still uses it.
 */
#include "Platform/Async/ManualExecutor.hpp"

namespace veltro {

ManualExecutor::ManualExecutor(VirtualClock& clock) : clock_(clock) {
    // A main-thread sleep lets simulated devices run up to the wake-up time.
    clock_.setSleepHook([this](std::int64_t wake) {
        while (runNext(wake, /*realtimeOnly=*/true)) {
        }
        if (clock_.monotonicNanos() < wake) clock_.setNanos(wake);
    });
}

// The hook captures this, so it must not outlast the executor.
ManualExecutor::~ManualExecutor() { clock_.setSleepHook(nullptr); }

void ManualExecutor::post(Work work) { scheduleAt(clock_.monotonicNanos(), std::move(work), Lane::Main); }

Executor::TimerId ManualExecutor::postAfter(std::chrono::nanoseconds delay, Work work) {
    // A negative delay counts as zero, so the work is due now, not in the past.
    const auto d = delay.count() < 0 ? 0 : delay.count();
    return scheduleAt(clock_.monotonicNanos() + d, std::move(work), Lane::Main);
}

Executor::TimerId ManualExecutor::postEvery(std::chrono::nanoseconds period, Work work) {
    std::lock_guard lock(mutex_);
    return timers_.addRepeating(clock_.monotonicNanos() + period.count(), period.count(), std::move(work),
                                static_cast<int>(Lane::Main));
}

bool ManualExecutor::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    return timers_.cancel(id);
}

Executor::TimerId ManualExecutor::scheduleAt(std::int64_t atNanos, Work work, Lane lane) {
    std::lock_guard lock(mutex_);
    return timers_.add(atNanos, std::move(work), static_cast<int>(lane));
}

bool ManualExecutor::runNext(std::int64_t limit, bool realtimeOnly) {
    std::optional<TimerQueue::Due> due;
    {
        // The lock ends before the work runs, because work may post or cancel and the mutex is not
        // recursive.
        std::lock_guard lock(mutex_);
        due = realtimeOnly ? timers_.takeDue(limit, static_cast<int>(Lane::Realtime)) : timers_.takeDue(limit);
    }
    if (!due) return false;
    // An overdue item runs at the present time; the clock is not turned back for it.
    if (due->at > clock_.monotonicNanos()) clock_.setNanos(due->at);
    ++turns_;
    if (due->work) due->work();
    return true;
}

void ManualExecutor::runPending() {
    pumpThread_.store(std::this_thread::get_id());
    ++turns_;
    // The limit is read anew each round, so if an item's sleep moves the clock, work due by then
    // runs too.
    while (runNext(clock_.monotonicNanos(), false)) {
    }
}

void ManualExecutor::advance(std::chrono::nanoseconds duration) {
    advanceTo(clock_.monotonicNanos() + duration.count());
}

void ManualExecutor::advanceTo(std::int64_t atNanos) {
    pumpThread_.store(std::this_thread::get_id());
    ++turns_;
    while (runNext(atNanos, false)) {
    }
    // With the clock at 1 s, advancing 10 ms past an item due at 1.004 s runs it at 1.004 s and
    // ends here at 1.010 s.
    if (clock_.monotonicNanos() < atNanos) clock_.setNanos(atNanos);
}

std::size_t ManualExecutor::pendingCount() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

}  // namespace veltro
