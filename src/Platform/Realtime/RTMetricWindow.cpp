/*
 * Collects durations as whole nanoseconds in separate atomic words, so threads record without a
 * lock. record() checks and converts the value, then updates each word on its own. snapshot()
 * loads the words, or swaps in their starting values, and converts back to seconds.
 */
#include "Platform/Realtime/RTMetricWindow.hpp"

#include <cmath>

namespace veltro {

void RTMetricWindow::record(double seconds) {
    if (!std::isfinite(seconds)) return;
    const double scaled = std::round(seconds * 1e9);  // halves away from zero
    // 2^63 is the first value that does not fit.
    if (!(scaled > -9.2233720368547758e18 && scaled < 9.2233720368547758e18)) return;
    // The cast is defined only within the range checked above; a product that overflowed to
    // infinity fails that check too.
    const auto ns = static_cast<std::int64_t>(scaled);

    latestNanoseconds_.exchange(ns);
    count_.fetch_add(1);
    sumNanoseconds_.fetch_add(ns);
    std::int64_t current = minimumNanoseconds_.load();
    // A failed exchange reloads current, so the loop ends once another thread has stored a value
    // at least as small.
    while (ns < current && !minimumNanoseconds_.compare_exchange_weak(current, ns)) {
    }
    current = maximumNanoseconds_.load();
    while (ns > current && !maximumNanoseconds_.compare_exchange_weak(current, ns)) {
    }
}

RTMetricWindow::Summary RTMetricWindow::snapshot(bool reset) {
    std::int64_t count, sum, minimum, maximum;
    if (reset) {
        count = count_.exchange(0);
        sum = sumNanoseconds_.exchange(0);
        minimum = minimumNanoseconds_.exchange(kMax);
        maximum = maximumNanoseconds_.exchange(kMin);
    } else {
        count = count_.load();
        sum = sumNanoseconds_.load();
        minimum = minimumNanoseconds_.load();
        maximum = maximumNanoseconds_.load();
    }
    // Avoids dividing by zero and keeps the kMax and kMin sentinels out of the result. Durations
    // of 1 ms and 3 ms give a mean of 4000000 / 2 / 1e9 = 0.002.
    if (count < 1) return Summary::empty();
    return Summary{count, static_cast<double>(minimum) / 1e9,
                   static_cast<double>(sum) / static_cast<double>(count) / 1e9, static_cast<double>(maximum) / 1e9};
}

}  // namespace veltro
