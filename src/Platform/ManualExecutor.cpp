/*
 * Runs queued work on a virtual clock, only when a caller moves time or asks for what is due.
 * Items are keyed by due time and a sequence number, and index_ maps a timer id to its key so that
 * cancel can find it; one mutex guards both maps, which must change together. runNext does the
 * work for both the advancing calls and the clock's sleep hook.
 */
#include "Platform/ManualExecutor.hpp"

namespace veltro {

ManualExecutor::ManualExecutor(VirtualClock& clock) : clock_(clock) {
    // A main-thread sleep lets simulated devices run up to the wake-up time.
    clock_.setSleepHook([this](std::int64_t wake) {
        while (runNext(wake, /*realtimeOnly=*/true)) {
        }
        // The work just run may have moved the clock past the wake-up time already.
        if (clock_.monotonicNanos() < wake) clock_.setNanos(wake);
    });
}

// The hook captures this, so it must not outlive the executor.
ManualExecutor::~ManualExecutor() { clock_.setSleepHook(nullptr); }

void ManualExecutor::post(Work work) { scheduleAt(clock_.monotonicNanos(), std::move(work), Lane::Main); }

Executor::TimerId ManualExecutor::postAfter(std::chrono::nanoseconds delay, Work work) {
    const auto d = delay.count() < 0 ? 0 : delay.count();
    return scheduleAt(clock_.monotonicNanos() + d, std::move(work), Lane::Main);
}

bool ManualExecutor::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(id);
    if (it == index_.end()) return false;
    queue_.erase(it->second);
    index_.erase(it);
    return true;
}

Executor::TimerId ManualExecutor::scheduleAt(std::int64_t atNanos, Work work, Lane lane) {
    std::lock_guard lock(mutex_);
    const TimerId id = nextId_++;
    const Key key{atNanos, nextSeq_++};
    queue_.emplace(key, Item{id, lane, std::move(work)});
    index_.emplace(id, key);
    return id;
}

bool ManualExecutor::runNext(std::int64_t limit, bool realtimeOnly) {
    Work work;
    std::int64_t at = 0;
    {
        std::lock_guard lock(mutex_);
        auto it = queue_.begin();
        // Items of other lanes are stepped over and stay queued for a later call.
        if (realtimeOnly) {
            while (it != queue_.end() && it->first.at <= limit && it->second.lane != Lane::Realtime) ++it;
        }
        if (it == queue_.end() || it->first.at > limit) return false;
        at = it->first.at;
        work = std::move(it->second.work);
        index_.erase(it->second.id);
        queue_.erase(it);
    }
    if (at > clock_.monotonicNanos()) clock_.setNanos(at);
    // Runs with the lock released, so the work may post or cancel. Its own id is already gone, and
    // cancelling it returns false.
    if (work) work();
    return true;
}

void ManualExecutor::runPending() {
    // The time is read anew for each item, so work posted for now by other work runs in the same
    // call.
    while (runNext(clock_.monotonicNanos(), false)) {
    }
}

void ManualExecutor::advance(std::chrono::nanoseconds duration) {
    advanceTo(clock_.monotonicNanos() + duration.count());
}

void ManualExecutor::advanceTo(std::int64_t atNanos) {
    while (runNext(atNanos, false)) {
    }
    if (clock_.monotonicNanos() < atNanos) clock_.setNanos(atNanos);
}

std::size_t ManualExecutor::pendingCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace veltro
