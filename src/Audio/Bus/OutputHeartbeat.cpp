/*
 * Shares one atomic timestamp between the marking and the asking thread, with 0 standing for no
 * mark.
 */
#include "Audio/Bus/OutputHeartbeat.hpp"

#include "Platform/Async/Clock.hpp"

namespace veltro {

namespace {
std::uint64_t uptimeNanos() { return static_cast<std::uint64_t>(Clock::shared().monotonicNanos()); }
}  // namespace

void OutputHeartbeat::mark(std::uint64_t now) {
    std::int64_t seen = ticks_.load();
    // A single attempt: if another write lands in between, this mark is dropped and that write
    // stands.
    ticks_.compare_exchange_strong(seen, static_cast<std::int64_t>(now));
}

void OutputHeartbeat::mark() { mark(uptimeNanos()); }

void OutputHeartbeat::reset() {
    std::int64_t seen = ticks_.load();
    ticks_.compare_exchange_strong(seen, 0);
}

bool OutputHeartbeat::isRendering(std::uint64_t now) const {
    const std::int64_t t = ticks_.load();
    if (t < 1) return false;
    const auto last = static_cast<std::uint64_t>(t);
    // The window's end is exclusive: an age of exactly 0.5 s is no longer rendering.
    return now >= last && now - last < kRenderingWindowNanos;
}

bool OutputHeartbeat::isRendering() const { return isRendering(uptimeNanos()); }

}  // namespace veltro
