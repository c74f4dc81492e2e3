#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "Platform/Async/Connection.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Async/Observable.hpp"

namespace veltro {

struct ControllerContext;
class Meters;
class ProcessingControl;
class StallMonitor;

// The 20 Hz tick: stalls, diagnostics, the retry of failed buses, the meters
// and the console's read-outs; and the repeating timer that runs it while something it drives
// moves. Main thread.
class ProcessingTick {
public:
    static constexpr double kTickIntervalSeconds = 0.05;

    // Why the tick runs. With none holding it sleeps: nothing it copies or polls can move until
    // processing starts or stops, which wakes it.
    enum class Reason {
        processing,           // the meters, the stall poll and the retry of failed buses
        rateRecovery,         // a stalled device's rate is being moved and put back, also after a stop
        deviceChangeWaiting,  // a device-list change that arrived during a rate recovery
        engineSettling,       // the router still has outputs or moved at its last poll (a stop's last readings)
        simulatedMeters,      // the operator preview's review mode: its meters move by the clock
    };
    static constexpr std::array kReasons{Reason::processing, Reason::rateRecovery, Reason::deviceChangeWaiting,
                                         Reason::engineSettling, Reason::simulatedMeters};
    // The reasons that hold now, in the order above.
    std::vector<Reason> reasons() const;
    bool holds(Reason reason) const;
    // The timer is scheduled.
    bool running() const { return levelTimer_ != 0; }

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
    // The review mode's meters run so: always.
    void schedule(std::function<void()> step);
    // Runs scheduledTick() every 0.05 s from now while a reason holds; when none does after a tick,
    // the timer stops (and the control server refreshes its documents on each read) until
    // processing starts or stops, or wake().
    void run();
    // Schedules the tick again when it sleeps.
    void wake();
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
    // Stops the timer when no reason holds.
    void sleepWhenStill();
    void scheduleTimer(std::function<void()> step);

    Executor::TimerId levelTimer_ = 0;
    bool runs_ = false;       // run(): the tick sleeps and wakes
    bool always_ = false;     // schedule(): the review mode's meters
    bool lastPollMoved_ = true;  // the router's last poll read something new
    Connection wakeOnProcessing_;
    std::uint64_t turnsAfterLastTick_ = 0;
    bool endedIdle_ = false;  // as the last tick's steps left the engine
    Observable<double> lastRecoveryAttempt_{0.0};  // uptime seconds
};

}  // namespace veltro
