#include "Views/RoomWizard/Core/RoomWizardPresenter.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/ControllerEnvironment.hpp"
#include "Measurement/Analysis/CorrectionBand.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Views/RoomWizard/Core/RoomWizardCorrectionTexts.hpp"
#include "Views/RoomWizard/Core/RoomWizardReviewTexts.hpp"

namespace veltro {

namespace {

std::shared_ptr<MeasurementSession> wizardSession(std::shared_ptr<MeasurementSession> session) {
    if (!session) throw std::logic_error("The room-correction wizard needs the controller's microphone input");
    return session;
}

Task<void> continuing(Task<void> operation, std::weak_ptr<int> alive, RoomWizardPresenter* presenter,
                      std::function<void(RoomWizardPresenter&)> then) {
    co_await std::move(operation);
    if (alive.lock() && then) then(*presenter);
}

// The folder's load with its failure said as the controller's message.
Task<void> loadingImpulseResponses(std::shared_ptr<MeasurementSession> session, std::filesystem::path folder,
                                   ControllerStatus& status) {
    std::exception_ptr failure;
    try {
        co_await session->loadImpulseResponsesInBackground(std::move(folder));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) status.errorMessage.set(roomwizard::folderFailureText(roomwizard::kLoadFailed, failure));
}

// The sweep, then the combined curve copied as the "after", also when the sweep failed.
Task<void> sweepAgainAndRecord(std::shared_ptr<MeasurementSession> session) {
    co_await session->measureAllBuses();
    session->recordProposalAfter();
}

}  // namespace

RoomWizardPresenter::RoomWizardPresenter(Faces faces, int initialStep)
    : status_(faces.status), buses_(faces.buses), environment_(faces.environment),
      session_(wizardSession(std::move(faces.session))), currentStep_(initialStep) {}

RoomWizardPresenter::~RoomWizardPresenter() { hidden(); }

void RoomWizardPresenter::shown() {
    if (shown_) return;
    shown_ = true;
    // The session is bound to the controller for good when it is made.
    session_->refreshInputDevices();
    if (!session_->selectedBusID().get()) session_->selectedBusID().set(buses_.selectedBusId.get());
}

void RoomWizardPresenter::hidden() {
    if (!shown_) return;
    shown_ = false;
    session_->cancel();
}

roomwizard::SessionResults RoomWizardPresenter::results() const { return roomwizard::resultsOf(*session_); }

bool RoomWizardPresenter::canGoBack() const { return currentStep_.get() > 1; }

bool RoomWizardPresenter::canGoNext() const {
    const int step = currentStep_.get();
    return step < roomwizard::kTotalSteps && roomwizard::canAdvanceFromStep(step, results());
}

void RoomWizardPresenter::back() {
    if (canGoBack()) currentStep_.set(currentStep_.get() - 1);
}

void RoomWizardPresenter::next() {
    if (canGoNext()) currentStep_.set(currentStep_.get() + 1);
}

void RoomWizardPresenter::goToStep(int step) {
    if (step >= 1 && step <= roomwizard::kTotalSteps && roomwizard::stepIsReachable(step, results()))
        currentStep_.set(step);
}

void RoomWizardPresenter::measureAnotherPosition() { currentStep_.set(roomwizard::kMeasureStep); }

void RoomWizardPresenter::measure() {
    if (isMeasuring_.get()) return;
    isMeasuring_.set(true);
    awaitOperation(session_->runMeasurement(positionLabel_.get(), false, false), [](RoomWizardPresenter& wizard) {
        wizard.isMeasuring_.set(false);
        if (wizard.session_->phase().get() != MeasurementPhase::analysisReady()) return;
        wizard.positionLabel_.set(std::string());
        // A capture with warnings stays on step 3, where they are shown.
        if (wizard.currentStep_.get() == 3 && wizard.session_->lastCaptureWarnings().get().empty())
            wizard.currentStep_.set(4);
    });
}

void RoomWizardPresenter::measureWhile(Task<void> operation) {
    isMeasuring_.set(true);
    awaitOperation(std::move(operation), [](RoomWizardPresenter& wizard) { wizard.isMeasuring_.set(false); });
}

void RoomWizardPresenter::remeasureAlignment() { measureWhile(sweepAgainAndRecord(session_)); }

void RoomWizardPresenter::cancel() { session_->cancel(); }

void RoomWizardPresenter::computeCorrection() {
    computeRefusal_.reset();
    awaitOperation(session_->computeCorrection(), [](RoomWizardPresenter& wizard) {
        const MeasurementPhase& phase = wizard.session_->phase().get();
        if (phase.phaseCase() == MeasurementPhase::Case::error) wizard.computeRefusal_ = phase;
        if (phase == MeasurementPhase::correctionReady() && wizard.currentStep_.get() == 5) wizard.currentStep_.set(6);
    });
}

void RoomWizardPresenter::chooseCorrectionType(CorrectionType type) {
    session_->correctionType().set(type);
    if (computeRefusal_ && session_->phase().get() == *computeRefusal_) session_->phase().set(MeasurementPhase::idle());
    if (applyRefusal_ && status_.errorMessage.get() == applyRefusal_) status_.errorMessage.set(std::nullopt);
    computeRefusal_.reset();
    applyRefusal_.reset();
}

bool RoomWizardPresenter::applyTargetExists() const {
    const std::vector<OutputBusConfig>& buses = buses_.outputBusConfigs.get();
    const std::optional<Uuid>& target = session_->selectedBusID().get();
    if (!target || findOutputBus(buses, *target) == nullptr) return false;
    const std::vector<MeasurementPosition>& positions = session_->positions().get();
    return std::all_of(positions.begin(), positions.end(), [&](const MeasurementPosition& p) {
        return !p.sourceBusID() || findOutputBus(buses, *p.sourceBusID()) != nullptr;
    });
}

void RoomWizardPresenter::loadImpulseResponses(std::filesystem::path folder) {
    awaitOperation(loadingImpulseResponses(session_, std::move(folder), status_));
}

std::optional<std::string> RoomWizardPresenter::applyCorrection() {
    applyRefusal_.reset();
    std::optional<std::string> applied = applyToTarget();
    // A refusal said in the controller's message is the one a new choice of type takes back.
    if (!applied && status_.errorMessage.get()) applyRefusal_ = status_.errorMessage.get();
    return applied;
}

std::optional<std::string> RoomWizardPresenter::applyToTarget() {
    MeasurementSession& session = *session_;
    const std::optional<Uuid> target = session.selectedBusID().get();
    if (!target) return std::nullopt;
    if (!applyTargetExists()) {
        status_.errorMessage.set(std::string(roomwizard::kTargetGone));
        return std::nullopt;
    }
    const auto busName = [&]() -> std::string {
        const OutputBusConfig* bus = findOutputBus(buses_.outputBusConfigs.get(), *target);
        return bus ? bus->name : std::string();
    };
    const std::vector<MeasurementPosition>& positions = session.positions().get();
    if (std::any_of(positions.begin(), positions.end(),
                    [](const MeasurementPosition& p) { return p.sourceBusID().has_value(); })) {
        // The session reports its refusal in its phase.
        if (!session.applyMeasuredCorrection()) return std::nullopt;
        const auto& bands = session.correctionPEQBands().get();
        return roomwizard::appliedCutsText(bands ? bands->size() : 0, busName());
    }
    if (session.correctionType().get() == CorrectionType::peq) {
        const auto& bands = session.correctionPEQBands().get();
        // A refusal leaves its message in the controller and the EQ as it was.
        if (!bands) return std::nullopt;
        // Bands of no known type go as their text, which the controller refuses.
        const auto typed = correctionEQBands(*bands);
        if (!buses_.updateBusPEQ(*target, typed ? PEQText(*typed) : PEQText(correctionBandsToJSON(*bands))))
            return std::nullopt;
        return roomwizard::appliedCutsText(bands->size(), busName());
    }
    const std::optional<std::vector<float>>& fir = session.correctionFIR().get();
    if (!fir) return std::nullopt;
    const std::optional<double> busRate = buses_.runningSampleRate(*target);
    if (!busRate) {
        status_.errorMessage.set(std::string(roomwizard::kNotRunning));
        return std::nullopt;
    }
    const std::optional<FrequencyResponse>& average = session.averagedSmoothedResponse().get();
    // Replaces this wizard's earlier correction on the bus; imported filters stay. A refusal is
    // said in the controller's error message.
    if (!buses_.applyCorrectionFIR(*target, roomwizard::kCorrectionSource, *fir, average ? average->sampleRate : *busRate))
        return std::nullopt;
    return roomwizard::appliedFilterText(fir->size(), busName());
}

void RoomWizardPresenter::reset() {
    session_->reset();
    currentStep_.set(1);
}

void RoomWizardPresenter::awaitOperation(Task<void> operation, std::function<void(RoomWizardPresenter&)> then) {
    const ControllerEnvironment& env = environment_;
    // Making the session gave the environment a worker pool when it had none.
    startTask(continuing(std::move(operation), alive_, this, std::move(then)),
              TaskContext::make(*env.executor, *env.workerPool));
}

}  // namespace veltro
