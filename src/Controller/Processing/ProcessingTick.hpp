#pragma once

#include <cstdint>
#include <functional>

#include "Platform/Async/Executor.hpp"
#include "Platform/Async/Observable.hpp"

namespace veltro {

struct ControllerContext;
class Meters;
class ProcessingControl;
class StallMonitor;

// The 20 Hz tick: stalls, diagnostics, the retry of failed buses, the meters
// and the console's read-outs; and the repeating timer that runs it. Main thread.
class ProcessingTick {
public:
    static constexpr double kTickIntervalSeconds = 0.05;

    ProcessingTick(ControllerContext& context, StallMonitor& stalls, ProcessingControl& processing, Meters& meters)
        : ctx_(context), stalls_(stalls), processing_(processing), meters_(meters) {}
    ~ProcessingTick();
    ProcessingTick(const ProcessingTick&) = delete;
    ProcessingTick& operator=(const ProcessingTick&) = delete;

    // Polls stalled outputs and the router's diagnostics, retries the device-list
    // handling while buses failed to start, and copies the meters.
    void updatePeakLevels();
    // The timer's step: the same, except that when nothing else ran on the main thread since the
    // last one (the executor's turns) and that one left the engine idle, only the router is polled,
    // and the documents read again only what it says may have moved.
    void scheduledTick();
    // Runs the step every 0.05 s on one repeating timer until the controller goes
    // or cancel(); the cadence holds whatever the step does. Replaces an earlier step.
    void schedule(std::function<void()> step);
    void cancel();

private:
    friend struct DspAppStateTestAccess;

    void update(bool followsLastTick);
    // Stopped, no outputs, no rate recovery and no device change waiting: the tick changes no
    // reading of the controller's own.
    bool engineIdle() const;

    ControllerContext& ctx_;
    StallMonitor& stalls_;
    ProcessingControl& processing_;
    Meters& meters_;
    Executor::TimerId levelTimer_ = 0;
    std::uint64_t turnsAfterLastTick_ = 0;
    bool endedIdle_ = false;  // as the last tick's steps left the engine
    Observable<double> lastRecoveryAttempt_{0.0};  // uptime seconds
};

}  // namespace veltro
