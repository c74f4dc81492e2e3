/*
 * Drives the room-correction wizard: it holds the current step, passes the page's commands to the
 * measurement workflows and moves on when their results arrive. Changes in the session's
 * observables are condensed into a set of presence flags, which decide the steps that can be
 * reached. Long operations run as tasks whose follow-up is skipped once the presenter is gone.
 * Refusals from computing and applying are remembered so that leaving the step, choosing another
 * type or resetting can withdraw them. The page pairs shown() with hidden(), and hiding cancels
 * what the session is doing.
 */
#include "Views/RoomWizard/Core/RoomWizardPresenter.hpp"

#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/ControllerEnvironment.hpp"
#include "Measurement/Session/BusSweep.hpp"
#include "Measurement/Session/CorrectionApplication.hpp"
#include "Measurement/Session/CorrectionDesign.hpp"
#include "Measurement/Session/LevelMonitor.hpp"
#include "Measurement/Session/MeasurementSessionCore.hpp"
#include "Measurement/Session/MicrophoneCheck.hpp"
#include "Measurement/Session/PositionMeasurement.hpp"
#include "Platform/Async/ConnectionBag.hpp"
#include "Views/RoomWizard/Core/RoomWizardCorrectionTexts.hpp"
#include "Views/RoomWizard/Core/RoomWizardDeviceTexts.hpp"
#include "Views/RoomWizard/Core/RoomWizardReviewTexts.hpp"

