#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Measurement/Analysis/CorrectionConfig.hpp"
#include "Measurement/Analysis/CorrectionType.hpp"
#include "Measurement/Recording/AudioInputDevice.hpp"
#include "Measurement/Session/MeasurementPhase.hpp"
#include "Measurement/Session/MeasurementWorkflows.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/PEQBandText.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Async/ConnectionBag.hpp"
#include "Platform/Async/Observable.hpp"
#include "Platform/Async/ReadOnlyObservable.hpp"
#include "Platform/Async/Task.hpp"
#include "Views/RoomWizard/Core/RoomWizardReadings.hpp"
#include "Views/RoomWizard/Core/RoomWizardRules.hpp"
#include "Views/RoomWizard/Core/RoomWizardTexts.hpp"

namespace veltro {

class BusEditor;
class MeasurementSession;
struct ControllerEnvironment;
struct ControllerStatus;
struct RoomWizardPresenterTestAccess;

// The room-correction wizard without widgets: its measurement session's workflows, the current
// step, the gates' inputs, whether a run is in flight and the label typed for the next position;
// moving between steps and the actions that run the session's operations or change the buses.
// The wizard's widgets talk to it alone: they read and follow what it publishes, read-only
// (readings(), the step, the gates' inputs), and change the session and the buses through its
// operations, which the session's own operations check.
//
// Moving between steps never starts or cancels an operation: Back and Next move one step (Next
// only when the step may be left, by roomwizard::canAdvanceFromStep), an indicator moves to a step
// that is reachable (roomwizard::stepIsReachable). Two operations move on by themselves once they
// succeed while their step is still on screen: a measured position from measure to review, a
// computed correction from tune to apply. The first step is taken as it is: a step outside 1…6
// shows an empty page, and Back and Next leave it as they would any step.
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
    RoomWizardPresenter(Faces faces, roomwizard::WizardStep initialStep,
                        const roomwizard::RoomWizardTexts& texts = roomwizard::kRoomWizardTexts);
    // Cancels what the session runs when the page was shown; a pending continuation is skipped.
    ~RoomWizardPresenter();
    RoomWizardPresenter(const RoomWizardPresenter&) = delete;
    RoomWizardPresenter& operator=(const RoomWizardPresenter&) = delete;

    // The texts of the wizard's steps, as handed to it.
    const roomwizard::RoomWizardTexts& texts() const { return texts_; }
    // What the widgets read and follow of the session and the controller's buses.
    const roomwizard::RoomWizardReadings& readings() const { return readings_; }
    // Shared: an operation still running holds it after the wizard is gone.
    const std::shared_ptr<MeasurementSession>& sharedSession() const { return workflows_.session; }
    // The buses as the controller lists them, read-only: what a question about one of them watches.
    ReadOnlyObservable<std::vector<OutputBusConfig>>& busList();
    ReadOnlyObservable<roomwizard::WizardStep>& currentStep() { return currentStep_; }
    // What the gates of Next and the step indicators read of the session, kept here alone.
    ReadOnlyObservable<roomwizard::SessionResults>& results() { return results_; }
    // True while a measurement or a sweep of the buses runs.
    ReadOnlyObservable<bool>& isMeasuring() { return isMeasuring_; }
    // The label typed for the next measured position.
    ReadOnlyObservable<std::string>& positionLabel() { return positionLabel_; }
    void setPositionLabel(std::string label) { positionLabel_.set(std::move(label)); }

    // --- page events ---
    // Refreshes the session's microphones and presets the controller's selected bus when the
    // session has none; a second call before hidden() does nothing.
    void shown();
    // Cancels what the session runs.
    void hidden();

    // --- steps ---
    bool canGoBack() const;
    bool canGoNext() const;
    // Also takes back the refusals of the step left.
    void back();
    void next();
    // An indicator: nothing for a step that is not reachable.
    void goToStep(roomwizard::WizardStep step);
    // "Add a position" of the review: back to the measure step.
    void measureAnotherPosition();

