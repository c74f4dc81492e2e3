/*
 * Takes an executor's time from its clock's monotonic nanoseconds.
 */
#include "Platform/Executor.hpp"

#include "Platform/Clock.hpp"

namespace veltro {

std::int64_t Executor::now() { return clock().monotonicNanos(); }

}  // namespace veltro
