#pragma once

#include <string>
#include <vector>

#include "Models/OutputBusConfig.hpp"
#include "Views/Widgets/Kit/Core/EQResponseShapes.hpp"

namespace veltro::mixerpages {

// The band text drawn for a bus: its crossover's stages alone ("[]" without a crossover) when
// `crossoverOnly`, otherwise the combined text its engine loads, with the user's bands.
std::string responseBandText(const OutputBusConfig& bus, bool crossoverOnly);

// One response line per bus, in list order, on a plot of `width` × `height`; each costs one
// evaluation of `response`.
std::vector<EQOutline> responseOutlines(const std::vector<OutputBusConfig>& buses, bool crossoverOnly, double width,
                                double height, double sampleRate,
                                const EQResponseFunction& response = defaultEQResponseFunction());

}  // namespace veltro::mixerpages
