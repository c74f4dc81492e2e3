/*
 * Offers and performs the unmute of a bus only while it is muted and a program mute is recorded
 * for it.
 */
#include "Views/Support/Core/ProgramMuteLook.hpp"

#include "Models/ProgramMute.hpp"
#include "Network/Documents/BusReadings.hpp"
#include "Network/Routes/BusCommands.hpp"

namespace veltro::support {

std::optional<ProgramMuteLook> programMuteLook(BusReadings& buses, const OutputBusConfig& bus) {
    const ProgramMute* mute = bus.isMuted ? buses.programMute(bus.id) : nullptr;
    if (!mute) return std::nullopt;
    return ProgramMuteLook{mute->note(bus.isSoloed), unmuteName(bus.name)};
}

std::string unmuteName(const std::string& busName) { return std::string(kUnmuteTitle) + " " + busName; }

void unmuteProgramMute(BusReadings& buses, BusCommands& commands, const Uuid& id) {
    // Looked up again by id, so the decision rests on the bus's current state; the command is a
    // toggle and would mute an unmuted bus.
    const OutputBusConfig* bus = findOutputBus(buses.buses().get(), id);
    if (bus && bus->isMuted && buses.programMute(id)) commands.toggleBusMute(id);
}

}  // namespace veltro::support
