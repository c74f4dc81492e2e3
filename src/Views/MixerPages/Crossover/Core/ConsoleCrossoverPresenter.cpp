/*
 * Stands between the crossover page and the controller: it reads buses and sample rate live from
 * BusEditor and Meters, relays their changes as its own signals, and turns a card's edit into one
 * updateBusCrossover call.
 */
#include "Views/MixerPages/Crossover/Core/ConsoleCrossoverPresenter.hpp"

#include <algorithm>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Processing/Meters.hpp"

namespace veltro {

ConsoleCrossoverPresenter::ConsoleCrossoverPresenter(BusEditor& buses, Meters& meters) : buses_(buses), meters_(meters) {
    busesRelay_.add(buses_.outputBusConfigs);
    sampleRateRelay_.add(meters_.consoleSampleRate);
}

const std::vector<OutputBusConfig>& ConsoleCrossoverPresenter::buses() const { return buses_.outputBusConfigs.get(); }

const OutputBusConfig* ConsoleCrossoverPresenter::bus(const Uuid& id) const {
    const auto& list = buses();
    const auto it = std::find_if(list.begin(), list.end(), [&](const OutputBusConfig& b) { return b.id == id; });
    return it == list.end() ? nullptr : &*it;
}

int ConsoleCrossoverPresenter::colorSlot(const Uuid& id) const { return buses_.colorSlot(id); }
double ConsoleCrossoverPresenter::sampleRate() const { return meters_.consoleSampleRate.get(); }

void ConsoleCrossoverPresenter::edit(const OutputBusConfig& shown, const CrossoverEdit& edit) {
    // An empty result means there is nothing to write; a write that removes the crossover is a
    // filled result.
    const auto change = crossoverAfterEdit(shown.crossover, edit);
    if (!change) return;
    // Copied because shown can be the card's own bus, which a refresh overwrites.
    const Uuid id = shown.id;
    buses_.updateBusCrossover(id, change->crossover);
}

}  // namespace veltro
