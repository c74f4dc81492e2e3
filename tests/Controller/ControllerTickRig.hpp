#pragma once

// The controller fixture with its 20 Hz tick run by hand at the end of every
// 50 ms of virtual time (not where sleeps inside the steps would move it) and
// the device-list handling run by hand too, with devices whose rate behaviour
// a test chooses.
#include <chrono>
#include <cmath>
#include <functional>
#include <string>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Processing/ProcessingTick.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "ControllerTestFixture.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {

struct TickRig : ControllerFixture {
    // A two-channel device named after its UID, shaped by `shape`.
    AudioObjectID addShapedDevice(const std::string& uid, const std::function<void(SimulatedDeviceSpec&)>& shape) {
        SimulatedDeviceSpec spec;
        spec.uid = uid;
        spec.name = uid;
        shape(spec);
        return hardware.addDevice(spec);
    }

    DspAppState& makeController() { return makeController(environment()); }
    DspAppState& makeController(ControllerEnvironment env) {
        DspAppState& s = ControllerFixture::makeController(std::move(env));
        DspAppStateTestAccess::stopTick(s);
        s.deviceManager().onDevicesChanged = nullptr;
        return s;
    }

    DspAppState& withBuses(std::vector<OutputBusConfig> buses) {
        DspAppState& s = makeController();
        TestWrite::set(s.buses().outputBusConfigs, std::move(buses));
        return s;
    }

    // One tick after 50 ms of virtual time.
    void tick() {
        executor.advance(std::chrono::milliseconds(50));
        state->tick().updatePeakLevels();
    }
    void ticks(int count) {
        for (int i = 0; i < count; ++i) tick();
    }
    // Ticks until `done` holds; false after `limitSeconds`.
    bool tickUntil(const std::function<bool()>& done, double limitSeconds = 10.0) {
        for (int i = 0; i < static_cast<int>(limitSeconds * 20.0); ++i) {
            if (done()) return true;
            tick();
        }
        return done();
    }

    const OutputBusConfig& config(const std::string& name) const {
        for (const auto& c : state->buses().outputBusConfigs.get())
            if (c.name == name) return c;
        throw std::out_of_range(name);
    }
    Uuid id(const std::string& name) const { return config(name).id; }
    std::shared_ptr<OutputBus> output(const std::string& name) const { return state->router().bus(id(name)); }
    bool stalled(const std::string& name) const { return state->stalls().stalledBuses.get().count(id(name)) > 0; }
    std::string result(const std::string& name) const {
        const StallRecovery* found = recovery(name);
        return found ? found->result : "(none)";
    }
    std::string at(const std::string& name) const {
        const StallRecovery* found = recovery(name);
        return found ? found->atText() : "(none)";
    }
    const StallRecovery* recovery(const std::string& name) const {
        const auto& records = state->stalls().lastStallRecovery.get();
        const auto it = records.find(id(name));
        return it == records.end() ? nullptr : &it->second;
    }
    double uptime() const { return clock.uptimeSeconds(); }
};

}  // namespace veltro::testing
