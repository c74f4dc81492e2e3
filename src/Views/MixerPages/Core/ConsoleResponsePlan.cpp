#include "Views/MixerPages/Core/ConsoleResponsePlan.hpp"

#include "Models/EQBandUI.hpp"

namespace veltro::consoleresponse {

std::string bandText(const OutputBusConfig& bus, bool crossoverOnly) {
    if (!crossoverOnly) return bus.combinedPEQJSON(false);
    return bus.crossover ? bus.crossover->toPEQJSON() : std::string("[]");
}

std::vector<EQOutline> outlines(const std::vector<OutputBusConfig>& buses, bool crossoverOnly, double width,
                                double height, double sampleRate, const EQResponseFunction& response) {
    std::vector<EQOutline> out;
    out.reserve(buses.size());
    for (const auto& bus : buses) {
        const std::vector<EQBandUI> bands = EQBandUI::fromJSON(bandText(bus, crossoverOnly));
        out.push_back(EQResponseCurve(bands, width, height, sampleRate, response).outline());
    }
    return out;
}

}  // namespace veltro::consoleresponse
