/*
 * Picks the audio backend and builds it with its matching microphone input. The environment
 * variable is looked at first, then a probe for the PipeWire daemon; the resulting choice carries
 * a reason that ends up in the log. Connecting can still fail after a successful probe, in which
 * case an unforced choice falls back to simulated devices, while a forced one returns without
 * hardware.
 */
#include "Platform/Audio/AudioBackend.hpp"

#include <cstdlib>
#include <string>

#include "Platform/Core/Logger.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "Platform/Audio/Simulated/SimulatedHardwareDescription.hpp"
#ifndef VELTRO_HAVE_PIPEWIRE
// Defined as 0 when the build does not set it, because pipeWireBackendBuilt() uses the macro as a
// value, not only in #if.
#define VELTRO_HAVE_PIPEWIRE 0
#endif
#if VELTRO_HAVE_PIPEWIRE
#include "Platform/Audio/PipeWire/PipeWireAudioHardware.hpp"
#include "Platform/Audio/PipeWire/PipeWireAudioInput.hpp"
#endif

namespace veltro {

bool pipeWireBackendBuilt() { return VELTRO_HAVE_PIPEWIRE != 0; }

namespace {

#if VELTRO_HAVE_PIPEWIRE
bool pipeWireDaemonReachable() { return PipeWireAudioHardware::daemonReachable(); }

// The hardware and the microphone input on its connection; both null when no daemon answers.
void connectPipeWire(Executor& mainExecutor, Settings* settings, AudioBackend& backend) {
    PipeWireAudioHardware::Options options;
    options.settings = settings;
    options.crashRecordFile = PipeWireCrashRecord::defaultRuntimeFile();
    auto hardware = PipeWireAudioHardware::connect(mainExecutor, options);
    if (!hardware) return;
    // The input is built from the hardware object before ownership moves into the backend; on the
    // early return above, both stay null together.
    backend.input = std::make_unique<PipeWireAudioInput>(*hardware, mainExecutor);
    backend.hardware = std::move(hardware);
}
#else
// Built without PipeWire: its daemon never counts as reachable, and forcing it gives no hardware.
bool pipeWireDaemonReachable() { return false; }

void connectPipeWire(Executor&, Settings*, AudioBackend&) {}
#endif

}  // namespace

AudioBackendChoice chooseAudioBackend(const char* forced, const std::function<bool()>& daemonReachable) {
    std::string note;
    // An empty value counts as unset, just like null, and leaves no note.
    if (forced && *forced) {
        const std::string value = forced;
        // The comparison is exact: "PipeWire" with capitals is treated as an unknown value.
        if (value == "pipewire") {
            return {AudioBackendKind::PipeWire, true, std::string("PipeWire (forced by ") + kAudioBackendVariable + ")"};
        }
        if (value == "simulated") {
            return {AudioBackendKind::Simulated, true,
                    std::string("simulated devices (forced by ") + kAudioBackendVariable + ")"};
        }
        // Starts with a separator because it is appended to whichever reason the probe leads to.
        note = std::string("; ") + kAudioBackendVariable + "=" + value + " is not pipewire or simulated and was ignored";
    }
    // The probe runs only when nothing valid was forced; an empty function counts as no daemon.
    if (daemonReachable && daemonReachable()) return {AudioBackendKind::PipeWire, false, "PipeWire" + note};
    return {AudioBackendKind::Simulated, false, "simulated devices: no PipeWire daemon answers" + note};
}

AudioBackend makeAudioBackend(Executor& mainExecutor, Settings* settings, std::string_view simulatedMachine) {
    Logger logger("AudioBackend");
    AudioBackend backend;
    backend.choice = chooseAudioBackend(std::getenv(kAudioBackendVariable), pipeWireDaemonReachable);
    if (backend.choice.kind == AudioBackendKind::PipeWire) {
        connectPipeWire(mainExecutor, settings, backend);
        if (backend.hardware) {
            logger.notice("Audio backend: " + backend.choice.reason);
            return backend;
        }
        // A forced backend is not replaced by simulated devices: the caller gets null hardware and
        // input, with the cause in choice.reason.
        if (backend.choice.forced) {
            backend.choice.reason = pipeWireBackendBuilt() ? "PipeWire was forced but no daemon answers"
                                                   : "PipeWire was forced but this build has no PipeWire support";
            logger.error("Audio backend: " + backend.choice.reason);
            return backend;
        }
        // Replaces the whole choice, so kind and reason describe the devices built below and not
        // the failed attempt.
        backend.choice = {AudioBackendKind::Simulated, false, "simulated devices: the PipeWire daemon did not answer"};
    }
    auto simulated = std::make_unique<SimulatedAudioHardware>(mainExecutor, SimulatedAudioHardware::RealTime{});
    auto input = std::make_unique<SimulatedAudioInput>(*simulated);
    if (!simulatedMachine.empty()) {
        std::string error;
        const auto description = SimulatedHardwareDescription::parse(simulatedMachine, &error);
        // The checks run in order and stop at the first failure, so the input is described only
        // after the hardware accepted its part. A failure is logged and the backend is still
        // returned.
        if (!description || !description->applyTo(*simulated, &error) || !description->applyTo(*input, &error))
            logger.error("Simulated devices not built: " + error);
    }
    // The raw pointers are taken before the moves, which leave the local owners null; they stay
    // valid as long as the backend keeps the objects.
    backend.simulated = simulated.get();
    backend.hardware = std::move(simulated);
    backend.simulatedInput = input.get();
    backend.input = std::move(input);
    logger.notice("Audio backend: " + backend.choice.reason);
    return backend;
}

}  // namespace veltro
