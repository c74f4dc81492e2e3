#include "Controller/Api/DspAppStateReadModel.hpp"

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/DspAppState.hpp"

namespace veltro {

bool DspAppStateReadModel::isProcessing() const { return state_.isProcessing().get(); }
int DspAppStateReadModel::busColorSlot(const Uuid& id) const { return state_.buses().colorSlot(id); }

const std::vector<OutputBusConfig>& DspAppStateReadModel::outputBusConfigs() const {
    return state_.outputBusConfigs().get();
}
std::optional<Uuid> DspAppStateReadModel::selectedBusId() const { return state_.selectedBusId().get(); }
const std::set<Uuid>& DspAppStateReadModel::renderingBuses() const { return state_.renderingBuses(); }
const ControllerReadModel::PeakLevels& DspAppStateReadModel::peakLevels() const { return state_.peakLevels(); }
const TimingTable& DspAppStateReadModel::consoleTiming() const { return state_.consoleTiming(); }
const std::set<Uuid>& DspAppStateReadModel::stalledBuses() const { return state_.stalledBuses().get(); }
Signal<const std::vector<OutputBusConfig>&>& DspAppStateReadModel::outputBusConfigsChanged() {
    return state_.outputBusConfigs().changed;
}
Signal<const std::optional<Uuid>&>& DspAppStateReadModel::selectedBusIdChanged() {
    return state_.selectedBusId().changed;
}
bool DspAppStateReadModel::updateBusPEQ(const Uuid& id, const PEQText& bands) {
    return state_.buses().updateBusPEQ(id, bands);
}
void DspAppStateReadModel::selectBus(const std::optional<Uuid>& id) { state_.selectedBusId().set(id); }

}  // namespace veltro
