#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace veltro {

// Delayed calls for the control server (read and send deadlines, lingering
// close, listener retries). The server uses steady timers on its own thread
// unless it is given another source; tests give one on virtual time.
class TimerSource {
public:
    using Id = std::uint64_t;

    virtual ~TimerSource() = default;
    // Calls `due` once `delay` has passed, unless cancelled first. `due` may run
    // on any thread; the server moves the work onto its own thread.
    virtual Id start(std::chrono::nanoseconds delay, std::function<void()> due) = 0;
    virtual void cancel(Id id) = 0;
};

}  // namespace veltro
