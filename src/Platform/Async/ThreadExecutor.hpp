#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Async/TimerQueue.hpp"

namespace veltro {

// A plain event loop for the headless program: run() processes posted work and
// timers on the calling thread (which becomes the main thread) until stop().
class ThreadExecutor final : public Executor {
public:
    explicit ThreadExecutor(Clock& clock = Clock::shared());

    void post(Work work) override;
    TimerId postAfter(std::chrono::nanoseconds delay, Work work) override;
    // Periods missed while the loop was busy are skipped, not run in a burst.
    TimerId postEvery(std::chrono::nanoseconds period, Work work) override;
    bool cancel(TimerId id) override;
    Clock& clock() override { return clock_; }
    // The thread that last called run().
    bool isMainThread() const override { return std::this_thread::get_id() == loopThread_.load(); }

    void run();
    void stop();

private:
    Clock& clock_;
    std::mutex mutex_;
    std::condition_variable cv_;
    TimerQueue timers_;
    bool stopping_ = false;
    std::atomic<std::thread::id> loopThread_{};
};

}  // namespace veltro
