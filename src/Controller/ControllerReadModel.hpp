#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Models/OutputBusConfig.hpp"
#include "Models/TimingReadout.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Async/Observable.hpp"

namespace veltro {

// What the Qt-free view core reads of the controller, and the few operations it
// drives. The controller offers one (DspAppState::readModel()); view-core tests
// may offer their own. Main thread only; the references stay valid until the
// next write of the controller.
class ControllerReadModel {
public:
    using PeakLevels = std::map<Uuid, std::pair<float, float>>;  // linear (left, right)

    virtual ~ControllerReadModel() = default;

    virtual bool isProcessing() const = 0;
    virtual const std::vector<OutputBusConfig>& outputBusConfigs() const = 0;
    virtual std::optional<Uuid> selectedBusId() const = 0;
    // The tick's copies: outputs rendering now, their peaks, and the console's timing records.
    virtual const std::set<Uuid>& renderingBuses() const = 0;
    virtual const PeakLevels& peakLevels() const = 0;
    virtual const TimingTable& consoleTiming() const = 0;
    // Running buses whose output has made no progress for 3 s.
    virtual const std::set<Uuid>& stalledBuses() const = 0;
    // Enabled buses on a listed device that do not play while processing runs: they wait for the
    // next start (BusEditor::waitingBuses).
    virtual const std::set<Uuid>& waitingBuses() const = 0;
    // The bus's place in the views' palette (BusEditor::colorSlot); here its place in the list.
    virtual int busColorSlot(const Uuid& id) const {
        const auto& buses = outputBusConfigs();
        for (std::size_t i = 0; i < buses.size(); ++i)
            if (buses[i].id == id) return static_cast<int>(i);
        return -1;
    }

    // Told after every write of the bus list (equal or not) and after every
    // change of the selection.
    virtual Signal<const std::vector<OutputBusConfig>&>& outputBusConfigsChanged() = 0;
    virtual Signal<const std::optional<Uuid>&>& selectedBusIdChanged() = 0;
    // Told when the waiting buses change.
    virtual Signal<const std::set<Uuid>&>& waitingBusesChanged() = 0;
    // Told when processing starts or stops.
    virtual Signal<const bool&>& isProcessingChanged() = 0;

    // The write part.
    // As BusEditor::updateBusPEQ: false (with the controller's error) when refused.
    virtual bool updateBusPEQ(const Uuid& id, const PEQBandText& bands) = 0;
    virtual void selectBus(const std::optional<Uuid>& id) = 0;
};

}  // namespace veltro
