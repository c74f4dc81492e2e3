#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "Platform/Async/Executor.hpp"

namespace veltro {

// Work waiting for a time on the monotonic clock, in time order (ties in the
// order added), each under an id by which it can be cancelled. An item may
// carry a lane number so that an executor can pick one lane's work alone.
// Not synchronised: the executor that owns it guards it.
class TimerQueue {
public:
    using Work = Executor::Work;
    using TimerId = Executor::TimerId;

    struct Due {
        std::int64_t at;
        Work work;
    };

    TimerId add(std::int64_t atNanos, Work work, int lane = 0);
    // Due first at `atNanos`, then every `periodNanos` (> 0) under the same id until cancelled.
    TimerId addRepeating(std::int64_t atNanos, std::int64_t periodNanos, Work work, int lane = 0);
    // False when the id already ran, was cancelled or is unknown.
    bool cancel(TimerId id);
    // Removes and returns the earliest item due at or before `limit`; with a
    // lane, the earliest of that lane's items due by then. A repeating item stays,
    // due one period later; with `skipMissed`, at its first time after `limit`.
    std::optional<Due> takeDue(std::int64_t limit, std::optional<int> lane = std::nullopt, bool skipMissed = false);
    // The time of the earliest item; absent when empty.
    std::optional<std::int64_t> nextTime() const;
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }

private:
    struct Key {
        std::int64_t at;
        std::uint64_t seq;
        bool operator<(const Key& o) const { return at < o.at || (at == o.at && seq < o.seq); }
    };
    struct Item {
        TimerId id;
        int lane;
        Work work;
        std::int64_t period = 0;  // 0: runs once
    };

    std::map<Key, Item> items_;
    std::map<TimerId, Key> index_;
    std::uint64_t nextSeq_ = 1;
    TimerId nextId_ = 1;
};

}  // namespace veltro
