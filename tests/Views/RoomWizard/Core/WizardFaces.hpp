#pragma once

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/DspAppState.hpp"
#include "Views/RoomWizard/Core/RoomWizardPresenter.hpp"

namespace veltro {

// What a window host hands the wizard: the controller's collaborators and a new session of its.
inline RoomWizardPresenter::Faces wizardFaces(DspAppState& state) {
    return {state.status(), state.buses(), state.environment(), state.makeMeasurementSession()};
}

}  // namespace veltro
