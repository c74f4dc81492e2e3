#pragma once

// Pieces of a simulated machine shared by the router and controller test rigs:
// the process clock guard and helpers that add simulated devices.
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Async/Clock.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"

namespace veltro::testing {

// Installs a clock as Clock::shared() for its lifetime.
struct SharedClockGuard {
    explicit SharedClockGuard(Clock& clock) { Clock::setShared(&clock); }
    ~SharedClockGuard() { Clock::setShared(nullptr); }
    SharedClockGuard(const SharedClockGuard&) = delete;
    SharedClockGuard& operator=(const SharedClockGuard&) = delete;
};

struct DeviceOptions {
    double rate = 48000.0;
    double driftPpm = 0.0;
    std::vector<std::uint32_t> streams{2};
    std::uint32_t latencyFrames = 0;
    std::uint32_t bufferFrames = 512;
    std::uint32_t safetyOffsetFrames = 0;
};

// A device named after its UID.
inline AudioObjectID addSimulatedDevice(SimulatedAudioHardware& hardware, const std::string& uid,
                                        const DeviceOptions& o = {}) {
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

// "System Output", made the default output device, apart from the bus devices.
inline AudioObjectID addSystemOutput(SimulatedAudioHardware& hardware) {
    SimulatedDeviceSpec system;
    system.uid = "sim:system-output";
    system.name = "System Output";
    const AudioObjectID id = hardware.addDevice(system);
    hardware.setDefaultOutputDevice(id);
    return id;
}

}  // namespace veltro::testing
