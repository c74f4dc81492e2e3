#pragma once

#include <memory>
#include <ostream>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/DspAppState.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Views/RoomWizard/Core/RoomWizardPresenter.hpp"
#include "Views/RoomWizard/Core/RoomWizardRules.hpp"

namespace veltro {

namespace roomwizard {
// A step in a failure message: its number.
inline void PrintTo(WizardStep step, std::ostream* out) { *out << stepNumber(step); }
}  // namespace roomwizard

using roomwizard::stepNumber;
using roomwizard::WizardStep;

// What a window host hands the wizard: the controller's collaborators and a new session of its.
inline RoomWizardPresenter::Faces wizardFaces(DspAppState& state) {
    return {state.status(), state.buses(), state.environment(), state.makeMeasurementSession()};
}

// Shows a step whatever the gates say, to set a test's scene up.
struct RoomWizardPresenterTestAccess {
    static void showStep(RoomWizardPresenter& wizard, roomwizard::WizardStep step) { wizard.currentStep_.set(step); }
};

// The whole session behind a wizard, as the tests drive and read it.
inline MeasurementSession& sessionOf(const RoomWizardPresenter& wizard) { return *wizard.sharedSession(); }

}  // namespace veltro
