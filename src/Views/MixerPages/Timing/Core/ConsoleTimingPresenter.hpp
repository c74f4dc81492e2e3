#pragma once

#include <optional>
#include <vector>

#include "Models/OutputBusConfig.hpp"
#include "Models/TimingReadout.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Async/Signal.hpp"
#include "Views/Support/Core/SignalRelay.hpp"

namespace veltro {

class BusEditor;
class Meters;
class StallMonitor;
class StatusReadings;
struct StallRecovery;

// The controller's collaborators the timing page and its cards read and drive.
struct ConsoleTimingFaces {
    StatusReadings& status;
    BusEditor& buses;
    const Meters& meters;
    StallMonitor& stalls;
};

// The timing page without widgets: the bus list and the last stall recoveries its cards follow
// (`changed`), each bus's timing figures as the meters last read them, and a card's delay.
// Main thread only; the controller outlives it.
class ConsoleTimingPresenter {
public:
    explicit ConsoleTimingPresenter(ConsoleTimingFaces faces);
    ConsoleTimingPresenter(const ConsoleTimingPresenter&) = delete;
    ConsoleTimingPresenter& operator=(const ConsoleTimingPresenter&) = delete;

    // For the lock badges the cards build.
    const ConsoleTimingFaces& faces() const { return faces_; }

    const std::vector<OutputBusConfig>& buses() const;
    // The listed bus with this id (its first place), or null.
    const OutputBusConfig* bus(const Uuid& id) const;
    int colorSlot(const Uuid& id) const;
    // The bus's last stall-recovery outcome, or null.
    const StallRecovery* recovery(const Uuid& id) const;
    const TimingRecord& timing(const Uuid& id) const;

    // Writes the delay; the bus's stored delay afterwards (unchanged for a bus no longer listed).
    std::optional<double> setDelay(Uuid id, float ms, std::optional<double> shown);

    Signal<> changed;

private:
    ConsoleTimingFaces faces_;
    SignalRelay relay_{changed};
};

}  // namespace veltro
