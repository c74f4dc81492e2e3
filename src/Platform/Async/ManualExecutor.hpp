#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Async/TimerQueue.hpp"

namespace veltro {

// Virtual-time executor for tests. Nothing runs until the test calls
// runPending(), advance() or advanceTo(); due work runs in time order (ties in
// the order it was scheduled) with the clock set to each item's time.
//
// Two lanes share the timeline: Main (posted work and timers) and Realtime
// (simulated device callbacks). A main-thread sleep on the virtual clock
// (Clock::sleepFor) advances time and runs only Realtime work due meanwhile,
// so device callbacks keep flowing while the main thread waits.
class ManualExecutor final : public Executor {
public:
    enum class Lane { Main, Realtime };

    explicit ManualExecutor(VirtualClock& clock);
    ~ManualExecutor() override;

    void post(Work work) override;
    TimerId postAfter(std::chrono::nanoseconds delay, Work work) override;
    TimerId postEvery(std::chrono::nanoseconds period, Work work) override;
    bool cancel(TimerId id) override;
    Clock& clock() override { return clock_; }
    // The thread that created it or last pumped it (the test thread).
    bool isMainThread() const override { return std::this_thread::get_id() == pumpThread_.load(); }
    // Every item run, and every call of the test's that runs them: the test's own code counts as a turn.
    std::uint64_t turns() const override { return turns_.load(); }
    VirtualClock& virtualClock() { return clock_; }

    // Schedules work at an absolute virtual time on a lane (the seam for simulated devices).
    TimerId scheduleAt(std::int64_t atNanos, Work work, Lane lane = Lane::Main);

    // Runs everything due now, including work that running work posts for now.
    void runPending();
    // Moves time forward, running everything due on the way.
    void advance(std::chrono::nanoseconds duration);
    void advanceTo(std::int64_t atNanos);
    // Number of items waiting (both lanes).
    std::size_t pendingCount() const;

private:
    bool runNext(std::int64_t limit, bool realtimeOnly);

    VirtualClock& clock_;
    std::atomic<std::thread::id> pumpThread_{std::this_thread::get_id()};
    mutable std::mutex mutex_;
    TimerQueue timers_;
    std::atomic<std::uint64_t> turns_{0};
};

}  // namespace veltro
