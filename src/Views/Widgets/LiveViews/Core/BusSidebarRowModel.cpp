/*
 * Turns a bus configuration into the values that one sidebar row displays, leaving a badge unset
 * where there is nothing to show. make() takes the band count as given; sidebarBandCount() works
 * one out from an embedder's override or the bus's own bands.
 */
#include "Views/Widgets/LiveViews/Core/BusSidebarRowModel.hpp"

#include "Platform/Text/NumberText.hpp"
#include "Views/Support/Core/NumberFormat.hpp"
#include "Views/Support/Core/ViewTexts.hpp"
#include "Views/Support/Core/QuantityText.hpp"

namespace veltro {

std::string widgets::crossoverBadge(const CrossoverConfig& crossover) {
    const char* kind = crossover.type == CrossoverConfig::FilterType::lowPass ? "LP " : "HP ";
    return kind + support::frequencyNumber(static_cast<double>(crossover.frequency));
}

std::string widgets::eqBadge(int bandCount) { return "EQ·" + numtext::integer(bandCount); }

std::string widgets::delayBadge(double ms) { return "Δ" + support::delayNumber(ms) + "ms"; }

int sidebarBandCount(const OutputBusConfig& bus, const BandCountOverride& override) {
    if (override) {
        // An answer of 0 still counts as an answer: it wins over the bus's own bands, and make()
        // then sets no EQ badge.
        if (const std::optional<int> count = override(bus.id)) return *count;
    }
    if (bus.userBands) return static_cast<int>(bus.userBands->shownBands().size());
    return 0;
}

BusSidebarRowModel BusSidebarRowModel::make(const OutputBusConfig& bus, int bandCount, bool waiting) {
    BusSidebarRowModel row;
    row.id = bus.id;
    row.name = bus.name;
    row.waiting = waiting;
    row.dotColor = busStatusDotColor(bus.isEnabled, bus.deviceID, waiting);
    if (bus.crossover) row.crossoverBadge = widgets::crossoverBadge(*bus.crossover);
    if (bandCount >= 1) row.eqBadge = widgets::eqBadge(bandCount);
    // The dereference relies on hasDelay() being true only while delayMs holds a value.
    if (bus.hasDelay()) row.delayBadge = widgets::delayBadge(*bus.delayMs);
    row.polarityBadge = bus.polarityInverted;
    row.muted = bus.isMuted;
    return row;
}

}  // namespace veltro
