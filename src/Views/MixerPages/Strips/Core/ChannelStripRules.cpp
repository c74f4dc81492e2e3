/*
 * Works out what a strip displays from the values passed in; nothing here keeps state or calls the
 * controller.
 */
#include "Views/MixerPages/Strips/Core/ChannelStripRules.hpp"

#include "Views/Support/Core/NumberFormat.hpp"
#include "Views/Support/Core/ViewTexts.hpp"
#include "Views/Support/Core/QuantityText.hpp"

namespace veltro::mixerpages {

// Push order is display order: a bus with a delay and inverted polarity gives the delay badge,
// then the polarity badge.
std::vector<Badge> badges(const OutputBusConfig& bus) {
    std::vector<Badge> out;
    if (bus.hasCrossover()) out.push_back(kCrossoverBadge);
    if (bus.hasPEQ()) out.push_back(kEQBadge);
    if (bus.hasDelay()) out.push_back(kDelayBadge);
    if (bus.polarityInverted) out.push_back(kPolarityBadge);
    if (bus.hasOutputCap()) out.push_back(kClipBadge);
    return out;
}

bool isSoloActive(const std::vector<OutputBusConfig>& liveBuses) {
    for (const auto& bus : liveBuses)
        if (bus.isSoloed) return true;
    return false;
}

// Mute wins over solo: a bus both muted and soloed is silenced. An unmuted one is silenced only
// while some solo is active and its own copy is not soloed.
bool isSilenced(const OutputBusConfig& copy, bool soloActive) { return copy.isMuted || (soloActive && !copy.isSoloed); }

std::string limiterText(float thresholdDb) { return NumberFormat("Lim %.1f")(thresholdDb); }

std::string clipText(float capDb) { return "Clip: " + support::fullScaleText(static_cast<double>(capDb), 0); }

}  // namespace veltro::mixerpages

namespace veltro::mixerpages {

MasterReadout masterReadout(float volumeDb, bool muted) {
    if (muted) return {kMasterMuted, true};
    return {support::level(volumeDb), false};
}

}  // namespace veltro::mixerpages
