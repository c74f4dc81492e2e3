#pragma once

#include <memory>

#include "Controller/DspAppState.hpp"
#include "Views/TrayPanel/Core/TrayPanelPresenter.hpp"

namespace veltro::testing {

// The tray panel's collaborators on a test's controller, as the application hands them.
inline TrayPanelPresenter::Faces trayPanelTestFaces(DspAppState& state) {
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

inline std::unique_ptr<TrayPanelPresenter> trayPanelTestPresenter(DspAppState& state) {
    return std::make_unique<TrayPanelPresenter>(trayPanelTestFaces(state));
}

}  // namespace veltro::testing
