/*
 * Turns the list of output buses into frequency response outlines for a plot area of a given size.
 * drawnBands picks a bus's bands, from its crossover alone or from its combined EQ, and
 * responseOutlines runs them through EQResponseCurve.
 */
#include "Views/MixerPages/Core/ConsoleResponsePlan.hpp"

#include "Models/EQBandUI.hpp"

namespace veltro::mixerpages {

std::string responseBandText(const OutputBusConfig& bus, bool crossoverOnly) {
    if (!crossoverOnly) return bus.combinedPEQJSON(false);
    return bus.crossover ? bus.crossover->toPEQJSON() : std::string("[]");
}

namespace {

// The bands drawn for a bus, as bandText reads; typed where the bus holds them typed.
std::vector<EQBandUI> drawnBands(const OutputBusConfig& bus, bool crossoverOnly) {
    if (crossoverOnly) return bus.crossover ? EQBandUI::fromBands(bus.crossover->stages()) : std::vector<EQBandUI>{};
    // Without typed combined bands the JSON text is parsed instead, so such a bus is still drawn.
    if (const auto combined = bus.combinedBands(false)) return EQBandUI::fromBands(*combined);
    return EQBandUI::fromJSON(responseBandText(bus, false));
}

}  // namespace

std::vector<EQOutline> responseOutlines(const std::vector<OutputBusConfig>& buses, bool crossoverOnly, double width,
                                double height, double sampleRate, const EQResponseFunction& response) {
    std::vector<EQOutline> out;
    out.reserve(buses.size());
    // A bus without bands gets an outline too, so outline i belongs to bus i.
    for (const auto& bus : buses) {
        const std::vector<EQBandUI> bands = drawnBands(bus, crossoverOnly);
        out.push_back(EQResponseCurve(bands, width, height, sampleRate, response).outline());
    }
    return out;
}

}  // namespace veltro::mixerpages
