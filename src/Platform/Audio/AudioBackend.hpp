#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Audio/AudioHardware.hpp"
#include "Platform/Audio/AudioInput.hpp"

namespace veltro {

class Executor;
class Settings;
class SimulatedAudioHardware;
class SimulatedAudioInput;

enum class AudioBackendKind { PipeWire, Simulated };

struct AudioBackendChoice {
    AudioBackendKind kind = AudioBackendKind::Simulated;
    bool forced = false;  // by the environment variable
    std::string reason;   // one line for the log and the user
};

// The environment variable that forces a backend: "pipewire" or "simulated".
inline constexpr const char* kAudioBackendVariable = "VELTRO_AUDIO_BACKEND";

// False when this program was built without the PipeWire backend: then no
// daemon counts as reachable and forcing PipeWire gives no hardware.
bool pipeWireBackendBuilt();

// PipeWire when a daemon answers, else the simulated devices; `forced` (the
// variable's value, may be null) overrides. An unknown value is ignored with a note.
AudioBackendChoice chooseAudioBackend(const char* forced, const std::function<bool()>& daemonReachable);

struct AudioBackend {
    // Null only when PipeWire was forced and no daemon answers.
    std::unique_ptr<AudioHardware> hardware;
    AudioBackendChoice choice;
    // The same object as `hardware` when the devices are simulated (for its controls).
    SimulatedAudioHardware* simulated = nullptr;
    // The microphone input that fits `hardware` (on its connection, or its
    // simulated room); null with it. Declared after it: destroyed first.
    std::unique_ptr<AudioInput> input;
    SimulatedAudioInput* simulatedInput = nullptr;  // `input` when simulated
};

// Chooses by the environment and builds the backend. Simulated devices are
// described by `simulatedMachine` (SimulatedHardwareDescription JSON; empty = none)
// and run in real time on the main executor's clock. `settings` and a file in
// $XDG_RUNTIME_DIR keep what the PipeWire backend must find again after a crash
// (`settings` may be null).
AudioBackend makeAudioBackend(Executor& mainExecutor, Settings* settings, std::string_view simulatedMachine);

}  // namespace veltro
