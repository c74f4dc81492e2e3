/*
 * Reads the current time from the executor's own clock, virtual or real.
 */
#include "Platform/Async/Executor.hpp"

#include "Platform/Async/Clock.hpp"

namespace veltro {

std::int64_t Executor::now() { return clock().monotonicNanos(); }

}  // namespace veltro
