/*
 * Feeds one loop thread from a shared timer queue. Posting stores work under a due time and
 * notifies the condition variable; run() sleeps until the earliest time, takes that entry and
 * calls it. One mutex guards both the queue and the stop flag.
 */
#include "Platform/Async/ThreadExecutor.hpp"

#include <algorithm>
#include <utility>

namespace veltro {

ThreadExecutor::ThreadExecutor(Clock& clock) : clock_(clock) {}

void ThreadExecutor::post(Work work) { postAfter(std::chrono::nanoseconds(0), std::move(work)); }

Executor::TimerId ThreadExecutor::postAfter(std::chrono::nanoseconds delay, Work work) {
    std::lock_guard lock(mutex_);
    const TimerId id =
        timers_.add(clock_.monotonicNanos() + std::max<std::int64_t>(0, delay.count()), std::move(work));
    cv_.notify_all();
    return id;
}

Executor::TimerId ThreadExecutor::postEvery(std::chrono::nanoseconds period, Work work) {
    std::lock_guard lock(mutex_);
    const TimerId id = timers_.addRepeating(clock_.monotonicNanos() + period.count(), period.count(), std::move(work));
    cv_.notify_all();
    return id;
}

bool ThreadExecutor::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    // No notify is needed: at worst the loop wakes at the old time, finds nothing due and waits
    // again.
    return timers_.cancel(id);
}

void ThreadExecutor::run() {
    loopThread_.store(std::this_thread::get_id());
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto next = timers_.nextTime();
        if (!next) {
            cv_.wait(lock);
            continue;
        }
        const std::int64_t now = clock_.monotonicNanos();
        if (*next > now) {
            cv_.wait_for(lock, std::chrono::nanoseconds(*next - now));
            continue;
        }
        auto due = timers_.takeDue(now, std::nullopt, /*skipMissed=*/true);
        // The work runs unlocked because it may itself post, cancel or stop, and the mutex is not
        // recursive.
        lock.unlock();
        if (due && due->work) due->work();
        lock.lock();
    }
    // Cleared on exit so run() can be called again; a stop() made before run() makes that run()
    // return at once.
    stopping_ = false;
}

void ThreadExecutor::stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    cv_.notify_all();
}

}  // namespace veltro
