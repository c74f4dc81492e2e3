/*
 * Picks between PipeWire and simulated devices and builds the chosen one, keeping a readable
 * reason that ends up in the log. The choice is a separate step that takes the forced value and
 * the daemon probe as arguments; construction can still overturn it, because connecting may fail
 * after the probe succeeded.
 */
#include "Platform/AudioBackend.hpp"

#include <cstdlib>
#include <string>

#include "Platform/Logger.hpp"
#include "Platform/PipeWire/PipeWireAudioHardware.hpp"
#include "Platform/Simulated/SimulatedAudioHardware.hpp"

namespace veltro {

AudioBackendChoice chooseAudioBackend(const char* forced, const std::function<bool()>& daemonReachable) {
    std::string note;
    // An empty value counts as unset. An unknown one such as "alsa" only adds a note to the
    // reason, and the probe decides.
    if (forced && *forced) {
        const std::string value = forced;
        if (value == "pipewire") {
            return {AudioBackendKind::PipeWire, true, std::string("PipeWire (forced by ") + kAudioBackendVariable + ")"};
        }
        if (value == "simulated") {
            return {AudioBackendKind::Simulated, true,
                    std::string("simulated devices (forced by ") + kAudioBackendVariable + ")"};
        }
        note = std::string("; ") + kAudioBackendVariable + "=" + value + " is not pipewire or simulated and was ignored";
    }
    // The probe runs only when nothing valid was forced; an empty function counts as no daemon.
    if (daemonReachable && daemonReachable()) return {AudioBackendKind::PipeWire, false, "PipeWire" + note};
    return {AudioBackendKind::Simulated, false, "simulated devices: no PipeWire daemon answers" + note};
}

AudioBackend makeAudioBackend(Executor& mainExecutor, Settings* settings, std::string_view simulatedMachine) {
    Logger logger("AudioBackend");
    AudioBackend backend;
    backend.choice = chooseAudioBackend(std::getenv(kAudioBackendVariable), [] {
        return PipeWireAudioHardware::daemonReachable();
    });
    if (backend.choice.kind == AudioBackendKind::PipeWire) {
        PipeWireAudioHardware::Options options;
        options.settings = settings;
        backend.hardware = PipeWireAudioHardware::connect(mainExecutor, options);
        if (backend.hardware) {
            logger.notice("Audio backend: " + backend.choice.reason);
            return backend;
        }
        // A forced PipeWire does not fall back: the result carries null hardware, which the caller
        // must check.
        if (backend.choice.forced) {
            backend.choice.reason = "PipeWire was forced but no daemon answers";
            logger.error("Audio backend: " + backend.choice.reason);
            return backend;
        }
        backend.choice = {AudioBackendKind::Simulated, false, "simulated devices: the PipeWire daemon did not answer"};
    }
    auto simulated = std::make_unique<SimulatedAudioHardware>(mainExecutor, SimulatedAudioHardware::RealTime{});
    if (!simulatedMachine.empty()) {
        std::string error;
        const auto description = SimulatedHardwareDescription::parse(simulatedMachine, &error);
        // A bad description is logged but not fatal; the simulated hardware is still returned. The
        // short circuit keeps applyTo() from running on an absent description.
        if (!description || !description->applyTo(*simulated, &error))
            logger.error("Simulated devices not built: " + error);
    }
    // Taken before the move, which leaves the local pointer null. It does not own the object, so
    // it is valid only as long as backend.hardware keeps it.
    backend.simulated = simulated.get();
    backend.hardware = std::move(simulated);
    logger.notice("Audio backend: " + backend.choice.reason);
    return backend;
}

}  // namespace veltro
