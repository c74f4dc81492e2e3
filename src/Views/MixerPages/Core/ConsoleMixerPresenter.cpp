/*
 * Stands between the mixer page and the controller. Reads fetch the current value from the
 * controller's faces at each call, and commands go straight back to them, so no copy here can fall
 * out of date. Three groups of observed values separate changes to the buses, the master section
 * and the sample rate.
 */
#include "Views/MixerPages/Core/ConsoleMixerPresenter.hpp"

#include <algorithm>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Views/MixerPages/Core/ConsoleStripTexts.hpp"

namespace veltro {

ConsoleMixerPresenter::ConsoleMixerPresenter(ConsoleMixerFaces faces) : faces_(faces) {
    buses_.add(faces_.buses.outputBusConfigs);
    // The bus list belongs to this group as well, because the master section shows how many buses
    // there are.
    master_.add(faces_.status.isProcessing)
        .add(faces_.master.masterVolumeDb)
        .add(faces_.master.isMasterMuted)
        .add(faces_.buses.outputBusConfigs);
    sampleRate_.add(faces_.meters.consoleSampleRate);
}

const std::vector<OutputBusConfig>& ConsoleMixerPresenter::buses() const { return faces_.buses.outputBusConfigs.get(); }

// Null for an unknown id. The pointer leads into the live list, so use it at once and do not keep
// it across a change to the buses.
const OutputBusConfig* ConsoleMixerPresenter::bus(const Uuid& id) const {
    const auto& list = buses();
    const auto it = std::find_if(list.begin(), list.end(), [&](const OutputBusConfig& b) { return b.id == id; });
    return it == list.end() ? nullptr : &*it;
}

int ConsoleMixerPresenter::colorSlot(const Uuid& id) const { return faces_.buses.colorSlot(id); }
double ConsoleMixerPresenter::sampleRate() const { return faces_.meters.consoleSampleRate.get(); }

// The commands here check neither id nor value; both go on as given.
void ConsoleMixerPresenter::setBusLevel(Uuid id, float db) { faces_.buses.updateBusVolume(id, db); }
void ConsoleMixerPresenter::setBusDelay(Uuid id, float ms) { faces_.buses.updateBusDelay(id, static_cast<double>(ms)); }
void ConsoleMixerPresenter::toggleBusMute(Uuid id) { faces_.buses.toggleBusMute(id); }
void ConsoleMixerPresenter::toggleBusSolo(Uuid id) { faces_.buses.toggleBusSolo(id); }
void ConsoleMixerPresenter::setBusPolarity(Uuid id, bool inverted) { faces_.buses.updateBusPolarity(id, inverted); }

void ConsoleMixerPresenter::openBusEQ(Uuid id) {
    // Selected first, so that the page already has the right bus when it is shown.
    faces_.buses.selectBus(id);
    faces_.window.showMixerPage(MixerPage::EQ);
}

// Only a bus that is both muted and safety-muted gets this text; an ordinary mute yields no value.
std::optional<std::string> ConsoleMixerPresenter::muteHelp(const OutputBusConfig& bus) const {
    if (!bus.isMuted || !faces_.buses.isSafetyMuted(bus.id)) return std::nullopt;
    return BusEditor::safetyMuteNote(bus.name) + ". Click M to unmute.";
}

// The texts are built afresh at each call, so a caller asks again after a change.
ConsoleMixerPresenter::MasterLook ConsoleMixerPresenter::master() const {
    return {mixerpages::stateWord(faces_.status.isProcessing.get()), mixerpages::levelText(faces_.master.masterVolumeDb.get()),
            mixerpages::muteTitle(faces_.master.isMasterMuted.get()), mixerpages::busCountText(buses().size())};
}

// The plain number behind the level text in MasterLook.
float ConsoleMixerPresenter::masterLevel() const { return faces_.master.masterVolumeDb.get(); }
void ConsoleMixerPresenter::setMasterLevel(float db) { faces_.master.setMasterVolume(db); }
void ConsoleMixerPresenter::toggleMasterMute() { faces_.master.toggleMasterMute(); }
void ConsoleMixerPresenter::panic() { faces_.master.triggerPanic(); }

}  // namespace veltro
