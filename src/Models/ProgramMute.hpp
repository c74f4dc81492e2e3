#pragma once

#include <string>
#include <utility>

#include "Models/Uuid.hpp"

namespace veltro {

// A bus mute the program set by itself, not the user: a measurement's test signal that stopped
// before its end mutes the bus it played on. Held beside what the user set (never stored) until
// the user unmutes the bus; one value, published by the bus editor, that every surface says with
// its reason.
struct ProgramMute {
    // What stopped the signal.
    enum class Cause { cancelled, panic, masterMuted, processingStopped, outputLost, failed };

    ProgramMute() = default;
    ProgramMute(const Uuid& mutedBus, Cause why, std::string failure = std::string())
        : bus(mutedBus), cause(why), detail(std::move(failure)) {}

    Uuid bus;
    Cause cause = Cause::failed;
    // The measurement's own sentence, for `failed`.
    std::string detail;

    // Why, as the rest of a sentence: "Panic was pressed while it played a test signal".
    std::string reason() const;
    // What the bus's own row says: "Muted by the measurement: <reason>." and, while the bus is
    // soloed, that its solo keeps the other buses silent, so nothing plays until it is unmuted.
    std::string note(bool soloed) const;
    // The same, naming the bus: "“Sub” was muted by the measurement: <reason>." …
    std::string noteFor(const std::string& busName, bool soloed) const;
    // What a measurement's failure adds for the bus it muted: "The measurement muted “Sub”; it
    // stays muted until you unmute it." and the solo's line.
    static std::string heldSentence(const std::string& busName, bool soloed);
    // Why a new measurement of the bus it holds cannot play: "“Sub” is held muted by the
    // measurement: <reason>. Unmute it to measure it."
    std::string refusalFor(const std::string& busName) const;
    // How that refusal begins, whatever the cause: "“Sub” is held muted by the measurement".
    static std::string heldPrefix(const std::string& busName);
    // The cause as the control API writes it: "cancelled", "panic", "masterMuted",
    // "processingStopped", "outputLost", "failed".
    static const char* causeText(Cause cause);

    bool operator==(const ProgramMute&) const = default;
};

}  // namespace veltro
