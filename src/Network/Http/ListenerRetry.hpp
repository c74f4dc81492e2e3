#pragma once

#include <chrono>
#include <optional>

namespace veltro {

// The listener's retry schedule: after the n-th consecutive failure (n from 1)
// the next attempt follows after 2^n seconds, up to 8 retries; becoming ready
// starts the schedule again.
class ListenerRetry {
public:
    static constexpr long kMaxRetries = 8;

    // Failures since the listener last became ready.
    long count() const { return count_; }
    void onReady() { count_ = 0; }
    // Counts a failure; the delay before the next attempt, or nothing when giving up.
    std::optional<std::chrono::seconds> onFailure() {
        ++count_;
        if (count_ > kMaxRetries) return std::nullopt;
        return std::chrono::seconds(1L << count_);
    }

private:
    long count_ = 0;
};

}  // namespace veltro
