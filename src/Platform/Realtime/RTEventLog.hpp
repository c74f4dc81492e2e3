#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace veltro {

// A 32-slot log of timing events. Appends never wait and may come from any
// thread; each claims its own slot through an atomic increment and guards it
// with a per-slot sequence (odd while being written). A snapshot retries a
// slot that changes under it at most three times and then leaves it out, so
// readers never block writers.
class RTEventLog {
public:
    static constexpr std::int64_t capacity = 32;

    struct Event {
        double time = 0.0;
        std::int64_t kind = 0;
        double shortfallUs = 0.0;
        double captureDuration = 0.0;
        double writeLag = 0.0;
        double outputTimestampDelta = 0.0;
        std::int64_t reasonCode = 0;
        double reasonValue = 0.0;
        bool operator==(const Event&) const = default;
    };

    RTEventLog() = default;
    RTEventLog(const RTEventLog&) = delete;
    RTEventLog& operator=(const RTEventLog&) = delete;

    void append(double time, std::int32_t kind, double shortfallUs, double captureDuration, double writeLag,
                double outputTimestampDelta, std::int32_t reasonCode, double reasonValue);

    // Oldest first, at most 32 (allocates: not for real-time threads).
    std::vector<Event> snapshot() const;

    // Count of events ever appended.
    std::int64_t appendedCount() const { return writeIndex_.load(); }

private:
    struct alignas(64) Slot {
        std::atomic<std::int64_t> sequence{0};
        std::atomic<double> time{0.0};
        std::atomic<std::int32_t> kind{0};
        std::atomic<std::int32_t> reasonCode{0};
        std::atomic<double> shortfallUs{0.0};
        std::atomic<double> captureDuration{0.0};
        std::atomic<double> writeLag{0.0};
        std::atomic<double> outputTimestampDelta{0.0};
        std::atomic<double> reasonValue{0.0};
    };

    Slot slots_[capacity];
    std::atomic<std::int64_t> writeIndex_{0};
};

}  // namespace veltro
