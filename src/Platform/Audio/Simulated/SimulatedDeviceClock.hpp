#pragma once

#include <atomic>
#include <cstdint>

#include "Platform/Audio/Simulated/SimulatedOutputObserver.hpp"

namespace veltro {

class Clock;
class ManualExecutor;
class SimulatedSignal;
struct SimulatedDevice;
class SimulatedOutputObserver;

// Drives the I/O cycles of simulated devices, each at its own drifted period.
// Virtual timing (a ManualExecutor): every cycle is scheduled on the executor's
// real-time lane, so cycles run in time order on the test thread as virtual
// time advances. Real-time timing: one thread per running device, paced by
// CLOCK_MONOTONIC. A cycle allocates nothing and takes no lock.
class SimulatedDeviceClock {
public:
    // `manual` null = real-time timing; `captureSignal` is what capture devices hear;
    // `observers` see every block an output device plays.
    SimulatedDeviceClock(ManualExecutor* manual, Clock& clock, const std::atomic<const SimulatedSignal*>& captureSignal,
                         const SimulatedOutputObservers& observers)
        : manual_(manual), clock_(clock), captureSignal_(captureSignal), observers_(observers) {}

    void start(SimulatedDevice& d);
    // When it returns, no cycle of the device runs or will run.
    void stop(SimulatedDevice& d);
    // Returns once the device is not inside a cycle (real-time timing).
    void waitOutsideCycle(SimulatedDevice& d);

private:
    void scheduleVirtual(SimulatedDevice& d, std::int64_t at);
    void threadLoop(SimulatedDevice& d);
    // One I/O cycle at the device's ideal time `now`; returns the time of the next one.
    std::int64_t runCycle(SimulatedDevice& d, std::int64_t now);

    ManualExecutor* manual_;
    Clock& clock_;
    const std::atomic<const SimulatedSignal*>& captureSignal_;
    const SimulatedOutputObservers& observers_;
};

}  // namespace veltro
