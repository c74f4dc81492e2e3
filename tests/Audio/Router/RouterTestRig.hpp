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
#include "Platform/Clock.hpp"
#include "Platform/ManualExecutor.hpp"
#include "Platform/Simulated/SimulatedAudioHardware.hpp"

namespace veltro::testing {

struct SharedClockGuard {
    explicit SharedClockGuard(Clock& clock) { Clock::setShared(&clock); }
    ~SharedClockGuard() { Clock::setShared(nullptr); }
};

struct DeviceOptions {
    double rate = 48000.0;
    double driftPpm = 0.0;
    std::vector<std::uint32_t> streams{2};
    std::uint32_t latencyFrames = 0;
    std::uint32_t bufferFrames = 512;
    std::uint32_t safetyOffsetFrames = 0;
};

class RouterRig {
public:
    RouterRig() {
        SimulatedDeviceSpec system;
        system.uid = "sim:system-output";
        system.name = "System Output";
        systemOutput = hardware.addDevice(system);
        hardware.setDefaultOutputDevice(systemOutput);
    }

    AudioObjectID addDevice(const std::string& uid, const DeviceOptions& o = {}) {
        SimulatedDeviceSpec spec;
        spec.uid = uid;
        spec.name = uid;
        spec.nominalRate = o.rate;
        spec.driftPpm = o.driftPpm;
        spec.outputStreams.clear();
        for (auto c : o.streams) spec.outputStreams.push_back(SimulatedStreamSpec{c, 0});
        spec.latencyFrames = o.latencyFrames;
        spec.bufferFrames = o.bufferFrames;
        spec.safetyOffsetFrames = o.safetyOffsetFrames;
        return hardware.addDevice(spec);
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
