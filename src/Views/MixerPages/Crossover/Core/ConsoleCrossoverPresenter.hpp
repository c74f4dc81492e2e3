#pragma once

#include <vector>

#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Async/Signal.hpp"
#include "Views/MixerPages/Crossover/Core/CrossoverEditing.hpp"
#include "Views/Support/Core/SignalRelay.hpp"

namespace veltro {

class BusEditor;
class Meters;

// The crossover page without widgets: the bus list its cards follow (`busesChanged`), the sample
// rate its responses draw at (`sampleRateChanged`), and a card's edit, which writes a complete
// crossover built from the bus as the card last showed it. The page keeps nothing. Main thread
// only; the controller outlives it.
class ConsoleCrossoverPresenter {
public:
    ConsoleCrossoverPresenter(BusEditor& buses, Meters& meters);
    ConsoleCrossoverPresenter(const ConsoleCrossoverPresenter&) = delete;
    ConsoleCrossoverPresenter& operator=(const ConsoleCrossoverPresenter&) = delete;

    const std::vector<OutputBusConfig>& buses() const;
    // The listed bus with this id (its first place), or null.
    const OutputBusConfig* bus(const Uuid& id) const;
    int colorSlot(const Uuid& id) const;
    double sampleRate() const;

    // Nothing is written where the edit changes nothing (an order chosen while the bus has none).
    void edit(const OutputBusConfig& shown, const CrossoverEdit& edit);

    Signal<> busesChanged;
    Signal<> sampleRateChanged;

private:
    BusEditor& buses_;
    Meters& meters_;
    SignalRelay busesRelay_{busesChanged};
    SignalRelay sampleRateRelay_{sampleRateChanged};
};

}  // namespace veltro
