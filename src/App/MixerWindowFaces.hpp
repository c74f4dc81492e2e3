#pragma once

#include <memory>

#include "Controller/ControllerEnvironment.hpp"
#include "Controller/DspAppState.hpp"
#include "Views/MixerWindow/Core/MixerContainerPresenter.hpp"
#include "Views/MixerWindow/MixerContainerView.hpp"
#include "Views/MixerWindow/MixerPages.hpp"

class QWidget;

namespace veltro {

// What the mixer window's frame and its pages are handed of the controller: the window, the
// Operator preview and the tests build them here.
struct MixerWindowFaces {
    static MixerContainerPresenter::Faces frame(DspAppState& state) {
        return {state.status(), state.launch(), state.processing(), state.master(), state.profiles(),
                state.buses(), state.operatorWindow(), state.nowPlayingFollower(), *state.environment().executor,
                state.environment().noAudioSession};
    }
    static MixerPages::Faces pages(DspAppState& state) {
        const ControllerEnvironment& env = state.environment();
        return {state.status(),     state.buses(),      state.master(),   state.meters(),
                state.stalls(),     state.operatorWindow(), state.processing(), *env.executor,
                *env.settings,      *env.presets};
    }
    static MixerContainerView* makeContainer(DspAppState& state, QWidget* parent = nullptr) {
        return new MixerContainerView(std::make_unique<MixerContainerPresenter>(frame(state)), pages(state), parent);
    }
};

}  // namespace veltro
