/*
 * Pure functions from a bus's or the master's values to the words and colours shown for them; a
 * tint of `nullopt` means the switch is off and takes no colour.
 */
#include "Views/MixerPages/Mixer/Core/ConsoleStripTexts.hpp"

#include "Views/Support/Core/QuantityText.hpp"

namespace veltro::mixerpages {

std::string levelText(double db) { return support::gainText(db); }

std::string routingText(ChannelRouting routing, long long offset) {
    std::string text(rawValue(routing));
    // Only a to z change, without the locale; underscores and digits stay as they are.
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // The offset counts from 0 and the label from 1: offset 2 reads "CH 3/4".
    return text + " \u00b7 CH " + std::to_string(offset + 1) + "/" + std::to_string(offset + 2);
}

double outlineOpacity(bool soloed) { return soloed ? 0.8 : 0.25; }

std::optional<ColorRole> muteTint(bool muted) { return muted ? std::optional(ColorRole::Red) : std::nullopt; }
std::optional<ColorRole> soloTint(bool soloed) { return soloed ? std::optional(ColorRole::Yellow) : std::nullopt; }
std::optional<ColorRole> polarityTint(bool inverted) {
    return inverted ? std::optional(ColorRole::Orange) : std::nullopt;
}
std::string onOff(bool on) { return on ? "On" : "Off"; }

std::string stateWord(bool processing) { return processing ? "PROCESSING" : "STOPPED"; }
std::string muteTitle(bool masterMuted) { return masterMuted ? "UNMUTE" : "MUTE"; }
std::string busCountText(std::size_t count) { return std::to_string(count) + " OUTPUT BUSES"; }

}  // namespace veltro::mixerpages
