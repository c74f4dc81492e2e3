/*
 * Passes the page's reads and operations on to the objects behind `Faces` and keeps no copy of
 * their state. Reads fetch the current value on each call, so after one of the three signals the
 * page asks again instead of receiving a value with it. Operations go to the command faces by bus
 * id, and their effect comes back to the page through the readings.
 */
#include "Views/MixerPages/Mixer/Core/ConsoleMixerPresenter.hpp"

#include <algorithm>

#include "Controller/Operator/MixerNavigation.hpp"
#include "Network/Documents/BusReadings.hpp"
#include "Network/Documents/MasterReadings.hpp"
#include "Network/Documents/MeterReadings.hpp"
#include "Network/Documents/StatusReadings.hpp"
#include "Network/Routes/BusCommands.hpp"
#include "Network/Routes/MasterCommands.hpp"
#include "Views/MixerPages/Mixer/Core/ConsoleStripTexts.hpp"

namespace veltro {

// The bus list feeds two relays: the strips and bridge follow it, and the master column shows the
// bus count, so a bus added or removed must also raise `masterChanged`.
ConsoleMixerPresenter::ConsoleMixerPresenter(Faces faces) : faces_(faces) {
    buses_.add(faces_.buses.buses()).add(faces_.buses.programMuted());
    master_.add(faces_.status.processing())
        .add(faces_.master.masterLevel())
        .add(faces_.master.masterMuted())
        .add(faces_.buses.buses());
    sampleRate_.add(faces_.meters.sampleRate());
}

const std::vector<OutputBusConfig>& ConsoleMixerPresenter::buses() const { return faces_.buses.buses().get(); }

const OutputBusConfig* ConsoleMixerPresenter::bus(const Uuid& id) const {
    const auto& list = buses();
    const auto it = std::find_if(list.begin(), list.end(), [&](const OutputBusConfig& b) { return b.id == id; });
    // Points into the owner's list and is no copy, so it must not be kept across a change of that
    // list.
    return it == list.end() ? nullptr : &*it;
}

int ConsoleMixerPresenter::colorSlot(const Uuid& id) const { return faces_.buses.colorSlot(id); }
double ConsoleMixerPresenter::sampleRate() const { return faces_.meters.sampleRate().get(); }

void ConsoleMixerPresenter::setBusLevel(Uuid id, float db) { faces_.busCommands.updateBusVolume(id, db); }
void ConsoleMixerPresenter::setBusDelay(Uuid id, float ms) {
    faces_.busCommands.updateBusDelay(id, static_cast<double>(ms));
}
void ConsoleMixerPresenter::toggleBusMute(Uuid id) { faces_.busCommands.toggleBusMute(id); }
void ConsoleMixerPresenter::toggleBusSolo(Uuid id) { faces_.busCommands.toggleBusSolo(id); }
void ConsoleMixerPresenter::setBusPolarity(Uuid id, bool inverted) {
    faces_.busCommands.updateBusPolarity(id, inverted);
}

void ConsoleMixerPresenter::openBusEQ(Uuid id) {
    // The bus is selected before the EQ page is asked for. The result is dropped: the page
    // switches whatever `selectBus` returned.
    static_cast<void>(faces_.busCommands.selectBus(id));
    faces_.navigation.showMixerPage(MixerPage::EQ);
}

std::optional<support::ProgramMuteLook> ConsoleMixerPresenter::programMute(const OutputBusConfig& bus) const {
    return support::programMuteLook(faces_.buses, bus);
}

void ConsoleMixerPresenter::unmuteProgramMute(Uuid id) {
    support::unmuteProgramMute(faces_.buses, faces_.busCommands, id);
}

// Built afresh on each call. A new text here needs its source added to `master_` in the
// constructor, or the column would not hear of its changes.
ConsoleMixerPresenter::MasterLook ConsoleMixerPresenter::master() const {
    return {mixerpages::stateWord(faces_.status.processing().get()),
            mixerpages::levelText(faces_.master.masterLevel().get()),
            mixerpages::muteTitle(faces_.master.masterMuted().get()), mixerpages::busCountText(buses().size())};
}

float ConsoleMixerPresenter::masterLevel() const { return faces_.master.masterLevel().get(); }
void ConsoleMixerPresenter::setMasterLevel(float db) { faces_.masterCommands.setMasterVolume(db); }
void ConsoleMixerPresenter::toggleMasterMute() { faces_.masterCommands.toggleMasterMute(); }
void ConsoleMixerPresenter::panic() { faces_.masterCommands.triggerPanic(); }

}  // namespace veltro
