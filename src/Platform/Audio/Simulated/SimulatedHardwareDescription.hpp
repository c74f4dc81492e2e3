#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "Platform/Audio/Simulated/SimulatedDeviceSpec.hpp"
#include "Platform/Audio/Simulated/SimulatedSignal.hpp"

namespace veltro {

class SimulatedAudioHardware;

// An input device of a description, with the properties that fail to read.
struct SimulatedInputDescription {
    SimulatedInputDeviceSpec spec;
    std::vector<SimulatedInputFault> unreadable;
};

// A description of simulated devices and the capture signal, read from JSON:
// {"devices": [{"uid": "...", "name": "...", "rate": 48000, "driftPpm": 0, ...}],
//  "defaultOutput": "uid", "capture": {"kind": "sine", "frequency": 1000, ...},
//  "inputs": [{"uid": "...", "name": "...", "streams": [1], "rate": 48000, "transport": 0 or "ccwl",
//              "noiseRms": 0.001, "noiseSeed": 1, "unreadable": ["name", "rate", ...],
//              "room": [{"device": "output uid", "gain": 1, "delaySeconds": 0, "channels": [0],
//                        "impulseResponse": [1.0, ...]}]}]}
// A room path may give its response by parts instead of "impulseResponse":
// "reflections": [{"delaySeconds": 0.003, "gain": 0.3}] after the direct sound and
// "modes": [{"frequency": 45, "gainDb": 8, "q": 6}] as peaking filters over it all,
// made at the heard device's nominal rate.
// An input may have "seats": {"count": 3, "seed": 7}: the listening places its microphone
// moves between (seat 0 is the room as described; at the others each path's delay and
// level, its reflections and its modes' strength change, drawn from the seed).
// Unknown keys and wrong types are refused with a message naming the field.
struct SimulatedHardwareDescription {
    std::vector<SimulatedDeviceSpec> devices;
    std::optional<std::string> defaultOutputUID;
    std::optional<SimulatedSignalSpec> capture;
    std::vector<SimulatedInputDescription> inputs;

    static std::optional<SimulatedHardwareDescription> parse(std::string_view json, std::string* error);
    // Adds the devices, sets the default (the first device when none is named) and the signal.
    bool applyTo(SimulatedAudioHardware& hardware, std::string* error) const;
    // Adds the input devices with their read failures.
    bool applyTo(SimulatedAudioInput& input, std::string* error) const;
};

}  // namespace veltro
