/*
 * Turns a strip's questions and edits into calls on the bus editor, stall monitor and operator
 * window. Edits go out by bus id and leave the copy in `bus_` alone, so a new level, mute or name
 * reaches that copy only through `setBus`. The silenced state joins both sources: this bus's own
 * flags from the copy, solo activity from the live list.
 */
#include "Views/MixerPages/Strips/Core/ChannelStripPresenter.hpp"

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Models/BusName.hpp"
#include "Views/MixerPages/BusDetail/Core/BusDetailRules.hpp"
#include "Views/MixerPages/Strips/Core/ChannelStripRules.hpp"
#include "Views/Widgets/Controls/Core/BusNameNote.hpp"

namespace veltro {

ChannelStripPresenter::ChannelStripPresenter(Faces faces, OutputBusConfig bus) : faces_(faces), bus_(std::move(bus)) {
    relay_.add(faces_.buses.outputBusConfigs).add(faces_.stalls.stalledBuses);
}

bool ChannelStripPresenter::isSilenced() const {
    return mixerpages::isSilenced(bus_, mixerpages::isSoloActive(faces_.buses.outputBusConfigs.get()));
}

bool ChannelStripPresenter::isStalled() const { return faces_.stalls.stalledBuses.get().count(bus_.id) > 0; }

const AudioOutputDevice* ChannelStripPresenter::device() const {
    return mixerpages::listedDevice(bus_, faces_.buses.deviceManager().devices());
}

void ChannelStripPresenter::setLevel(float db) { faces_.buses.updateBusVolume(bus_.id, db); }
void ChannelStripPresenter::toggleMute() { faces_.buses.toggleBusMute(bus_.id); }
void ChannelStripPresenter::toggleSolo() { faces_.buses.toggleBusSolo(bus_.id); }

void ChannelStripPresenter::submitName(const std::string& typed) {
    if (const auto refusal = busNameRefusal(typed))
        faces_.status.report(widgets::busNameRefusalNote(*refusal, bus_.name));
    else
        faces_.buses.updateBusName(bus_.id, typed);
    // Cleared on both paths and only after the report or the update, so whatever those calls
    // trigger at once still sees a rename in progress.
    renaming_ = false;
}

void ChannelStripPresenter::openEQ() {
    faces_.buses.selectBus(bus_.id);
    faces_.window.selectOperatorTab(mixerpages::kStripEQTab);
    faces_.window.showOperatorWindow();
}

}  // namespace veltro
