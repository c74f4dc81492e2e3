#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Measurement/Analysis/CorrectionType.hpp"
#include "Measurement/Session/MeasurementPhase.hpp"
#include "Platform/Async/Observable.hpp"
#include "Platform/Async/Task.hpp"
#include "Views/RoomWizard/Core/RoomWizardRules.hpp"

namespace veltro {

class BusEditor;
class MeasurementSession;
struct ControllerEnvironment;
struct ControllerStatus;

// The room-correction wizard without widgets: its measurement session, the current step, whether
// a run is in flight and the label typed for the next position; moving between steps and the
// actions that run the session's operations or change the buses.
//
// Moving between steps never starts or cancels an operation: Back and Next move one step (Next
// only when the step may be left, by roomwizard::canAdvanceFromStep), an indicator moves to a step
// that is reachable (roomwizard::stepIsReachable). Two operations move on by themselves once they
// succeed while their step is still on screen: a measured position from step 3 to 4, a computed
// correction from step 5 to 6. The first step is taken as it is: a step outside 1…6 shows an empty
// page, and Back and Next leave it as they would any step.
//
// The page widget reports shown() and hidden(). Main thread only; the controller outlives it.
class RoomWizardPresenter {
public:
    // The controller's collaborators the steps read and write, the environment whose executor and
    // worker pool run the operations, and the session the controller made for the wizard.
    struct Faces {
        ControllerStatus& status;
        BusEditor& buses;
        const ControllerEnvironment& environment;
        std::shared_ptr<MeasurementSession> session;
    };
    // Throws std::logic_error without a session (the controller has no microphone input to measure with).
    RoomWizardPresenter(Faces faces, int initialStep);
    // Cancels what the session runs when the page was shown; a pending continuation is skipped.
    ~RoomWizardPresenter();
    RoomWizardPresenter(const RoomWizardPresenter&) = delete;
    RoomWizardPresenter& operator=(const RoomWizardPresenter&) = delete;

    // The controller's collaborators the wizard's steps read and write.
    ControllerStatus& status() const { return status_; }
    BusEditor& buses() const { return buses_; }
    MeasurementSession& session() const { return *session_; }
    // Shared: an operation still running holds it after the wizard is gone.
    const std::shared_ptr<MeasurementSession>& sharedSession() const { return session_; }
    Observable<int>& currentStep() { return currentStep_; }
    // True while a measurement or a sweep of the buses runs.
    Observable<bool>& isMeasuring() { return isMeasuring_; }
    // The label typed for the next measured position.
    Observable<std::string>& positionLabel() { return positionLabel_; }

    // --- page events ---
    // Refreshes the session's microphones and presets the controller's selected bus when the
    // session has none; a second call before hidden() does nothing.
    void shown();
    // Cancels what the session runs.
    void hidden();

    // --- steps ---
    roomwizard::SessionResults results() const;
    bool canGoBack() const;
    bool canGoNext() const;
    void back();
    void next();
    // An indicator: nothing for a step that is not reachable.
    void goToStep(int step);
    // "Add a position" of the review: back to the measure step.
    void measureAnotherPosition();

    // --- operations ---
    // A measurement at the typed label; nothing while one runs. When it succeeded the label is
    // cleared and, when it had no warnings and step 3 is still shown, step 4 follows; a failed run
    // keeps the label.
    void measure();
    // Marks the wizard measuring while `operation` (a sweep of the buses) runs.
    void measureWhile(Task<void> operation);
    // The proposal's "Re-measure": sweeps the buses again while marked measuring, then records the
    // combined curve as the "after", also when the sweep failed.
    void remeasureAlignment();
    // Stops what the session runs (the Cancel buttons).
    void cancel();
    // Computes the correction; when it is ready and step 5 is still shown, step 6 follows.
    void computeCorrection();
    // The user's choice of correction type. A refusal of the earlier choice (the computing's
    // error phase, or the controller's message of a refused apply) is no longer true and goes.
    void chooseCorrectionType(CorrectionType type);
    // Whether Apply has a bus to go to: the selected bus exists and so does every bus a position
    // was measured on.
    bool applyTargetExists() const;
    // Loads a folder of impulse responses; a failure is said in the controller's message.
    void loadImpulseResponses(std::filesystem::path folder);
    // Sends the computed correction to the session's selected bus (nothing without
    // applyTargetExists, said in the controller's message): through the session when any
    // position was measured live, else the bands as the bus's EQ for the PEQ type, else the FIR
    // taps as the bus's correction filter, in place of an earlier one, kept with the bus and loaded
    // on its running output. A FIR while the bus has no running output is reported in the
    // controller's error message. Returns what was applied, in words; nothing when nothing was
    // (the session's phase or the controller's error message then says why).
    std::optional<std::string> applyCorrection();
    // Forgets the session's results and shows step 1; what was applied to the buses stays.
    void reset();

    // Awaits a session operation as a task on the main executor; `then` runs afterwards on the main
    // thread, and is skipped when the presenter is gone.
    void awaitOperation(Task<void> operation, std::function<void(RoomWizardPresenter&)> then = {});

private:
    std::optional<std::string> applyToTarget();

    ControllerStatus& status_;
    BusEditor& buses_;
    const ControllerEnvironment& environment_;
    std::shared_ptr<MeasurementSession> session_;
    Observable<int> currentStep_;
    Observable<bool> isMeasuring_{false};
    Observable<std::string> positionLabel_;
    bool shown_ = false;
    // The last refusals that a new choice of type takes back.
    std::optional<MeasurementPhase> computeRefusal_;
    std::optional<std::string> applyRefusal_;
    // Continuations hold it weakly: they do nothing once the presenter is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace veltro
