#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

namespace veltro {

// Duration statistics (count, sum, minimum, maximum, latest; nanoseconds)
// that real-time threads record into and the main thread summarises,
// optionally restarting the window. record() and latest() are lock-free and
// allocation-free. A snapshot without reset reads the words one after
// another, so it may mix values from before and after a concurrent record.
class RTMetricWindow {
public:
    struct Summary {
        std::int64_t count = 0;
        double minimum = 0.0;  // seconds
        double mean = 0.0;
        double maximum = 0.0;
        static Summary empty() { return {}; }
        bool operator==(const Summary&) const = default;
    };

    RTMetricWindow() = default;
    RTMetricWindow(const RTMetricWindow&) = delete;
    RTMetricWindow& operator=(const RTMetricWindow&) = delete;

    // A duration in seconds. Values that are not finite, or whose nanosecond
    // count does not fit 64 bits, are ignored.
    void record(double seconds);
    // The last recorded duration in seconds; a reset does not clear it.
    double latest() const { return static_cast<double>(latestNanoseconds_.load()) / 1e9; }

    Summary snapshot(bool reset);

private:
    static constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    static constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

    alignas(64) std::atomic<std::int64_t> count_{0};
    std::atomic<std::int64_t> sumNanoseconds_{0};
    std::atomic<std::int64_t> minimumNanoseconds_{kMax};
    std::atomic<std::int64_t> maximumNanoseconds_{kMin};
    std::atomic<std::int64_t> latestNanoseconds_{0};
};

}  // namespace veltro
