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

bool TimerQueue::cancel(TimerId id) {
    auto it = index_.find(id);
    if (it == index_.end()) return false;
    items_.erase(it->second);
    index_.erase(it);
    return true;
}

std::optional<TimerQueue::Due> TimerQueue::takeDue(std::int64_t limit, std::optional<int> lane) {
    auto it = items_.begin();
    if (lane) {
        while (it != items_.end() && it->first.at <= limit && it->second.lane != *lane) ++it;
    }
    if (it == items_.end() || it->first.at > limit) return std::nullopt;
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
