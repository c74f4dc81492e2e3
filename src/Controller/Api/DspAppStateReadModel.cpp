#include "Controller/Api/DspAppStateReadModel.hpp"

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerContext.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Network/DiagnosticsSessionPort.hpp"

namespace veltro {

DspAppStateReadModel::DspAppStateReadModel(ControllerContext& context, Parts parts)
    : ctx_(context), parts_(parts), routerView_(*context.router) {}

bool DspAppStateReadModel::isProcessing() const { return ctx_.isProcessing.get(); }

const std::vector<OutputBusConfig>& DspAppStateReadModel::outputBusConfigs() const {
    return parts_.buses.outputBusConfigs.get();
}
const APIReadings::PeakLevels& DspAppStateReadModel::peakLevels() const { return parts_.meters.peakLevels; }
const std::set<Uuid>& DspAppStateReadModel::stalledBuses() const { return parts_.stalls.stalledBuses.get(); }
const std::set<Uuid>& DspAppStateReadModel::waitingBuses() const { return parts_.buses.waitingBuses.get(); }

const std::string& DspAppStateReadModel::lastStopReason() const { return parts_.processing.lastStopReason.get(); }
bool DspAppStateReadModel::resumedFromUnclean() const { return parts_.processing.resumedFromUnclean.get(); }
bool DspAppStateReadModel::busRendering(const Uuid& id) const { return parts_.buses.busRendering(id); }
float DspAppStateReadModel::busLimiterGainReductionDb(const Uuid& id) const {
    return parts_.buses.busLimiterGainReductionDb(id);
}
bool DspAppStateReadModel::isABComparing() const { return parts_.master.isABComparing.get(); }
float DspAppStateReadModel::masterVolumeDb() const { return parts_.master.masterVolumeDb.get(); }
bool DspAppStateReadModel::isMasterMuted() const { return parts_.master.isMasterMuted.get(); }
const std::string& DspAppStateReadModel::keyboardVolumeStatus() const {
    return parts_.master.keyboardVolumeStatus.get();
}
SpectrumReadings DspAppStateReadModel::spectrumSnapshot() const { return parts_.meters.spectrumSnapshot(); }
const std::optional<std::string>& DspAppStateReadModel::activeProfile() const {
    return parts_.profiles.activeProfileName.get();
}
bool DspAppStateReadModel::activeProfileModified() const { return parts_.profiles.activeProfileModified.get(); }
bool DspAppStateReadModel::holdsUnsavedSetup() const { return parts_.profiles.holdsUnsavedSetup(); }
APIReadings::CorrectionState DspAppStateReadModel::correctionState(const Uuid& id) const {
    return {parts_.buses.correctionPlaying(id), parts_.buses.correctionMissing(id)};
}
bool DspAppStateReadModel::isPanicActive() const { return parts_.master.isPanicActive.get(); }
const std::optional<std::string>& DspAppStateReadModel::errorMessage() const { return ctx_.errorMessage.get(); }
const std::optional<std::string>& DspAppStateReadModel::deviceChangeBanner() const {
    return parts_.processing.deviceChangeBanner.get();
}
const std::optional<std::string>& DspAppStateReadModel::unreadableWorkingSet() const {
    return ctx_.unreadableWorkingSet.get();
}
const std::optional<std::string>& DspAppStateReadModel::unreadableSettings() const {
    return ctx_.unreadableSettings.get();
}
const std::map<Uuid, StallRecovery>& DspAppStateReadModel::lastStallRecovery() const {
    return parts_.stalls.lastStallRecovery.get();
}
// The session binding (the measurement session's side) decides whether the
// bound session offers the port.
DiagnosticsSessionPort* DspAppStateReadModel::diagnosticsSession() const { return ctx_.diagnosticSession.get(); }

}  // namespace veltro
