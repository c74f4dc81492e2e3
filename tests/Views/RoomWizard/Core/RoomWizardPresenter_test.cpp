#include "Views/RoomWizard/Core/WizardFaces.hpp"

#include "Views/RoomWizard/Core/RoomWizardPresenter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/ControllerTestFixture.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "Views/RoomWizard/Core/RoomWizardCorrectionTexts.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

using namespace std::chrono_literals;

Task<void> wizardTestPause() { co_await sleepFor(1s); }

// The controller on the simulated machine with a microphone input and a worker pool on the
// executor, so that the session's operations run in virtual time.
class RoomWizardPresenterTest : public ::testing::Test {
protected:
    RoomWizardPresenterTest() { DspAppStateTestAccess::stopTick(fixture.makeController(environment())); }
    ~RoomWizardPresenterTest() override {
        wizard.reset();
        fixture.state.reset();
    }

    ControllerEnvironment environment() {
        ControllerEnvironment env = fixture.environment();
        env.audioInput = &microphones;
        env.workerPool = &workerPool;
        return env;
    }
    DspAppState& state() { return *fixture.state; }

    RoomWizardPresenter& open(int step) {
        wizard = std::make_unique<RoomWizardPresenter>(wizardFaces(state()), WizardStep{step});
        return *wizard;
    }
    void addMicrophone() {
        SimulatedInputDeviceSpec spec;
        spec.uid = "sim:measurement-mic";
        spec.name = "Measurement Mic";
        spec.inputStreams = {1};
        spec.nominalRate = 48000.0;
        microphones.addDevice(std::move(spec));
    }
    OutputBusConfig addBus(const std::string& name) {
        fixture.addDevice("sim:" + name);
        OutputBusConfig bus = ControllerFixture::bus(name, "sim:" + name);
        std::vector<OutputBusConfig> buses = state().buses().outputBusConfigs.get();
        buses.push_back(bus);
        TestWrite::set(state().buses().outputBusConfigs, std::move(buses));
        return bus;
    }
    void startProcessing() {
        fixture.play(0.0);
        state().processing().startProcessing();
        ASSERT_TRUE(fixture.runUntilPublished());
    }
    const OutputBusConfig& busNamed(const Uuid& id) { return *findOutputBus(state().buses().outputBusConfigs.get(), id); }

    // Every result the gates read, so that every step may be reached and left.
    void fillResults(RoomWizardPresenter& w) {
        MeasurementSession& session = sessionOf(w);
        session.selectedBusID().set(Uuid::random());
        session.selectedInputDevice().set(AudioInputDevice{});
        session.correctionPEQBands().set(std::vector<CorrectionBand>{CorrectionBand(125.0f, 4.0f, -3.5f)});
    }

    ControllerFixture fixture;
    SimulatedAudioInput microphones{fixture.hardware};
    ExecutorWorkerPool workerPool{fixture.executor};
    std::unique_ptr<RoomWizardPresenter> wizard;
};

TEST_F(RoomWizardPresenterTest, BackAndNextMoveOneStepWithinTheGates) {
    struct Case {
        int from;
        bool results;   // every gate open
        int afterBack;
        int afterNext;
    };
    const Case cases[] = {
        {1, false, 1, 1},  // Next waits for a bus and a microphone
        {1, true, 1, 2},
        {2, false, 1, 3},  // the levels never hold the user back
        {3, false, 2, 3},  // no position measured
        {6, true, 5, 6},   // the last step has no Next
        {0, false, 0, 1},  // a step outside 1…6 is left as any other
        {7, false, 6, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "from " << c.from << (c.results ? " with results" : ""));
        RoomWizardPresenter& w = open(c.from);
        if (c.results) fillResults(w);
        w.back();
        EXPECT_EQ(w.currentStep().get(), WizardStep{c.afterBack});
        w.currentStep().set(WizardStep{c.from});
        w.next();
        EXPECT_EQ(w.currentStep().get(), WizardStep{c.afterNext});
    }
}

