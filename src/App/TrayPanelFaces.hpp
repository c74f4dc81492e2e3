#pragma once

#include <memory>

#include "Controller/Api/NowPlayingFollower.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Views/TrayPanel/Core/TrayPanelPresenter.hpp"
#include "Views/TrayPanel/TrayPanelView.hpp"

namespace veltro {

// The owners the tray panel reads and drives: the shell, the Operator preview and the tests hand
// them from here.
inline TrayPanelPresenter::Faces trayPanelFaces(DspAppState& state) {
    return {.status = state.status(),
            .stalls = state.stalls(),
            .master = state.master(),
            .masterCommands = state.master(),
            .processingCommands = state.processing(),
            .profiles = state.profiles(),
            .profileCommands = state.profiles(),
            .buses = state.buses(),
            .busCommands = state.buses(),
            .operatorWindow = state.operatorWindow(),
            .nowPlaying = state.nowPlayingFollower(),
            .noAudioSession = state.environment().noAudioSession};
}

// The panel's presenter on those owners, and its live views' sources.
inline TrayPanelParts trayPanelParts(DspAppState& state) {
    return {std::make_unique<TrayPanelPresenter>(trayPanelFaces(state)), state.meters(),
            {state.status(), state.buses(), state.meters()}};
}

}  // namespace veltro
