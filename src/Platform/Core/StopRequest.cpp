/*
 * Holds one process-wide flag; relaxed order is enough because no other data is handed over
 * through it.
 */
#include "Platform/Core/StopRequest.hpp"

#include <atomic>

namespace veltro::stoprequest {

namespace {

std::atomic<bool> gRequested{false};
// An atomic that used a lock could deadlock inside a signal handler.
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void request() { gRequested.store(true, std::memory_order_relaxed); }

bool requested() { return gRequested.load(std::memory_order_relaxed); }

void reset() { gRequested.store(false, std::memory_order_relaxed); }

}  // namespace veltro::stoprequest
