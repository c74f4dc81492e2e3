/*
 * Answers the views' reads from the bus editor, the meters, the stall monitor and the shared
 * context, and passes their two commands, a new EQ and a bus selection, to the bus editor. Views
 * learn of changes by connecting to the owners' own signals, which are handed out by reference;
 * nothing is copied or relayed in between.
 */
#include "Controller/Api/DspAppStateReadModel.hpp"

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerContext.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/StallMonitor.hpp"

namespace veltro {

// Nothing in the context is dereferenced here, so its members may still be unset.
DspAppStateReadModel::DspAppStateReadModel(ControllerContext& context, Parts parts)
    : ctx_(context), parts_(parts) {}

bool DspAppStateReadModel::isProcessing() const { return ctx_.isProcessing.get(); }
int DspAppStateReadModel::busColorSlot(const Uuid& id) const { return parts_.buses.colorSlot(id); }

const std::vector<OutputBusConfig>& DspAppStateReadModel::outputBusConfigs() const {
    return parts_.buses.outputBusConfigs.get();
}
std::optional<Uuid> DspAppStateReadModel::selectedBusId() const { return parts_.buses.selectedBusId.get(); }
// The meters' values and the stalled buses have no signal in this class, so a view has to read
// them again to see a change.
const std::set<Uuid>& DspAppStateReadModel::renderingBuses() const { return parts_.meters.renderingBuses; }
const ControllerReadModel::PeakLevels& DspAppStateReadModel::peakLevels() const { return parts_.meters.peakLevels; }
const TimingTable& DspAppStateReadModel::consoleTiming() const { return parts_.meters.consoleTiming; }
const std::set<Uuid>& DspAppStateReadModel::stalledBuses() const { return parts_.stalls.stalledBuses.get(); }
const std::set<Uuid>& DspAppStateReadModel::waitingBuses() const { return parts_.buses.waitingBuses.get(); }
// This is the signal of the bus editor's own field, so it lives only as long as the bus editor.
Signal<const std::set<Uuid>&>& DspAppStateReadModel::waitingBusesChanged() {
    return parts_.buses.waitingBuses.changed;
}
Signal<const bool&>& DspAppStateReadModel::isProcessingChanged() { return ctx_.isProcessing.changed; }
Signal<const std::vector<OutputBusConfig>&>& DspAppStateReadModel::outputBusConfigsChanged() {
    return parts_.buses.outputBusConfigs.changed;
}
Signal<const std::optional<Uuid>&>& DspAppStateReadModel::selectedBusIdChanged() {
    return parts_.buses.selectedBusId.changed;
}
bool DspAppStateReadModel::updateBusPEQ(const Uuid& id, const PEQBandText& bands) {
    return parts_.buses.updateBusPEQ(id, bands);
}
void DspAppStateReadModel::selectBus(const std::optional<Uuid>& id) { parts_.buses.selectBus(id); }

}  // namespace veltro
