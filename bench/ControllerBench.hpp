#pragma once
// What a benchmark needs around one controller on simulated devices: settings in memory, temporary
// folders, an empty preset library, fake volume keys, a quiet log and the control server on any
// free port.

#include <memory>

#include "Controller/DspAppState.hpp"
#include "Models/EQPresetLibrary.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Desktop/MediaKeys.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Files/Settings.hpp"
#include "Platform/Audio/Simulated/SimulatedSignal.hpp"

namespace veltro::bench {

struct ControllerSurroundings {
    ScopedMemoryLog log;
    InMemorySettings settings;
    TemporaryDirectory folder;
    EQPresetLibrary presets{folder.path()};  // none
    FakeMediaKeys mediaKeys;

    ControllerEnvironment environment(Executor& executor, Clock& clock, AudioHardware& hardware) {
        ControllerEnvironment env;
        env.executor = &executor;
        env.clock = &clock;
        env.settings = &settings;
        env.profileSettings = &settings;
        env.hardware = &hardware;
        env.mediaKeys = &mediaKeys;
        env.presets = &presets;
        env.profilesDirectory = folder.path() / "Profiles";
        env.autostartDirectory = folder.path() / "autostart";
        env.apiPort = 0;  // the real control server, on any free port
        return env;
    }
};

// A 1 kHz sine at half scale, the capture the benchmarks play through their buses.
inline std::shared_ptr<const SimulatedSignal> sine() {
    SimulatedSignalSpec spec;
    spec.kind = SimulatedSignalSpec::Kind::Sine;
    spec.amplitude = 0.5;
    spec.frequency = 1000.0;
    return SimulatedSignal::make(spec);
}

}  // namespace veltro::bench
