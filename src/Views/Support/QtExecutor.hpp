#pragma once

#include <QApplication>
#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "Platform/Async/Executor.hpp"

class QTimerEvent;

namespace veltro {

// The program's application object: it counts every event it delivers, and so the main executor's
// turns (every timer, posted piece of work, input and socket event goes through it).
class TurnCountingApplication final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        delivered_.fetch_add(1, std::memory_order_relaxed);
        return QApplication::notify(receiver, event);
    }
    std::uint64_t delivered() const { return delivered_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> delivered_{0};
};

// The main executor on the Qt event loop. post() and postAfter() may be called from any thread; the
// work runs on the thread that created the executor (the one running the event loop), in posting
// order per posting thread. Timers are armed on the main thread; a call from another thread posts
// the arming first. Its turns are the events a TurnCountingApplication delivered; under any other
// application object it does not count them.
class QtExecutor final : public QObject, public Executor {
public:
    explicit QtExecutor(Clock& clock, QObject* parent = nullptr);
    ~QtExecutor() override;

    void post(Work work) override;
    TimerId postAfter(std::chrono::nanoseconds delay, Work work) override;
    TimerId postEvery(std::chrono::nanoseconds period, Work work) override;
    bool cancel(TimerId id) override;
    Clock& clock() override { return clock_; }
    bool isMainThread() const override;
    std::uint64_t turns() const override { return application_ ? application_->delivered() : 0; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    using Deadline = std::chrono::steady_clock::time_point;
    void arm(TimerId id, Deadline due);
    void armRepeating(TimerId id, std::chrono::milliseconds period);
    void fire(TimerId id);
    void fireRepeating(TimerId id);

    Clock& clock_;
    const TurnCountingApplication* application_;
    std::thread::id mainThreadId_;  // the thread that created the executor
    std::atomic<TimerId> nextId_{1};
    std::mutex mutex_;
    std::map<TimerId, Work> pending_;  // guarded by mutex_
    // Shared so that a run goes on safely when the work cancels its own timer.
    std::map<TimerId, std::shared_ptr<Work>> repeating_;  // guarded by mutex_
    // The object's own Qt timers (no timer object per wait), both ways (main thread only).
    struct Armed {
        int qtTimer = 0;
        bool repeating = false;
    };
    std::map<TimerId, Armed> timers_;
    std::map<int, TimerId> byQtTimer_;
    void disarm(TimerId id);
};

}  // namespace veltro
