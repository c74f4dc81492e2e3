#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "Models/ChannelRouting.hpp"
#include "Views/Support/Core/Theme.hpp"

// The texts and tints of the mixer page's channel strips and master column.
namespace veltro::mixerpages {

// "%+.1f dB": 0 reads "+0.0 dB", with no special text for silence.
std::string levelText(double db);
// "MONO_SUM · CH 1/2": the routing's raw text upper-cased, then the 1-based channel pair.
std::string routingText(ChannelRouting routing, long long offset);
double outlineOpacity(bool soloed);
std::optional<ColorRole> muteTint(bool muted);
std::optional<ColorRole> soloTint(bool soloed);
std::optional<ColorRole> polarityTint(bool inverted);
// A toggle button's accessible value.
std::string onOff(bool on);

std::string stateWord(bool processing);
std::string muteTitle(bool masterMuted);
std::string busCountText(std::size_t count);
// The page's fixed texts.
struct ConsoleStripTexts {
    // Beside the master in the meter bridge while there is no bus: how to add the first one.
    const char* noBusesHint = "No buses yet: add one with \"Add output\" on the Hardware page, then press Start.";
};
inline constexpr ConsoleStripTexts kConsoleStripTexts{};

}  // namespace veltro::mixerpages
