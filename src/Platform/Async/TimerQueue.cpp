/*
 * Keeps items in a map sorted by time and sequence number, and a second map from id to that key,
 * so cancelling needs no scan. Both maps must change together, or an id would lead to a key that
 * is gone.
 */
#include "Platform/Async/TimerQueue.hpp"

#include <utility>

namespace veltro {

TimerQueue::TimerId TimerQueue::add(std::int64_t atNanos, Work work, int lane) {
    const TimerId id = nextId_++;
    const Key key{atNanos, nextSeq_++};
    items_.emplace(key, Item{id, lane, std::move(work)});
    index_.emplace(id, key);
    return id;
}

TimerQueue::TimerId TimerQueue::addRepeating(std::int64_t atNanos, std::int64_t periodNanos, Work work, int lane) {
    const TimerId id = add(atNanos, std::move(work), lane);
    // At least 1, since a period of 0 marks an item that runs once.
    items_.at(index_.at(id)).period = periodNanos > 0 ? periodNanos : 1;
    return id;
}

bool TimerQueue::cancel(TimerId id) {
    auto it = index_.find(id);
    if (it == index_.end()) return false;
    items_.erase(it->second);
    index_.erase(it);
    return true;
}

std::optional<TimerQueue::Due> TimerQueue::takeDue(std::int64_t limit, std::optional<int> lane, bool skipMissed) {
    auto it = items_.begin();
    if (lane) {
        while (it != items_.end() && it->first.at <= limit && it->second.lane != *lane) ++it;
    }
    if (it == items_.end() || it->first.at > limit) return std::nullopt;
    if (const std::int64_t period = it->second.period; period > 0) {
        std::int64_t next = it->first.at + period;
        // For an item at 100 with period 10 and limit 135, next is 110 and moves on by (25 / 10 +
        // 1) * 10 = 30 to 140.
        if (skipMissed && next <= limit) next += ((limit - next) / period + 1) * period;
        // Copied, not moved, because the item stays queued for its next time.
        Due due{it->first.at, it->second.work};
        const Key key{next, nextSeq_++};
        index_[it->second.id] = key;
        // Inserting into a std::map leaves `it` valid, so the old entry can be erased afterwards.
        items_.emplace(key, std::move(it->second));
        items_.erase(it);
        return due;
    }
    Due due{it->first.at, std::move(it->second.work)};
    index_.erase(it->second.id);
    items_.erase(it);
    return due;
}

std::optional<std::int64_t> TimerQueue::nextTime() const {
    if (items_.empty()) return std::nullopt;
    return items_.begin()->first.at;
}

}  // namespace veltro
