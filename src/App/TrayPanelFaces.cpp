/*
 * Fills the tray panel presenter's Faces from the parts of one DspAppState. Designated
 * initialisers must follow the order in which Faces declares its members, so a new entry belongs
 * at its declared place.
 */
#include "App/TrayPanelFaces.hpp"

#include "Controller/DspAppState.hpp"

namespace veltro {

TrayPanelPresenter::Faces trayPanelFaces(DspAppState& state) {
    return {.status = state.status(),
            .stalls = state.stalls(),
            .master = state.master(),
            .processing = state.processing(),
            .profiles = state.profiles(),
            .buses = state.buses(),
            .operatorWindow = state.operatorWindow(),
            .nowPlaying = state.nowPlayingFollower(),
            .meters = state.meters(),
            .model = state.readModel(),
            .noAudioSession = state.environment().noAudioSession};
}

}  // namespace veltro
