#include "Controller/Api/DspAppStateReadModel.hpp"

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/StallMonitor.hpp"

namespace veltro {

bool DspAppStateReadModel::isProcessing() const { return status_.isProcessing.get(); }
int DspAppStateReadModel::busColorSlot(const Uuid& id) const { return buses_.colorSlot(id); }

const std::vector<OutputBusConfig>& DspAppStateReadModel::outputBusConfigs() const {
    return buses_.outputBusConfigs.get();
}
std::optional<Uuid> DspAppStateReadModel::selectedBusId() const { return buses_.selectedBusId.get(); }
const std::set<Uuid>& DspAppStateReadModel::renderingBuses() const { return meters_.renderingBuses; }
const ControllerReadModel::PeakLevels& DspAppStateReadModel::peakLevels() const { return meters_.peakLevels; }
const TimingTable& DspAppStateReadModel::consoleTiming() const { return meters_.consoleTiming; }
const std::set<Uuid>& DspAppStateReadModel::stalledBuses() const { return stalls_.stalledBuses.get(); }
const std::set<Uuid>& DspAppStateReadModel::waitingBuses() const { return buses_.waitingBuses.get(); }
Signal<const std::set<Uuid>&>& DspAppStateReadModel::waitingBusesChanged() { return buses_.waitingBuses.changed; }
Signal<const std::vector<OutputBusConfig>&>& DspAppStateReadModel::outputBusConfigsChanged() {
    return buses_.outputBusConfigs.changed;
}
Signal<const std::optional<Uuid>&>& DspAppStateReadModel::selectedBusIdChanged() {
    return buses_.selectedBusId.changed;
}
bool DspAppStateReadModel::updateBusPEQ(const Uuid& id, const PEQText& bands) {
    return buses_.updateBusPEQ(id, bands);
}
void DspAppStateReadModel::selectBus(const std::optional<Uuid>& id) { buses_.selectedBusId.set(id); }

}  // namespace veltro
