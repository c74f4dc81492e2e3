// The controller's surface for the control server and the now-playing receiver.
#include "Controller/Api/DspAppStateAPI.hpp"

#include <map>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/DspAppState.hpp"
#include "Network/DiagnosticsSessionPort.hpp"

namespace veltro {

DspAppStateAPI::DspAppStateAPI(DspAppState& state) : state_(state), routerView_(state.router()) {}

bool DspAppStateAPI::isProcessing() const noexcept { return state_.isProcessing().get(); }
std::string DspAppStateAPI::lastStopReason() const noexcept { return state_.lastStopReason().get(); }
bool DspAppStateAPI::resumedFromUnclean() const noexcept { return state_.resumedFromUnclean().get(); }
bool DspAppStateAPI::busRendering(const Uuid& id) const noexcept { return state_.busRendering(id); }
float DspAppStateAPI::busLimiterGainReductionDb(const Uuid& id) const noexcept {
    return state_.busLimiterGainReductionDb(id);
}
bool DspAppStateAPI::isABComparing() const noexcept { return state_.isABComparing().get(); }
float DspAppStateAPI::masterVolumeDb() const noexcept { return state_.masterVolumeDb().get(); }
bool DspAppStateAPI::isMasterMuted() const noexcept { return state_.isMasterMuted().get(); }
bool DspAppStateAPI::isPanicActive() const noexcept { return state_.isPanicActive().get(); }
std::optional<std::string> DspAppStateAPI::errorMessage() const noexcept { return state_.errorMessage().get(); }
std::optional<std::string> DspAppStateAPI::deviceChangeBanner() const noexcept {
    return state_.deviceChangeBanner().get();
}
std::string DspAppStateAPI::keyboardVolumeStatus() const noexcept { return state_.keyboardVolumeStatus().get(); }
void DspAppStateAPI::refreshKeyboardVolumeControl() noexcept { state_.refreshKeyboardVolumeControl(); }
std::vector<OutputBusConfig> DspAppStateAPI::outputBusConfigs() const noexcept {
    return state_.outputBusConfigs().get();
}
const LocalAPIDelegate::PeakLevels& DspAppStateAPI::peakLevels() const noexcept { return state_.peakLevels(); }
SpectrumReadings DspAppStateAPI::spectrumSnapshot() const noexcept { return state_.spectrumSnapshot(); }
void DspAppStateAPI::setMasterVolume(float db) noexcept { state_.setMasterVolume(db); }
void DspAppStateAPI::toggleMasterMute() noexcept { state_.toggleMasterMute(); }
void DspAppStateAPI::updateBusVolume(const Uuid& id, float db) noexcept { state_.updateBusVolume(id, db); }
void DspAppStateAPI::toggleBusMute(const Uuid& id) noexcept { state_.toggleBusMute(id); }
void DspAppStateAPI::updateBusSolo(const Uuid& id, bool soloed) noexcept { state_.updateBusSolo(id, soloed); }
bool DspAppStateAPI::canUpdateBusEnabled(const Uuid& id) const noexcept { return state_.canUpdateBusEnabled(id); }
void DspAppStateAPI::toggleBusSolo(const Uuid& id) noexcept { state_.toggleBusSolo(id); }
void DspAppStateAPI::updateBusEnabled(const Uuid& id, bool enabled) noexcept { state_.updateBusEnabled(id, enabled); }
bool DspAppStateAPI::updateBusPEQ(const Uuid& id, const PEQText& bands) noexcept {
    return state_.buses().updateBusPEQ(id, bands);
}
void DspAppStateAPI::updateBusDelay(const Uuid& id, double ms) noexcept { state_.updateBusDelay(id, ms); }
void DspAppStateAPI::updateBusCrossover(const Uuid& id, const std::optional<CrossoverConfig>& crossover) noexcept {
    state_.updateBusCrossover(id, crossover);
}
void DspAppStateAPI::updateBusName(const Uuid& id, const std::string& name) noexcept { state_.updateBusName(id, name); }
void DspAppStateAPI::updateBusChannelRouting(const Uuid& id, ChannelRouting routing) noexcept {
    state_.updateBusChannelRouting(id, routing);
}
bool DspAppStateAPI::updateBusDeviceChannelOffset(const Uuid& id, std::int64_t offset) noexcept {
    return state_.updateBusDeviceChannelOffset(id, offset);
}
bool DspAppStateAPI::updateBusDevice(const Uuid& id, const std::string& uid) noexcept {
    return state_.updateBusDevice(id, uid);
}
void DspAppStateAPI::updateBusPolarity(const Uuid& id, bool inverted) noexcept {
    state_.updateBusPolarity(id, inverted);
}
void DspAppStateAPI::updateBusOutputCap(const Uuid& id, std::optional<float> capDb) noexcept {
    state_.updateBusOutputCap(id, capDb);
}
void DspAppStateAPI::triggerPanic() noexcept { state_.triggerPanic(); }
void DspAppStateAPI::clearPanic() noexcept { state_.clearPanic(); }
void DspAppStateAPI::startProcessing() noexcept { state_.startProcessing(); }
void DspAppStateAPI::stopProcessing() noexcept { state_.stopProcessing(true); }
bool DspAppStateAPI::toggleABCompare() noexcept { return state_.toggleABCompare(); }
std::optional<Uuid> DspAppStateAPI::addBusByDeviceUID(const std::string& uid) noexcept {
    return state_.addBusByDeviceUID(uid);
}
void DspAppStateAPI::removeBus(const Uuid& id) noexcept { state_.removeBus(id); }
std::vector<AudioOutputDevice> DspAppStateAPI::availableOutputDevices() const noexcept {
    return state_.availableOutputDevices();
}
void DspAppStateAPI::refreshDevices() noexcept { state_.refreshDevices(); }
std::vector<std::string> DspAppStateAPI::availableProfiles() const noexcept { return state_.availableProfiles(); }
std::vector<LocalAPIDelegate::UnreadableProfile> DspAppStateAPI::unreadableProfiles() const noexcept {
    std::map<std::string, std::string, std::less<>> reasons;
    for (auto& summary : state_.profileManager().listProfileSummaries())
        if (!summary.unreadable.empty()) reasons.emplace(std::move(summary.name), std::move(summary.unreadable));
    std::vector<UnreadableProfile> unreadable;
    for (auto& name : state_.availableProfiles())
        if (auto it = reasons.find(name); it != reasons.end()) unreadable.push_back({std::move(name), it->second});
    return unreadable;
}
bool DspAppStateAPI::activeProfileModified() const noexcept { return state_.activeProfileModified().get(); }

LocalAPIDelegate::CorrectionState DspAppStateAPI::correctionState(const Uuid& id) const noexcept {
    return {state_.buses().correctionPlaying(id), state_.buses().correctionMissing(id)};
}
std::string DspAppStateAPI::lastProfileFailure() const noexcept { return state_.profileManager().lastFailure(); }
std::optional<std::string> DspAppStateAPI::profilesListingProblem() const noexcept {
    return state_.profileManager().listingProblem();
}
std::optional<std::string> DspAppStateAPI::activeProfileName() const noexcept {
    return state_.activeProfileName().get();
}
bool DspAppStateAPI::saveProfile(const std::string& name) noexcept { return state_.saveProfile(name); }
bool DspAppStateAPI::loadProfile(const std::string& name, std::string& why) noexcept {
    return state_.loadProfile(name, &why);
}
void DspAppStateAPI::deleteProfile(const std::string& name) noexcept { state_.deleteProfile(name); }
bool DspAppStateAPI::renameProfile(const std::string& from, const std::string& to) noexcept {
    return state_.renameProfile(from, to);
}
std::optional<std::string> DspAppStateAPI::duplicateProfile(const std::string& name) noexcept {
    return state_.duplicateProfile(name);
}
bool DspAppStateAPI::showDetailWindow() noexcept {
    state_.showDetailWindow();
    return state_.detailWindow().get() != nullptr;
}
void DspAppStateAPI::didReceiveNowPlayingMetadata(const NowPlayingMetadata& metadata) noexcept {
    state_.didReceiveNowPlayingMetadata(metadata);
}

std::set<Uuid> DspAppStateAPI::stalledBuses() const { return state_.stalledBuses().get(); }

std::map<Uuid, StallRecovery> DspAppStateAPI::lastStallRecovery() const {
    return state_.lastStallRecovery().get();
}

// The session binding (the measurement session's side) decides whether the
// bound session offers the port.
DiagnosticsSessionPort* DspAppStateAPI::diagnosticsSession() {
    return state_.diagnosticSession();
}

}  // namespace veltro
