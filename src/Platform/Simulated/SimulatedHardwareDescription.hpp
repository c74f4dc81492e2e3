#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Simulated/SimulatedDeviceSpec.hpp"
#include "Platform/Simulated/SimulatedSignal.hpp"

namespace veltro {

class SimulatedAudioHardware;

// A description of simulated devices and the capture signal, read from JSON:
// {"devices": [{"uid": "...", "name": "...", "rate": 48000, "driftPpm": 0, ...}],
//  "defaultOutput": "uid", "capture": {"kind": "sine", "frequency": 1000, ...}}
// Unknown keys and wrong types are refused with a message naming the field.
struct SimulatedHardwareDescription {
    std::vector<SimulatedDeviceSpec> devices;
    std::optional<std::string> defaultOutputUID;
    std::optional<SimulatedSignalSpec> capture;

    static std::optional<SimulatedHardwareDescription> parse(std::string_view json, std::string* error);
    // Adds the devices, sets the default (the first device when none is named) and the signal.
    bool applyTo(SimulatedAudioHardware& hardware, std::string* error) const;
};

}  // namespace veltro
