#pragma once

#include "Controller/DspAppState.hpp"
#include "Views/TrayPanel/Core/TrayPanelPresenter.hpp"

namespace veltro {

// The collaborators of the controller the tray panel reads and drives: the shell, the Operator
// preview and the tests hand them from here.
inline TrayPanelPresenter::Faces trayPanelFaces(DspAppState& state) {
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