namespace veltro {

using roomwizard::WizardStep;
using roomwizard::stepNumber;

namespace {

// Runs in the constructor's initialiser list, so a missing session throws before any workflow is
// used and no presenter comes into being.
MeasurementWorkflows wizardWorkflows(std::shared_ptr<MeasurementSession> session) {
    if (!session) throw std::logic_error("The room-correction wizard needs the controller's microphone input");
    return workflowsOf(std::move(session));
}

// Runs `slot` on each change of `source` while the bag keeps the connection.
template <typename T>
void feedFrom(ReadOnlyObservable<T>& source, std::function<void()> slot, ConnectionBag& connections) {
    // The new value is ignored because the slot reads the state it needs itself; this lets sources
    // of different types share one slot.
    connections += source.changed.connect([slot = std::move(slot)](const T&) { slot(); });
}

// The parameters are taken by value so that they live in the coroutine frame across the wait. The
// presenter is a bare pointer and may dangle by then, so the token is locked before the pointer is
// used. An empty follow-up is allowed, for operations whose results arrive through observables
// alone.
Task<void> continuing(Task<void> operation, std::weak_ptr<int> alive, RoomWizardPresenter* presenter,
                      std::function<void(RoomWizardPresenter&)> then) {
    co_await std::move(operation);
    if (alive.lock() && then) then(*presenter);
}

// The folder's load with its failure said as the controller's message; `session` holds the
// workflow while the load runs.
Task<void> loadingImpulseResponses([[maybe_unused]] std::shared_ptr<MeasurementSession> session,
                                   PositionMeasurement& positions, std::filesystem::path folder,
                                   ControllerStatus& status, const char* loadFailed) {
    // A failure is caught and turned into a message, so the task itself ends normally. The status
    // object and the message text are borrowed and must outlive the load.
    std::exception_ptr failure;
    try {
        co_await positions.loadImpulseResponsesInBackground(std::move(folder));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) status.report(roomwizard::folderFailureText(loadFailed, failure));
}

// The sweep, then the combined curve copied as the "after", also when the sweep failed; `session`
// holds the workflow meanwhile.
Task<void> sweepAgainAndRecord([[maybe_unused]] std::shared_ptr<MeasurementSession> session, BusSweep& sweep) {
    co_await sweep.measureAll();
    sweep.recordProposalAfter();
}

}  // namespace

// Members are initialised in the order the class declares them, so workflows_ has to be declared
// before readings_, which is built from it.
RoomWizardPresenter::RoomWizardPresenter(Faces faces, WizardStep initialStep, const roomwizard::RoomWizardTexts& texts)
    : status_(faces.status), buses_(faces.buses), environment_(faces.environment), texts_(texts),
      workflows_(wizardWorkflows(std::move(faces.session))),
      readings_(roomwizard::RoomWizardReadings::of(workflows_, faces.buses.outputBusConfigs, faces.buses.programMutes,
                                                   faces.buses.trialHeld)), currentStep_(initialStep) {
    // These seven sources match the seven flags that feedResults() fills. A flag added there needs
    // its source connected here, or it would go stale until another source changes.
    const roomwizard::RoomWizardReadings& r = readings_;
    const auto feed = [this] { feedResults(); };
    feedFrom(r.selectedBusID, feed, feeding_);
    feedFrom(r.selectedInputDevice, feed, feeding_);
    feedFrom(r.positions, feed, feeding_);
    feedFrom(r.averagedSmoothedResponse, feed, feeding_);
    feedFrom(r.correctionFIR, feed, feeding_);
    feedFrom(r.correctionPEQBands, feed, feeding_);
    feedFrom(r.correctedResponse, feed, feeding_);
    // The connections report later changes, so this first call picks up what the session already
    // holds, such as positions measured earlier.
    feedResults();
}

RoomWizardPresenter::~RoomWizardPresenter() {
    // Cancels if the page is still shown; after an earlier hidden() this does nothing.
    hidden();
}

// Rebuilds all flags instead of changing the one that fired, so the order in which the sources
// report does not matter. A flag says that a result is present, not what it contains: replacing
// one microphone with another leaves microphoneChosen true.
void RoomWizardPresenter::feedResults() {
    const MeasurementWorkflows& w = workflows_;
    roomwizard::SessionResults r;
    r.busChosen = w.core.selectedBusID().get().has_value();
    r.microphoneChosen = w.core.selectedInputDevice().get().has_value();
    r.hasPositions = !w.positions.positions.get().empty();
    r.hasAverage = w.positions.averagedSmoothedResponse.get().has_value();
    r.hasFIR = w.correction.correctionFIR.get().has_value();
    r.hasBands = w.correction.correctionPEQBands.get().has_value();
    r.hasCorrected = w.correction.correctedResponse.get().has_value();
    results_.set(r);
}

void RoomWizardPresenter::shown() {
    // Repeated calls have no effect until hidden() clears the flag. A bus already chosen in the
    // session is kept below; the controller's selection just fills a gap.
    if (shown_) return;
    shown_ = true;
    // The session is bound to the controller for good when it is made.
    MeasurementSessionCore& session = workflows_.core;
    session.refreshInputDevices();
    // A controller's selection that names no configured bus leaves none chosen.
    if (!session.selectedBusID().get()) static_cast<void>(session.selectBus(buses_.selectedBusId.get()));
}

void RoomWizardPresenter::hidden() {
    // A presenter that was never shown leaves the session's operations alone, which matters
    // because the session is shared and may be busy for someone else.
    if (!shown_) return;
    shown_ = false;
    workflows_.lifecycle.cancel();
}

bool RoomWizardPresenter::canGoBack() const { return currentStep_.get() > WizardStep::devices; }

bool RoomWizardPresenter::canGoNext() const {
    const WizardStep step = currentStep_.get();
    // The last step is ruled out first, so next() cannot compute a step number past the end.
    return stepNumber(step) < roomwizard::kTotalSteps && roomwizard::canAdvanceFromStep(step, results_.get());
}

void RoomWizardPresenter::back() {
    // Also guards the subtraction below, which at the first step would give a value outside the
    // steps.
    if (!canGoBack()) return;
    // A refusal belongs to the step left.
    dropRefusals();
    currentStep_.set(WizardStep{stepNumber(currentStep_.get()) - 1});
}

void RoomWizardPresenter::next() {
    // Unlike back(), going forward leaves remembered refusals in place.
    if (canGoNext()) currentStep_.set(WizardStep{stepNumber(currentStep_.get()) + 1});
}

void RoomWizardPresenter::goToStep(WizardStep step) {
    // The range is tested first because a WizardStep made from a number can hold a value that
    // names no step. A step that is out of range or not reachable is ignored and the current one
    // stays.
    if (step >= WizardStep::devices && step <= WizardStep::apply &&
        roomwizard::stepIsReachable(step, results_.get()))
        currentStep_.set(step);
}

// Sets the step directly, without the reachability test that goToStep() makes.
void RoomWizardPresenter::measureAnotherPosition() { currentStep_.set(WizardStep::measure); }

void RoomWizardPresenter::measure() {
    // The flag is raised before the operation starts, so a second press during the wait returns
    // here and no second run is queued.
    if (isMeasuring_.get()) return;
    isMeasuring_.set(true);
    // The flag is cleared first so that a failed or cancelled run also frees the button. Success
    // is read from the phase: with any other phase the label is kept for another try. After a
    // success the label is emptied, and the step changes just when the user is still on the
    // measure step, so nobody is pulled away from a page they have since opened.
    awaitOperation(workflows_.positions.run(positionLabel_.get(), false, false), [](RoomWizardPresenter& wizard) {
        wizard.isMeasuring_.set(false);
        if (wizard.readings_.phase.get() != MeasurementPhase::analysisReady()) return;
        wizard.positionLabel_.set(std::string());
        // A capture with warnings stays on the measure step, where they are shown.
        if (wizard.currentStep_.get() == WizardStep::measure &&
            wizard.workflows_.positions.lastCaptureWarnings.get().empty())
            wizard.currentStep_.set(WizardStep::review);
    });
}

void RoomWizardPresenter::measureWhile(Task<void> operation) {
    // Raises the same flag as measure(), so measure() returns at once while a sweep is awaited.
    isMeasuring_.set(true);
    awaitOperation(std::move(operation), [](RoomWizardPresenter& wizard) { wizard.isMeasuring_.set(false); });
}

void RoomWizardPresenter::remeasureAlignment() {
    measureWhile(sweepAgainAndRecord(workflows_.session, workflows_.sweep));
}

void RoomWizardPresenter::cancel() { workflows_.lifecycle.cancel(); }

void RoomWizardPresenter::computeCorrection() {
    // The earlier refusal is forgotten, not withdrawn, so a later dropRefusals() concerns this run
    // alone.
    computeRefusal_.reset();
    awaitOperation(workflows_.correction.compute(), [](RoomWizardPresenter& wizard) {
        const MeasurementPhase& phase = wizard.readings_.phase.get();
        // The whole phase is copied, because withdrawError() is later handed exactly the error
        // that this run left.
        if (phase.phaseCase() == MeasurementPhase::Case::error) wizard.computeRefusal_ = phase;
        // Moves on just from the tune step: a user who went elsewhere during the computation stays
        // there and finds the result later.
        if (phase == MeasurementPhase::correctionReady() && wizard.currentStep_.get() == WizardStep::tune)
            wizard.currentStep_.set(WizardStep::apply);
    });
}

bool RoomWizardPresenter::chooseCorrectionType(CorrectionType type) {
    // If the type is not taken, the method returns before the refusals are dropped, so their
    // messages remain.
    if (!workflows_.correction.chooseType(type)) return false;
    dropRefusals();
    return true;
}

void RoomWizardPresenter::dropRefusals() {
    // Withdraws what computeCorrection() and applyCorrection() remembered. The optionals are
    // emptied afterwards because their values are the arguments here; a second call then finds
    // nothing to withdraw.
    if (computeRefusal_) workflows_.core.withdrawError(*computeRefusal_);
    if (applyRefusal_) status_.withdraw(*applyRefusal_);
    computeRefusal_.reset();
    applyRefusal_.reset();
}

bool RoomWizardPresenter::applyTargetExists() const { return workflows_.application.targetExists(); }

void RoomWizardPresenter::loadImpulseResponses(std::filesystem::path folder) {
    awaitOperation(loadingImpulseResponses(workflows_.session, workflows_.positions, std::move(folder), status_,
                                           texts_.review.loadFailed));
}

std::optional<std::string> RoomWizardPresenter::applyCorrection() {
    // Cleared first so that a successful apply leaves no old refusal to withdraw.
    applyRefusal_.reset();
    std::optional<std::string> applied = applyToTarget();
    // A refusal said in the controller's message is the one a new choice of type takes back.
    if (!applied && status_.errorMessage.get()) applyRefusal_ = status_.errorMessage.get();
    return applied;
}

std::optional<std::string> RoomWizardPresenter::applyToTarget() {
    using Kind = CorrectionApplication::Outcome::Kind;
    const auto outcome = workflows_.application.apply(texts_.correction.correctionSource);
    // Without an outcome nothing is reported here; applyCorrection() still remembers a message if
    // the status holds one.
    if (!outcome) return std::nullopt;
    switch (outcome->kind) {
        // The meaning of count depends on the kind: 3 with bands gives "Applied 3 cuts to Main",
        // while 4096 with a filter gives "Applied a 4096-tap correction filter to Main".
        case Kind::appliedBands: return roomwizard::appliedCutsText(outcome->count, outcome->busName);
        case Kind::appliedFilter: return roomwizard::appliedFilterText(outcome->count, outcome->busName);
        case Kind::targetGone: status_.report(texts_.correction.targetGone); break;
        case Kind::notRunning: status_.report(texts_.correction.notRunning); break;
        // Adds no message of its own. Like the two cases above it ends in an empty result, which
        // callers read as not applied.
        case Kind::refused: break;
    }
    return std::nullopt;
}

void RoomWizardPresenter::reset() {
    dropRefusals();
    workflows_.lifecycle.reset();
    // Set directly, so returning to the first step does not depend on which steps the flags allow.
    currentStep_.set(WizardStep::devices);
}

// The caller gets no handle and does not wait, so work that needs the finished operation belongs
// in the follow-up. The executor and the worker pool are dereferenced, so both must exist by the
// time this is called.
void RoomWizardPresenter::awaitOperation(Task<void> operation, std::function<void(RoomWizardPresenter&)> then) {
    const ControllerEnvironment& env = environment_;
    // Making the session gave the environment a worker pool when it had none.
    startTask(continuing(std::move(operation), alive_, this, std::move(then)),
              TaskContext::make(*env.executor, *env.workerPool));
}

// This setter and those below store nothing in the presenter. A new bus or microphone comes back
// through the observables connected in the constructor, which then refresh the step flags.
bool RoomWizardPresenter::selectBus(const std::optional<Uuid>& id) { return workflows_.core.selectBus(id); }

bool RoomWizardPresenter::selectMicrophone(const std::optional<AudioInputDevice>& device) {
    return workflows_.core.selectInputDevice(device);
}

bool RoomWizardPresenter::selectChannel(int channel) { return workflows_.core.selectInputChannel(channel); }

void RoomWizardPresenter::refreshMicrophones() { workflows_.core.refreshInputDevices(); }

void RoomWizardPresenter::noteMicrophoneChanged() { workflows_.microphone.noteInputSelectionChanged(); }

bool RoomWizardPresenter::setSweepDuration(float seconds) { return workflows_.positions.setSweepDuration(seconds); }

bool RoomWizardPresenter::setSignalLevel(float levelDb) { return workflows_.core.setSignalLevel(levelDb); }

bool RoomWizardPresenter::setCorrectionConfig(const CorrectionConfig& config) {
    return workflows_.correction.setConfig(config);
}

// Follows the phase, not the monitor: after a tone ends levels may still arrive under "Start".
void RoomWizardPresenter::toggleMonitor() {
    // Uses the same test as the button's label, so a press does what the label says. Stopping is a
    // direct call, while starting is an operation to await.
    if (roomwizard::monitorButtonStops(readings_.phase.get())) workflows_.level.stopAndShowIdle();
    else awaitOperation(workflows_.level.start());
}

void RoomWizardPresenter::playTestTone() { workflows_.level.playTestTone(); }

void RoomWizardPresenter::checkPinkNoise() { awaitOperation(workflows_.microphone.runPinkSanityCheck()); }

void RoomWizardPresenter::loadCalibration(std::filesystem::path file) {
    awaitOperation(workflows_.microphone.loadFile(std::move(file)));
}

// Runs the sweep alone; remeasureAlignment() is the path that also records the "after" curve.
void RoomWizardPresenter::measureAllBuses() { measureWhile(workflows_.sweep.measureAll()); }

void RoomWizardPresenter::applyProposal() { workflows_.sweep.applyProposal(); }

void RoomWizardPresenter::keepProposal() { workflows_.sweep.keepProposal(); }

void RoomWizardPresenter::discardProposal() { workflows_.sweep.discardProposal(); }

void RoomWizardPresenter::removePosition(const Uuid& id) { workflows_.positions.removePosition(id); }

void RoomWizardPresenter::saveImpulseResponses(const std::filesystem::path& folder) {
    // Unlike loading, saving finishes before this method returns, so the caller waits for the
    // disk. Failures end as a status message and do not reach the caller as exceptions.
    try {
        workflows_.positions.saveImpulseResponses(folder);
    } catch (...) {
        status_.report(roomwizard::folderFailureText(texts_.review.saveFailed, std::current_exception()));
    }
}

void RoomWizardPresenter::unmuteSignalMutedBus(const Uuid& id) { workflows_.core.unmuteSignalMutedBus(id); }

void RoomWizardPresenter::forgetUnmutedBuses() { workflows_.core.forgetUnmutedBuses(); }

ReadOnlyObservable<std::vector<OutputBusConfig>>& RoomWizardPresenter::busList() { return buses_.buses(); }

const OutputBusConfig* RoomWizardPresenter::filterApplyReplaces() const { return workflows_.application.filterReplaced(); }

const OutputBusConfig* RoomWizardPresenter::bandsApplyReplaces() const { return workflows_.application.bandsReplaced(); }

bool RoomWizardPresenter::restoreBusBands(const Uuid& id, const PEQBandText& bands) {
    // Writes straight to the bus editor, past the measurement workflows. The presenter keeps no
    // copy of replaced bands, so a caller offering an undo must save them before applying.
    return buses_.updateBusPEQ(id, bands);
}

}  // namespace veltro
