/*
 * Runs posted work one item at a time on the thread that calls run(), earliest due time first.
 * queue_ holds the work by key and index_ finds the key for a timer id; mutex_ guards both, and an
 * entry must enter and leave them together.
 */
#include "Platform/ThreadExecutor.hpp"

namespace veltro {

ThreadExecutor::ThreadExecutor(Clock& clock) : clock_(clock) {}

void ThreadExecutor::post(Work work) { postAfter(std::chrono::nanoseconds(0), std::move(work)); }

Executor::TimerId ThreadExecutor::postAfter(std::chrono::nanoseconds delay, Work work) {
    std::lock_guard lock(mutex_);
    const TimerId id = nextId_++;
    // A negative delay counts as zero, and nextSeq_ keeps keys with the same due time distinct.
    const Key key{clock_.monotonicNanos() + std::max<std::int64_t>(0, delay.count()), nextSeq_++};
    queue_.emplace(key, std::make_pair(id, std::move(work)));
    index_.emplace(id, key);
    cv_.notify_all();
    return id;
}

bool ThreadExecutor::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(id);
    // Also the answer for work that has already started, since run() drops its entry before
    // calling it.
    if (it == index_.end()) return false;
    queue_.erase(it->second);
    index_.erase(it);
    return true;
}

void ThreadExecutor::run() {
    loopThread_ = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (queue_.empty()) {
            cv_.wait(lock);
            continue;
        }
        auto it = queue_.begin();
        const std::int64_t now = clock_.monotonicNanos();
        if (it->first.at > now) {
            cv_.wait_for(lock, std::chrono::nanoseconds(it->first.at - now));
            continue;
        }
        Work work = std::move(it->second.second);
        index_.erase(it->second.first);
        queue_.erase(it);
        // Unlocked so that the work itself can post, cancel or stop, each of which takes the
        // mutex.
        lock.unlock();
        if (work) work();
        lock.lock();
    }
    // Cleared on the way out so that run() can be called again; work still queued stays for that
    // call.
    stopping_ = false;
}

void ThreadExecutor::stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    cv_.notify_all();
}

}  // namespace veltro
