#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace veltro {

// Host time source. monotonicNanos() is the host tick used by every audio
// timestamp (1 tick = 1 ns); wallSeconds() is seconds since the Unix epoch.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t monotonicNanos() const = 0;
    virtual double wallSeconds() const = 0;
    // Blocks the calling (non-real-time) thread. Under virtual time this advances
    // the clock and lets simulated work due in the meantime run.
    virtual void sleepFor(std::chrono::nanoseconds duration) = 0;

    double uptimeSeconds() const { return static_cast<double>(monotonicNanos()) * 1e-9; }

    // The process-wide clock; the system clock unless a test installed another.
    static Clock& shared();
    static void setShared(Clock* clock);  // nullptr restores the system clock
};

// CLOCK_MONOTONIC / CLOCK_REALTIME.
class SystemClock final : public Clock {
public:
    std::int64_t monotonicNanos() const override;
    double wallSeconds() const override;
    void sleepFor(std::chrono::nanoseconds duration) override;
};

// Deterministic time for tests. sleepFor() advances the clock; an optional
// sleep hook lets a scheduler (the manual executor) run work due meanwhile.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::int64_t startNanos = 1'000'000'000, double wallStart = 1'800'000'000.0);

    std::int64_t monotonicNanos() const override { return now_.load(std::memory_order_acquire); }
    double wallSeconds() const override;
    void sleepFor(std::chrono::nanoseconds duration) override;

    void setNanos(std::int64_t nanos) { now_.store(nanos, std::memory_order_release); }
    void advance(std::chrono::nanoseconds duration) { now_.fetch_add(duration.count(), std::memory_order_acq_rel); }
    // Moves the wall time alone, as a clock change does; monotonic time stays.
    void stepWall(double seconds);
    // Replaces plain advancing inside sleepFor(); receives the wake-up time.
    void setSleepHook(std::function<void(std::int64_t wakeNanos)> hook) { sleepHook_ = std::move(hook); }

private:
    std::atomic<std::int64_t> now_;
    std::int64_t startNanos_;
    std::atomic<double> wallStart_;
    std::function<void(std::int64_t)> sleepHook_;
};

}  // namespace veltro
