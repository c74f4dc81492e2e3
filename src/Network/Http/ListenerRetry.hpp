#pragma once

#include <algorithm>
#include <chrono>

namespace veltro {

// The listener's retry schedule: after the n-th consecutive failure (n from 1)
// the next attempt follows after 2^n seconds, never more than a minute, for as
// long as the program runs; becoming ready starts the schedule again.
class ListenerRetry {
public:
    static constexpr std::chrono::seconds kLongestDelay{60};

    // Failures since the listener last became ready.
    long count() const { return count_; }
    void onReady() { count_ = 0; }
    // Counts a failure; the delay before the next attempt.
    std::chrono::seconds onFailure() {
        ++count_;
        // 2^6 s is past the longest delay already; the shift stays small however long this runs.
        return std::min(std::chrono::seconds(1L << std::min(count_, 6L)), kLongestDelay);
    }

private:
    long count_ = 0;
};

}  // namespace veltro
