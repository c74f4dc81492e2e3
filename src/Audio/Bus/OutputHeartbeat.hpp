#pragma once

#include <atomic>
#include <cstdint>

namespace veltro {

// Render liveness of one output bus: the device callback marks it once per
// block; the main thread asks whether the last mark is younger than 0.5 s.
// Times are host uptime in nanoseconds (the platform Clock).
class OutputHeartbeat {
public:
    static constexpr std::uint64_t kRenderingWindowNanos = 500'000'000;

    OutputHeartbeat() = default;
    OutputHeartbeat(const OutputHeartbeat&) = delete;
    OutputHeartbeat& operator=(const OutputHeartbeat&) = delete;

    // Device I/O thread. now < 2^63.
    void mark(std::uint64_t now);
    void mark();
    // Main thread.
    void reset();
    bool isRendering(std::uint64_t now) const;
    bool isRendering() const;

private:
    alignas(64) std::atomic<std::int64_t> ticks_{0};
};

}  // namespace veltro