    // --- the user's choices: each is the session's to check; false when it refused and nothing changed ---
    // The bus to measure (the devices step) or to apply to (the apply step); none clears it.
    bool selectBus(const std::optional<Uuid>& id);
    // The microphone, as the session lists it; none clears it. The channel stays as it was.
    bool selectMicrophone(const std::optional<AudioInputDevice>& device);
    // The selected microphone's channel, from 0.
    bool selectChannel(int channel);
    // Lists the microphones again; the selections stay.
    void refreshMicrophones();
    // The microphone changed while the devices step shows: a Continuity microphone fails the calibration.
    void noteMicrophoneChanged();
    bool setSweepDuration(float seconds);
    bool setSignalLevel(float levelDb);
    bool setCorrectionConfig(const CorrectionConfig& config);

    // --- operations ---
    // Start Monitor, or while the phase is the monitor's, Stop Monitor (which shows idle).
    void toggleMonitor();
    void playTestTone();
    // The pink-noise check of the selected microphone.
    void checkPinkNoise();
    // Loads a microphone calibration file; the outcome shows in the calibration state.
    void loadCalibration(std::filesystem::path file);
    // Sweeps every bus in turn while marked measuring.
    void measureAllBuses();
    // The alignment proposal: try it on the live buses, keep it, or put the buses back.
    void applyProposal();
    void keepProposal();
    void discardProposal();
    void removePosition(const Uuid& id);
    // The positions as impulse-response files; a failure is said in the controller's message.
    void saveImpulseResponses(const std::filesystem::path& folder);
    // Unmutes a bus that a stopped test signal muted; forgets those found unmuted or gone.
    void unmuteSignalMutedBus(const Uuid& id);
    void forgetUnmutedBuses();
    // The bus whose correction filter, or whose own EQ bands, an apply now would replace; none
    // when it replaces nothing the user set.
    const OutputBusConfig* filterApplyReplaces() const;
    const OutputBusConfig* bandsApplyReplaces() const;
    // Puts a bus's own bands back (the undo of an apply over them); false when the bus refused them.
    bool restoreBusBands(const Uuid& id, const PEQBandText& bands);
    // A measurement at the typed label; nothing while one runs. When it succeeded the label is
    // cleared and, when it had no warnings and the measure step is still shown, the review follows;
    // a failed run keeps the label.
    void measure();
    // Marks the wizard measuring while `operation` (a sweep of the buses) runs.
    void measureWhile(Task<void> operation);
    // The proposal's "Re-measure": sweeps the buses again while marked measuring, then records the
    // combined curve as the "after", also when the sweep failed.
    void remeasureAlignment();
    // Stops what the session runs (the Cancel buttons).
    void cancel();
    // Computes the correction; when it is ready and the tune step is still shown, apply follows.
    void computeCorrection();
    // The user's choice of correction type. A refusal of the earlier choice (the computing's
    // error phase, or the controller's message of a refused apply) is no longer true and goes.
    bool chooseCorrectionType(CorrectionType type);
    // Whether Apply has a bus to go to: the selected bus exists and so does every bus a position
    // was measured on.
    bool applyTargetExists() const;
    // Loads a folder of impulse responses; a failure is said in the controller's message.
    void loadImpulseResponses(std::filesystem::path folder);
    // Sends the computed correction to the session's selected bus through the session's
    // CorrectionApplication (nothing without applyTargetExists, said in the controller's message;
    // a FIR while the bus has no running output is said there too). Returns what was applied, in
    // words; nothing when nothing was (the session's phase or the controller's error message then
    // says why).
    std::optional<std::string> applyCorrection();
    // Forgets the session's results with their warnings and refusals and shows the first step;
    // what was applied to the buses stays.
    void reset();

    // Awaits a session operation as a task on the main executor; `then` runs afterwards on the main
    // thread, and is skipped when the presenter is gone.
    void awaitOperation(Task<void> operation, std::function<void(RoomWizardPresenter&)> then = {});

private:
    friend struct RoomWizardPresenterTestAccess;

    std::optional<std::string> applyToTarget();
    void feedResults();
    // Takes back the refusals of the correction (the computing's error phase, the controller's
    // message of a refused apply) when what they were about goes: a new type, Back, Reset All.
    void dropRefusals();

    ControllerStatus& status_;
    BusEditor& buses_;
    const ControllerEnvironment& environment_;
    const roomwizard::RoomWizardTexts texts_;
    const MeasurementWorkflows workflows_;
    const roomwizard::RoomWizardReadings readings_;
    Observable<roomwizard::WizardStep> currentStep_;
    Observable<roomwizard::SessionResults> results_;
    // The connections that feed `results_` from the session.
    ConnectionBag feeding_;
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
