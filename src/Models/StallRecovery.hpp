#pragma once

#include <chrono>
#include <string>

namespace veltro {

// The last stall-recovery outcome of one bus: when it was written and what happened.
struct StallRecovery {
    std::chrono::sys_seconds at{};  // UTC
    std::string result;

    // `at` as 2024-05-01T12:00:00Z, the form the status document and the timing page show.
    std::string atText() const;

    bool operator==(const StallRecovery&) const = default;
};

}  // namespace veltro
