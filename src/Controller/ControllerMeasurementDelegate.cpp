/*
 * Passes a measurement session's questions and changes on to the controller state's router,
 * status, master control and bus editor. The delegate keeps no copy of what it reads, so a session
 * sees a mute, a panic or a stop as soon as the controller has recorded it. Where a change can be
 * refused, the bus editor's own answer goes back to the session unaltered.
 */
#include "Controller/ControllerMeasurementDelegate.hpp"

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/Master/MasterControl.hpp"

namespace veltro {

AudioRouter& ControllerMeasurementDelegate::router() { return state_.router(); }
// Hands out a reference, not a snapshot: a caller that changes buses while walking the list needs
// its own copy first.
const std::vector<OutputBusConfig>& ControllerMeasurementDelegate::outputBusConfigs() const {
    return state_.buses().outputBusConfigs.get();
}
bool ControllerMeasurementDelegate::isProcessing() const { return state_.status().isProcessing.get(); }
float ControllerMeasurementDelegate::masterVolumeDb() const { return state_.master().masterVolumeDb.get(); }
bool ControllerMeasurementDelegate::isMasterMuted() const { return state_.master().isMasterMuted.get(); }
bool ControllerMeasurementDelegate::isPanicActive() const { return state_.master().isPanicActive.get(); }
bool ControllerMeasurementDelegate::isABComparing() const { return state_.master().isABComparing.get(); }
void ControllerMeasurementDelegate::toggleBusMute(const Uuid& id) { state_.buses().toggleBusMute(id); }
void ControllerMeasurementDelegate::muteBusForSafety(const ProgramMute& mute) { state_.buses().muteBusForSafety(mute); }
std::vector<Uuid> ControllerMeasurementDelegate::safetyMutedBuses() const { return state_.buses().safetyMutedBuses(); }
// The bus editor answers with a pointer, null when it has no program mute for the bus. Copying the
// record lets the session keep the answer after the editor has changed or dropped its own.
std::optional<ProgramMute> ControllerMeasurementDelegate::programMute(const Uuid& id) const {
    const ProgramMute* mute = state_.buses().programMute(id);
    if (mute == nullptr) return std::nullopt;
    return *mute;
}
// An empty id is passed on as it is; its meaning is settled in the bus editor, not here.
void ControllerMeasurementDelegate::isolateBus(const std::optional<Uuid>& id) { state_.buses().isolateForMeasurement(id); }
bool ControllerMeasurementDelegate::tryBusVolume(const Uuid& id, float db) { return state_.buses().tryBusVolume(id, db); }
bool ControllerMeasurementDelegate::tryBusPEQ(const Uuid& id, const PEQBandText& bands) {
    return state_.buses().tryBusPEQ(id, bands);
}
// Neither this nor discardTrial takes a bus id: the trial that tryBusVolume or tryBusPEQ began is
// tracked by the bus editor, which decides what there is to keep or discard.
void ControllerMeasurementDelegate::keepTrial() { state_.buses().keepTrial(); }
void ControllerMeasurementDelegate::discardTrial() { state_.buses().discardTrial(); }
bool ControllerMeasurementDelegate::updateBusPEQ(const Uuid& id, const PEQBandText& bands) {
    return state_.buses().updateBusPEQ(id, bands);
}
// Empty when the editor has no rate to give, so the caller has to test the result before using it.
std::optional<double> ControllerMeasurementDelegate::runningSampleRate(const Uuid& id) const {
    return state_.buses().runningSampleRate(id);
}
bool ControllerMeasurementDelegate::applyCorrectionFIR(const Uuid& id, const std::string& source,
                                                       const std::vector<float>& taps, double designRate) {
    return state_.buses().applyCorrectionFIR(id, source, taps, designRate);
}
void ControllerMeasurementDelegate::setMasterVolume(float db) { state_.master().setMasterVolume(db); }

}  // namespace veltro
