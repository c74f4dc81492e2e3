#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace veltro {

class Clock;

// The main queue: posted work and timers run one at a time on the main thread.
// post() and postAfter() may be called from any non-real-time thread.
class Executor {
public:
    using Work = std::function<void()>;
    using TimerId = std::uint64_t;  // 0 is never a valid id

    virtual ~Executor() = default;
    virtual void post(Work work) = 0;
    virtual TimerId postAfter(std::chrono::nanoseconds delay, Work work) = 0;
    // Runs `work` every `period` (the first time one period from now) under one id until cancelled,
    // at a steady cadence whatever the work takes.
    virtual TimerId postEvery(std::chrono::nanoseconds period, Work work) = 0;
    // Cancels a timer that has not run yet, or a repeating one; false when it already ran or is unknown.
    virtual bool cancel(TimerId id) = 0;
    virtual Clock& clock() = 0;
    // True on the thread that runs this executor's work (the main thread).
    virtual bool isMainThread() const = 0;
    // How many turns the main thread has taken: each piece of work, timer or event it ran, and each
    // time code outside them drove it. A main-thread step that finds it one past what it read at
    // the end of its last run knows that nothing else ran in between. 0 from an executor that does
    // not count, which never shows that.
    virtual std::uint64_t turns() const { return 0; }
    std::int64_t now();
};

}  // namespace veltro
