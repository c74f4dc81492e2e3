#include "Views/MixerPages/Common/Core/ConsoleResponsePlan.hpp"

#include <utility>

#include "Models/EQBand.hpp"

namespace veltro::mixerpages {

std::string responseBandText(const OutputBusConfig& bus, bool crossoverOnly) {
    if (!crossoverOnly) return bus.combinedPEQJSON(false);
    return bus.crossover ? bus.crossover->toPEQJSON() : std::string("[]");
}

namespace {

// The bands drawn for a bus: the crossover's, or the combined bands; where the user's text reads
// only leniently, what the views show of it alone, as the combined text is then that text.
EQBands drawnBands(const OutputBusConfig& bus, bool crossoverOnly) {
    if (crossoverOnly) return bus.crossover ? bus.crossover->stages() : EQBands{};
    if (auto combined = bus.combinedBands(false)) return std::move(*combined);
    return bus.userBands ? bus.userBands->shownBands() : EQBands{};
}

}  // namespace

std::vector<EQOutline> responseOutlines(const std::vector<OutputBusConfig>& buses, bool crossoverOnly, double width,
                                double height, double sampleRate, const EQResponseFunction& response) {
    std::vector<EQOutline> out;
    out.reserve(buses.size());
    for (const auto& bus : buses) {
        const EQBands bands = drawnBands(bus, crossoverOnly);
        out.push_back(EQResponseCurve(bands, width, height, sampleRate, response).outline());
    }
    return out;
}

}  // namespace veltro::mixerpages
