/*
 * Passes the master level and mute straight through to the controller and holds no copy of either,
 * so after `changed` a view has to read `level`, `muted` or `readout` again to see the new state.
 */
#include "Views/MixerPages/Strips/Core/MasterStripPresenter.hpp"

#include "Controller/Master/MasterControl.hpp"

namespace veltro {

MasterStripPresenter::MasterStripPresenter(MasterControl& master) : master_(master) {
    relay_.add(master_.masterVolumeDb).add(master_.isMasterMuted);
}

float MasterStripPresenter::level() const { return master_.masterVolumeDb.get(); }
bool MasterStripPresenter::muted() const { return master_.isMasterMuted.get(); }
mixerpages::MasterReadout MasterStripPresenter::readout() const { return mixerpages::masterReadout(level(), muted()); }

void MasterStripPresenter::setLevel(float db) { master_.setMasterVolume(db); }
void MasterStripPresenter::toggleMute() { master_.toggleMasterMute(); }

}  // namespace veltro
