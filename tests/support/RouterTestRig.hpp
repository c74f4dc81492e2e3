#pragma once

// A simulated machine in virtual time for router and output-bus tests: a
// virtual clock shared as the process clock, the manual executor that runs the
// simulated devices, and helpers to add devices and run the 20 Hz poll.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Router/AudioRouter.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "support/SimulatedMachine.hpp"

namespace veltro::testing {

class RouterRig {
public:
    RouterRig() { systemOutput = addSystemOutput(hardware); }

    AudioObjectID addDevice(const std::string& uid, const DeviceOptions& o = {}) {
        return addSimulatedDevice(hardware, uid, o);
    }

    static OutputBusConfig bus(const std::string& name, AudioObjectID device) {
        OutputBusConfig config(name, name + "-device");
        config.deviceID = device;
        return config;
    }

    void setSine(double amplitude, double left, double right) {
        SimulatedSignalSpec s;
        s.kind = SimulatedSignalSpec::Kind::Sine;
        s.amplitude = amplitude;
        s.frequency = left;
        s.rightFrequency = right;
        hardware.setCaptureSignal(SimulatedSignal::make(s));
    }

    // Advances virtual time in 50 ms ticks, polling the router's diagnostics on each.
    void run(AudioRouter& router, double seconds) {
        const auto ticks = static_cast<int>(std::lround(seconds * 20.0));
        for (int i = 0; i < ticks; ++i) {
            executor.advance(std::chrono::milliseconds(50));
            router.pollDiagnostics();
        }
    }

    // Polls until the router published its latency target; false after `limit` seconds.
    bool runUntilPublished(AudioRouter& router, double limit = 5.0) {
        for (int i = 0; i < static_cast<int>(limit * 20.0); ++i) {
            if (router.acquisitionComplete()) return true;
            executor.advance(std::chrono::milliseconds(50));
            router.pollDiagnostics();
        }
        return router.acquisitionComplete();
    }

    VirtualClock clock;
    SharedClockGuard shared{clock};
    ManualExecutor executor{clock};
    SimulatedAudioHardware hardware{executor};
    AudioObjectID systemOutput = 0;
};

}  // namespace veltro::testing
