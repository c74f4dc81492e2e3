/*
 * Supplies real time from the system's clocks and virtual time that moves only when told to.
 * Callers reach whichever clock is installed through one atomic pointer, which falls back to the
 * system clock while it is null. The pointer does not own its clock, so an installed one must stay
 * alive until it is replaced.
 */
#include "Platform/Async/Clock.hpp"

#include <time.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Platform/Core/Logger.hpp"

namespace veltro {

namespace {
SystemClock gSystemClock;
std::atomic<Clock*> gShared{nullptr};
}  // namespace

Clock& Clock::shared() {
    Clock* c = gShared.load(std::memory_order_acquire);
    return c ? *c : gSystemClock;
}

void Clock::setShared(Clock* clock) { gShared.store(clock, std::memory_order_release); }

std::int64_t SystemClock::monotonicNanos() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double SystemClock::wallSeconds() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void SystemClock::sleepFor(std::chrono::nanoseconds duration) {
    if (duration.count() <= 0) return;
    // nanosleep takes nanoseconds below one second, so 1,500,000,000 ns becomes 1 s and
    // 500,000,000 ns.
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(duration.count() / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(duration.count() % 1'000'000'000);
    while (nanosleep(&ts, &ts) != 0) {
        if (errno == EINTR) continue;  // the rest of the time is in ts
        Logger("Clock").error(std::string("Sleep failed: ") + std::strerror(errno));
        return;
    }
}

VirtualClock::VirtualClock(std::int64_t startNanos, double wallStart)
    : now_(startNanos), startNanos_(startNanos), wallStart_(wallStart) {}

double VirtualClock::wallSeconds() const {
    // Wall time follows monotonic time: started at 1 s, a clock now at 3.5 s reads wallStart_ plus
    // 2.5.
    return wallStart_.load(std::memory_order_acquire) + static_cast<double>(monotonicNanos() - startNanos_) * 1e-9;
}

void VirtualClock::stepWall(double seconds) {
    double wall = wallStart_.load(std::memory_order_relaxed);
    // A failed exchange reloads wall, so the sum is redone on the newest value and no concurrent
    // step is lost.
    while (!wallStart_.compare_exchange_weak(wall, wall + seconds, std::memory_order_acq_rel)) {
    }
}

void VirtualClock::sleepFor(std::chrono::nanoseconds duration) {
    // Zero passes, so the hook still runs for work due now.
    if (duration.count() < 0) return;
    const std::int64_t wake = monotonicNanos() + duration.count();
    if (sleepHook_) {
        sleepHook_(wake);
    }
    // The hook may already have reached or passed the wake-up time; the clock must not go back.
    if (monotonicNanos() < wake) setNanos(wake);
}

}  // namespace veltro
