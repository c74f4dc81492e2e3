#pragma once

#include <optional>
#include <string>

#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"

namespace veltro {

class BusCommands;
class BusReadings;

namespace support {

// What a bus's row, strip or entry says while a mute the program set holds the bus: the note with
// its reason (and its solo's effect), and the name of its Unmute; none while the bus is not muted
// by the program. Every surface that shows a bus reads it here.
struct ProgramMuteLook {
    std::string note;
    std::string unmuteName;  // "Unmute Sub"
    bool operator==(const ProgramMuteLook&) const = default;
};
std::optional<ProgramMuteLook> programMuteLook(BusReadings& buses, const OutputBusConfig& bus);

// The Unmute of every surface: unmutes the bus while the program's mute holds it, nothing
// otherwise, so that a second press mutes nothing.
void unmuteProgramMute(BusReadings& buses, BusCommands& commands, const Uuid& id);

inline constexpr const char* kUnmuteTitle = "Unmute";
// What every Unmute of a program mute reads as, with its bus: "Unmute Sub".
std::string unmuteName(const std::string& busName);

}  // namespace support
}  // namespace veltro
