// The controller's surface for the control server and the now-playing receiver.
#include "Controller/Api/DspAppStateAPI.hpp"

#include <map>

#include "Controller/Api/NowPlayingFollower.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerContext.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Controller/VolumeMonitor.hpp"
#include "Network/DiagnosticsSessionPort.hpp"

namespace veltro {

// The part references are just copied, but routerView_ is built from *context.router, so the
// context must already point at a router when this runs. The initialisers follow the order in
// which the members are declared.
DspAppStateAPI::DspAppStateAPI(ControllerContext& context, Parts parts)
    : ctx_(context), parts_(parts), routerView_(*context.router) {}

// Processing state is read from the shared context, not from a part. Like the other noexcept
// entries below, this one lets no exception out: one thrown by a collaborator would end the
// program through std::terminate.
bool DspAppStateAPI::isProcessing() const noexcept { return ctx_.isProcessing.get(); }
// Hands out the part's own field without making a copy, so a caller that needs the text to stay as
// it is past a later change has to copy it.
const std::string& DspAppStateAPI::lastStopReason() const noexcept { return parts_.processing.lastStopReason.get(); }
bool DspAppStateAPI::resumedFromUnclean() const noexcept { return parts_.processing.resumedFromUnclean.get(); }
bool DspAppStateAPI::busRendering(const Uuid& id) const noexcept { return parts_.buses.busRendering(id); }
float DspAppStateAPI::busLimiterGainReductionDb(const Uuid& id) const noexcept {
    return parts_.buses.busLimiterGainReductionDb(id);
}
bool DspAppStateAPI::isABComparing() const noexcept { return parts_.master.isABComparing.get(); }
float DspAppStateAPI::masterVolumeDb() const noexcept { return parts_.master.masterVolumeDb.get(); }
bool DspAppStateAPI::isMasterMuted() const noexcept { return parts_.master.isMasterMuted.get(); }
bool DspAppStateAPI::isPanicActive() const noexcept { return parts_.master.isPanicActive.get(); }
// This message is held in the context, whereas the device-change banner below belongs to the
// processing control, so the two are set and cleared independently of each other here.
const std::optional<std::string>& DspAppStateAPI::errorMessage() const noexcept { return ctx_.errorMessage.get(); }
const std::optional<std::string>& DspAppStateAPI::deviceChangeBanner() const noexcept {
    return parts_.processing.deviceChangeBanner.get();
}
const std::optional<std::string>& DspAppStateAPI::unreadableWorkingSet() const noexcept {
    return ctx_.unreadableWorkingSet.get();
}
const std::string& DspAppStateAPI::keyboardVolumeStatus() const noexcept {
    return parts_.master.keyboardVolumeStatus.get();
}
// The refresh goes to the volume monitor, while keyboardVolumeStatus() reads the master control.
// Nothing about the outcome is returned from here.
void DspAppStateAPI::refreshKeyboardVolumeControl() noexcept { parts_.volumeMonitor.refreshKeyboardControl(); }
const std::vector<OutputBusConfig>& DspAppStateAPI::outputBusConfigs() const noexcept {
    return parts_.buses.outputBusConfigs.get();
}
// Levels come back as a reference to the meters' plain member and can change under a caller that
// keeps it; the spectrum below is returned by value and is the caller's own.
const LocalAPIDelegate::PeakLevels& DspAppStateAPI::peakLevels() const noexcept { return parts_.meters.peakLevels; }
SpectrumReadings DspAppStateAPI::spectrumSnapshot() const noexcept { return parts_.meters.spectrumSnapshot(); }
void DspAppStateAPI::setMasterVolume(float db) noexcept { parts_.master.setMasterVolume(db); }
void DspAppStateAPI::toggleMasterMute() noexcept { parts_.master.toggleMasterMute(); }
void DspAppStateAPI::updateBusVolume(const Uuid& id, float db) noexcept { parts_.buses.updateBusVolume(id, db); }
void DspAppStateAPI::toggleBusMute(const Uuid& id) noexcept { parts_.buses.toggleBusMute(id); }
void DspAppStateAPI::updateBusSolo(const Uuid& id, bool soloed) noexcept { parts_.buses.updateBusSolo(id, soloed); }
// A question only, which changes nothing. updateBusEnabled() returns no result, so a caller that
// must know whether the change is allowed has to ask here first.
bool DspAppStateAPI::canUpdateBusEnabled(const Uuid& id) const noexcept {
    return parts_.buses.canUpdateBusEnabled(id);
}
// Takes no target state, so a request sent twice is passed on as two toggles. updateBusSolo()
// names the wanted state and suits callers that may repeat themselves.
void DspAppStateAPI::toggleBusSolo(const Uuid& id) noexcept { parts_.buses.toggleBusSolo(id); }
void DspAppStateAPI::updateBusEnabled(const Uuid& id, bool enabled) noexcept {
    parts_.buses.updateBusEnabled(id, enabled);
}
// The bus editor's verdict is returned unchanged, as it is for the channel offset and the device
// below; the void setters around them give the caller no sign of a refusal.
bool DspAppStateAPI::updateBusPEQ(const Uuid& id, const PEQText& bands) noexcept {
    return parts_.buses.updateBusPEQ(id, bands);
}
void DspAppStateAPI::updateBusDelay(const Uuid& id, double ms) noexcept { parts_.buses.updateBusDelay(id, ms); }
void DspAppStateAPI::updateBusCrossover(const Uuid& id, const std::optional<CrossoverConfig>& crossover) noexcept {
    parts_.buses.updateBusCrossover(id, crossover);
}
void DspAppStateAPI::updateBusName(const Uuid& id, const std::string& name) noexcept {
    parts_.buses.updateBusName(id, name);
}
void DspAppStateAPI::updateBusChannelRouting(const Uuid& id, ChannelRouting routing) noexcept {
    parts_.buses.updateBusChannelRouting(id, routing);
}
bool DspAppStateAPI::updateBusDeviceChannelOffset(const Uuid& id, std::int64_t offset) noexcept {
    return parts_.buses.updateBusDeviceChannelOffset(id, offset);
}
bool DspAppStateAPI::updateBusDevice(const Uuid& id, const std::string& uid) noexcept {
    return parts_.buses.updateBusDevice(id, uid);
}
void DspAppStateAPI::updateBusPolarity(const Uuid& id, bool inverted) noexcept {
    parts_.buses.updateBusPolarity(id, inverted);
}
// An empty cap is passed on as empty; no default level is put in its place.
void DspAppStateAPI::updateBusOutputCap(const Uuid& id, std::optional<float> capDb) noexcept {
    parts_.buses.updateBusOutputCap(id, capDb);
}
void DspAppStateAPI::triggerPanic() noexcept { parts_.master.triggerPanic(); }
void DspAppStateAPI::clearPanic() noexcept { parts_.master.clearPanic(); }
void DspAppStateAPI::startProcessing() noexcept { parts_.processing.startProcessing(); }
// The processing control's stop takes a flag that the delegate interface has no room for. It is
// fixed to true here, so a caller that needs the other value cannot go through this entry.
void DspAppStateAPI::stopProcessing() noexcept { parts_.processing.stopProcessing(true); }
bool DspAppStateAPI::toggleABCompare() noexcept { return parts_.master.toggleABCompare(); }
std::optional<Uuid> DspAppStateAPI::addBusByDeviceUID(const std::string& uid) noexcept {
    return parts_.buses.addBusByDeviceUID(uid);
}
void DspAppStateAPI::removeBus(const Uuid& id) noexcept { parts_.buses.removeBus(id); }
// Asks for the manager's list without requesting a refresh; refreshDevices() is the separate call
// for that. Both dereference ctx_.deviceManager unchecked, so it must be set before either is
// used.
std::vector<AudioOutputDevice> DspAppStateAPI::availableOutputDevices() const noexcept {
    return ctx_.deviceManager->devices();
}
void DspAppStateAPI::refreshDevices() noexcept { ctx_.deviceManager->refresh(); }
std::vector<std::string> DspAppStateAPI::availableProfiles() const noexcept {
    return parts_.profiles.availableProfiles();
}
// Joins two lists by name: the summaries supply the reasons, availableProfiles() decides which
// names appear and in what order. With summaries A (readable), B ("bad header") and C ("denied")
// and available names C, A, the result is just C with "denied".
std::vector<LocalAPIDelegate::UnreadableProfile> DspAppStateAPI::unreadableProfiles() const noexcept {
    std::map<std::string, std::string, std::less<>> reasons;
    // An empty `unreadable` text marks a readable profile, which is skipped. Should a name occur
    // twice, emplace keeps the first reason. The moves here and in the loop below rely on both
    // calls returning lists of their own; a reference to kept data would be emptied by them.
    for (auto& summary : parts_.profiles.profileSummaries())
        if (!summary.unreadable.empty()) reasons.emplace(std::move(summary.name), std::move(summary.unreadable));
    std::vector<UnreadableProfile> unreadable;
    for (auto& name : parts_.profiles.availableProfiles())
        if (auto it = reasons.find(name); it != reasons.end()) unreadable.push_back({std::move(name), it->second});
    return unreadable;
}
bool DspAppStateAPI::activeProfileModified() const noexcept { return parts_.profiles.activeProfileModified.get(); }

// The result is filled by position, playing first and missing second, from two separate questions
// to the bus editor.
LocalAPIDelegate::CorrectionState DspAppStateAPI::correctionState(const Uuid& id) const noexcept {
    return {parts_.buses.correctionPlaying(id), parts_.buses.correctionMissing(id)};
}
// Read from the profile store behind the profile control. The text is not tied to a particular
// call, unlike the reason that loadProfile() and restoreDeletedProfile() hand back through `why`.
std::string DspAppStateAPI::lastProfileFailure() const noexcept { return parts_.profiles.store().lastFailure(); }
std::optional<std::string> DspAppStateAPI::profilesListingProblem() const noexcept {
    return parts_.profiles.store().listingProblem();
}
// Reads the same field as activeProfile() but returns a copy, which stays valid when the active
// profile changes.
std::optional<std::string> DspAppStateAPI::activeProfileName() const noexcept {
    return parts_.profiles.activeProfileName.get();
}
bool DspAppStateAPI::saveProfile(const std::string& name) noexcept { return parts_.profiles.saveProfile(name); }
// The profile control takes the reason as a pointer; the address of a reference is passed, so it
// is never null from here.
bool DspAppStateAPI::loadProfile(const std::string& name, std::string& why) noexcept {
    return parts_.profiles.loadProfile(name, &why);
}
void DspAppStateAPI::deleteProfile(const std::string& name) noexcept { parts_.profiles.deleteProfile(name); }
bool DspAppStateAPI::holdsUnsavedSetup() const noexcept { return parts_.profiles.holdsUnsavedSetup(); }
const std::optional<std::string>& DspAppStateAPI::activeProfile() const noexcept {
    return parts_.profiles.activeProfileName.get();
}
// Gives the whole keeping period, not the time left: the answer is the same just after the
// deletion and shortly before the end. It counts in the constant's own unit, so it is seconds only
// while kDeletedProfileKept is a duration in seconds. Empty when no deleted profile of that name
// is kept.
std::optional<int> DspAppStateAPI::deletedProfileKeptSeconds(const std::string& name) const noexcept {
    if (!parts_.profiles.isDeletedProfileKept(name)) return std::nullopt;
    return static_cast<int>(ProfileControl::kDeletedProfileKept.count());
}
bool DspAppStateAPI::restoreDeletedProfile(const std::string& name, std::string& why) noexcept {
    return parts_.profiles.restoreDeletedProfile(name, &why);
}
bool DspAppStateAPI::renameProfile(const std::string& from, const std::string& to) noexcept {
    return parts_.profiles.renameProfile(from, to);
}
std::optional<std::string> DspAppStateAPI::duplicateProfile(const std::string& name) noexcept {
    return parts_.profiles.duplicateProfile(name);
}
// The window's own call reports nothing, so success is read afterwards from whether a detail
// window exists. True therefore also covers a window that was already there.
bool DspAppStateAPI::showDetailWindow() noexcept {
    parts_.window.showDetailWindow();
    return parts_.window.detailWindow.get() != nullptr;
}
// NowPlayingFollower registers itself as the delegate of the receivers it starts or binds, so
// metadata from those does not pass through here. Both ways end in the same method, which asserts
// the main thread.
void DspAppStateAPI::didReceiveNowPlayingMetadata(const NowPlayingMetadata& metadata) noexcept {
    parts_.nowPlaying.didReceiveNowPlayingMetadata(metadata);
}

// Stalled buses come from the stall monitor and waiting buses from the bus editor, so the two sets
// are kept by different owners. These entries are not noexcept, so an exception would reach the
// caller.
const std::set<Uuid>& DspAppStateAPI::stalledBuses() const { return parts_.stalls.stalledBuses.get(); }
const std::set<Uuid>& DspAppStateAPI::waitingBuses() const { return parts_.buses.waitingBuses.get(); }

const std::map<Uuid, StallRecovery>& DspAppStateAPI::lastStallRecovery() const {
    return parts_.stalls.lastStallRecovery.get();
}

// The session binding (the measurement session's side) decides whether the
// bound session offers the port.
DiagnosticsSessionPort* DspAppStateAPI::diagnosticsSession() { return ctx_.diagnosticSession.get(); }

}  // namespace veltro