// Each gate input follows its session value; the set is published only when one of them changes.
TEST_F(RoomWizardPresenterTest, TheGateInputsFollowTheSessionAndArePublishedOnChange) {
    RoomWizardPresenter& w = open(1);
    MeasurementSession& session = sessionOf(w);
    int published = 0;
    auto connection = w.results().changed.connect([&](const roomwizard::SessionResults&) { ++published; });
    const FrequencyResponse curve({100.0f, 1000.0f}, {0.0f, 0.0f}, 48000.0);
    const ImpulseResponse ir(Uuid::random(), "P", 48000.0, {1.0f}, {});
    struct Step {
        const char* what;
        std::function<void()> change;
        bool roomwizard::SessionResults::*input;
    };
    const Step steps[] = {
        {"bus", [&] { session.selectedBusID().set(Uuid::random()); }, &roomwizard::SessionResults::busChosen},
        {"microphone", [&] { session.selectedInputDevice().set(AudioInputDevice{}); },
         &roomwizard::SessionResults::microphoneChosen},
        {"positions", [&] { session.positions().setAlways({MeasurementPosition(Uuid::random(), "P", ir, curve, curve, {})}); },
         &roomwizard::SessionResults::hasPositions},
        {"average", [&] { session.averagedSmoothedResponse().set(curve); }, &roomwizard::SessionResults::hasAverage},
        {"filter", [&] { session.correctionFIR().set(std::vector<float>{1.0f}); }, &roomwizard::SessionResults::hasFIR},
        {"bands", [&] { session.correctionPEQBands().set(std::vector<CorrectionBand>{}); },
         &roomwizard::SessionResults::hasBands},
        {"corrected", [&] { session.correctedResponse().set(curve); }, &roomwizard::SessionResults::hasCorrected},
    };
    int expected = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_FALSE(w.results().get().*step.input);
        step.change();
        EXPECT_TRUE(w.results().get().*step.input);
        EXPECT_EQ(published, ++expected);
        step.change();  // a new value that leaves every input as it was
        EXPECT_EQ(published, expected);
    }
    session.inputLevelDb().set(-20.0f);
    session.phase().set(MeasurementPhase::computing());
    EXPECT_EQ(published, expected) << "values no gate reads";
}

TEST_F(RoomWizardPresenterTest, AnIndicatorMovesOnlyToAReachableStep) {
    RoomWizardPresenter& w = open(1);
    w.goToStep(WizardStep::measure);
    EXPECT_EQ(w.currentStep().get(), WizardStep::devices) << "no bus and no microphone yet";
    w.goToStep(WizardStep{0});
    EXPECT_EQ(w.currentStep().get(), WizardStep::devices);
    fillResults(w);
    w.goToStep(WizardStep::measure);
    EXPECT_EQ(w.currentStep().get(), WizardStep::measure);
    w.goToStep(WizardStep::apply);
    EXPECT_EQ(w.currentStep().get(), WizardStep::apply) << "bands of a correction exist";
    w.goToStep(WizardStep::review);
    EXPECT_EQ(w.currentStep().get(), WizardStep::apply) << "no position measured";
    w.measureAnotherPosition();
    EXPECT_EQ(w.currentStep().get(), WizardStep::measure);
    EXPECT_FALSE(sessionOf(w).isOperationActive()) << "moving never starts an operation";
}

TEST_F(RoomWizardPresenterTest, ShowingPresetsTheControllersBusOnceAndHidingCancels) {
    addMicrophone();
    const OutputBusConfig mains = addBus("Mains");
    const OutputBusConfig sub = addBus("Sub");
    state().buses().selectBus(mains.id);
    startProcessing();
    RoomWizardPresenter& w = open(1);
    EXPECT_TRUE(sessionOf(w).inputDevices().get().empty()) << "nothing is read before the page shows";
    w.shown();
    ASSERT_EQ(sessionOf(w).inputDevices().get().size(), 1u);
    EXPECT_EQ(sessionOf(w).selectedBusID().get(), mains.id);
    sessionOf(w).selectedInputDevice().set(sessionOf(w).inputDevices().get().front());

    sessionOf(w).selectedBusID().set(sub.id);
    sessionOf(w).playTestTone();
    ASSERT_TRUE(sessionOf(w).isOperationActive());
    w.hidden();
    EXPECT_FALSE(sessionOf(w).isOperationActive());
    fixture.executor.advance(100ms);
    w.shown();
    EXPECT_EQ(sessionOf(w).selectedBusID().get(), sub.id) << "the session's own choice stays";
    const std::shared_ptr<MeasurementSession> session = w.sharedSession();
    session->selectedBusID().set(mains.id);
    session->playTestTone();
    ASSERT_TRUE(session->isOperationActive());
    wizard.reset();
    EXPECT_FALSE(session->isOperationActive()) << "a shown wizard that goes cancels too";
    fixture.executor.advance(2s);  // the cancelled tones end and free what they held
    session->selectedBusID().set(std::nullopt);  // the gone wizard no longer listens
}

TEST_F(RoomWizardPresenterTest, ApplySendsTheBandsAsTheTargetsEQ) {
    const OutputBusConfig mains = addBus("Mains");
    RoomWizardPresenter& w = open(6);
    const std::vector<CorrectionBand> bands{CorrectionBand(125.0f, 4.0f, -3.5f), CorrectionBand(250.0f, 2.0f, -2.0f)};
    sessionOf(w).correctionType().set(CorrectionType::peq);
    sessionOf(w).correctionPEQBands().set(bands);
    EXPECT_EQ(w.applyCorrection(), std::nullopt) << "no target bus";
    EXPECT_FALSE(busNamed(mains.id).userBands.has_value());

    sessionOf(w).selectedBusID().set(mains.id);
    EXPECT_EQ(w.applyCorrection(), std::optional<std::string>("Applied 2 cuts to Mains"));
    ASSERT_TRUE(busNamed(mains.id).userBands.has_value());
    EXPECT_EQ(busNamed(mains.id).userBands->text(), correctionBandsToJSON(bands));
    EXPECT_EQ(w.currentStep().get(), WizardStep::apply);
}

