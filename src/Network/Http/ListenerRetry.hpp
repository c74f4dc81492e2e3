#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>

namespace veltro {

// The listener's retry schedule: after the n-th consecutive failure (n from 1)
// the next attempt follows after 2^n seconds, never more than a minute, for as
// long as the program runs; becoming ready starts the schedule again. Every wait
// is multiplied by the time scale (0 < scale <= 1; anything else counts as 1).
class ListenerRetry {
public:
    static constexpr std::chrono::seconds kLongestDelay{60};

    explicit ListenerRetry(double timeScale = 1.0)
        : scale_(timeScale > 0.0 && timeScale <= 1.0 ? timeScale : 1.0) {}

    // Failures since the listener last became ready.
    long count() const { return count_; }
    void onReady() { count_ = 0; }
    // Counts a failure; the wait before the next attempt, at least a millisecond.
    std::chrono::milliseconds onFailure() {
        ++count_;
        // 2^6 s is past the longest delay already; the shift stays small however long this runs.
        const std::chrono::seconds full = std::min(std::chrono::seconds(1L << std::min(count_, 6L)), kLongestDelay);
        const double ms = std::round(static_cast<double>(std::chrono::milliseconds(full).count()) * scale_);
        return std::chrono::milliseconds(std::max(1L, static_cast<long>(ms)));
    }

private:
    double scale_;
    long count_ = 0;
};

}  // namespace veltro