TEST_F(RoomWizardPresenterTest, ApplyOfAFilterNeedsTheTargetRunning) {
    const OutputBusConfig mains = addBus("Mains");
    RoomWizardPresenter& w = open(6);
    sessionOf(w).selectedBusID().set(mains.id);
    sessionOf(w).correctionType().set(CorrectionType::fir);
    EXPECT_EQ(w.applyCorrection(), std::nullopt) << "no filter computed";
    EXPECT_EQ(state().status().errorMessage.get(), std::nullopt);

    sessionOf(w).correctionFIR().set(std::vector<float>(512, 0.0f));
    EXPECT_EQ(w.applyCorrection(), std::nullopt);
    EXPECT_EQ(state().status().errorMessage.get(), std::optional<std::string>(roomwizard::kRoomWizardCorrectionTexts.notRunning));
    EXPECT_FALSE(busNamed(mains.id).correctionFIR.has_value());
}

// A message goes with what it describes: a refused filter's message with Back and with Reset All,
// the last capture's warnings (a drift) with the measurements Reset All forgets.
TEST_F(RoomWizardPresenterTest, BackAndResetTakeTheMessagesOfWhatTheyLeaveOrForget) {
    const OutputBusConfig mains = addBus("Mains");
    for (const bool byReset : {false, true}) {
        SCOPED_TRACE(byReset ? "Reset All" : "Back");
        RoomWizardPresenter& w = open(6);
        sessionOf(w).selectedBusID().set(mains.id);
        sessionOf(w).correctionType().set(CorrectionType::fir);
        sessionOf(w).correctionFIR().set(std::vector<float>(512, 0.0f));
        ASSERT_EQ(w.applyCorrection(), std::nullopt);
        ASSERT_EQ(state().status().errorMessage.get(), std::optional<std::string>(roomwizard::kRoomWizardCorrectionTexts.notRunning));
        w.workflows().positions.lastCaptureWarnings.set({"the clock drifted within the sweep"});
        if (byReset)
            w.reset();
        else
            w.back();
        EXPECT_EQ(state().status().errorMessage.get(), std::nullopt);
        EXPECT_EQ(w.workflows().positions.lastCaptureWarnings.get().empty(), byReset);
    }
}

TEST_F(RoomWizardPresenterTest, ResetForgetsTheResultsAndStartsOver) {
    RoomWizardPresenter& w = open(1);
    fillResults(w);
    w.goToStep(WizardStep::apply);
    w.reset();
    EXPECT_EQ(w.currentStep().get(), WizardStep::devices);
    EXPECT_EQ(sessionOf(w).correctionPEQBands().get(), std::nullopt);
}

TEST_F(RoomWizardPresenterTest, AFollowUpRunsAfterTheOperationAndNotOnceThePresenterIsGone) {
    RoomWizardPresenter& w = open(2);
    int seenStep = 0;
    w.awaitOperation(wizardTestPause(), [&](RoomWizardPresenter& p) { seenStep = stepNumber(p.currentStep().get()); });
    w.currentStep().set(WizardStep::measure);
    fixture.executor.advance(500ms);
    EXPECT_EQ(seenStep, 0);
    fixture.executor.advance(600ms);
    EXPECT_EQ(seenStep, 3) << "the presenter as it is then";

    bool ran = false;
    RoomWizardPresenter& second = open(2);
    second.awaitOperation(wizardTestPause(), [&](RoomWizardPresenter&) { ran = true; });
    wizard.reset();
    fixture.executor.advance(2s);
    EXPECT_FALSE(ran);
}

TEST_F(RoomWizardPresenterTest, ReMeasuringTheProposalRecordsTheAfterAlsoWhenTheSweepFails) {
    RoomWizardPresenter& w = open(3);
    MeasurementSession& session = sessionOf(w);
    FrequencyResponse combined;
    combined.frequencies = {100.0f, 1000.0f};
    combined.magnitudesDb = {-3.0f, 0.0f};
    session.combinedSixthOctave().set(combined);
    std::vector<bool> measuring;
    auto connection2 = w.isMeasuring().changed.connect([&](const bool& on) { measuring.push_back(on); });
    w.remeasureAlignment();
    fixture.executor.advance(100ms);
    EXPECT_EQ(measuring, (std::vector<bool>{true, false})) << "measuring while the sweep runs";
    EXPECT_EQ(session.phase().get().phaseCase(), MeasurementPhase::Case::error) << "no calibrated microphone";
    EXPECT_EQ(session.proposalAfter().get(), std::optional<FrequencyResponse>(combined));
}

TEST_F(RoomWizardPresenterTest, WithoutAMicrophoneInputThereIsNoWizard) {
    ControllerEnvironment env = fixture.environment();
    DspAppStateTestAccess::stopTick(fixture.makeController(env));
    EXPECT_THROW(RoomWizardPresenter(wizardFaces(state()), WizardStep::devices), std::logic_error);
}

}  // namespace
}  // namespace veltro::testing
