#include "Views/RoomWizard/Core/RoomWizardPresenter.hpp"

#include <gtest/gtest.h>

#include <chrono>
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
#include "Views/RoomWizard/Core/WizardFaces.hpp"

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
        wizard = std::make_unique<RoomWizardPresenter>(wizardFaces(state()), step);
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
        state().buses().outputBusConfigs.set(std::move(buses));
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
        MeasurementSession& session = w.session();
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
        EXPECT_EQ(w.currentStep().get(), c.afterBack);
        w.currentStep().set(c.from);
        w.next();
        EXPECT_EQ(w.currentStep().get(), c.afterNext);
    }
}

TEST_F(RoomWizardPresenterTest, AnIndicatorMovesOnlyToAReachableStep) {
    RoomWizardPresenter& w = open(1);
    w.goToStep(3);
    EXPECT_EQ(w.currentStep().get(), 1) << "no bus and no microphone yet";
    w.goToStep(0);
    EXPECT_EQ(w.currentStep().get(), 1);
    fillResults(w);
    w.goToStep(3);
    EXPECT_EQ(w.currentStep().get(), 3);
    w.goToStep(6);
    EXPECT_EQ(w.currentStep().get(), 6) << "bands of a correction exist";
    w.goToStep(4);
    EXPECT_EQ(w.currentStep().get(), 6) << "no position measured";
    w.measureAnotherPosition();
    EXPECT_EQ(w.currentStep().get(), 3);
    EXPECT_FALSE(w.session().isOperationActive()) << "moving never starts an operation";
}

TEST_F(RoomWizardPresenterTest, ShowingPresetsTheControllersBusOnceAndHidingCancels) {
    addMicrophone();
    const OutputBusConfig mains = addBus("Mains");
    const OutputBusConfig sub = addBus("Sub");
    state().buses().selectedBusId.set(mains.id);
    startProcessing();
    RoomWizardPresenter& w = open(1);
    EXPECT_TRUE(w.session().inputDevices().get().empty()) << "nothing is read before the page shows";
    w.shown();
    ASSERT_EQ(w.session().inputDevices().get().size(), 1u);
    EXPECT_EQ(w.session().selectedBusID().get(), mains.id);
    w.session().selectedInputDevice().set(w.session().inputDevices().get().front());

    w.session().selectedBusID().set(sub.id);
    w.session().playTestTone();
    ASSERT_TRUE(w.session().isOperationActive());
    w.hidden();
    EXPECT_FALSE(w.session().isOperationActive());
    fixture.executor.advance(100ms);
    w.shown();
    EXPECT_EQ(w.session().selectedBusID().get(), sub.id) << "the session's own choice stays";
    const std::shared_ptr<MeasurementSession> session = w.sharedSession();
    session->selectedBusID().set(mains.id);
    session->playTestTone();
    ASSERT_TRUE(session->isOperationActive());
    wizard.reset();
    EXPECT_FALSE(session->isOperationActive()) << "a shown wizard that goes cancels too";
    fixture.executor.advance(2s);  // the cancelled tones end and free what they held
}

TEST_F(RoomWizardPresenterTest, ApplySendsTheBandsAsTheTargetsEQ) {
    const OutputBusConfig mains = addBus("Mains");
    RoomWizardPresenter& w = open(6);
    const std::vector<CorrectionBand> bands{CorrectionBand(125.0f, 4.0f, -3.5f), CorrectionBand(250.0f, 2.0f, -2.0f)};
    w.session().correctionType().set(CorrectionType::peq);
    w.session().correctionPEQBands().set(bands);
    EXPECT_EQ(w.applyCorrection(), std::nullopt) << "no target bus";
    EXPECT_FALSE(busNamed(mains.id).peqJSON.has_value());

    w.session().selectedBusID().set(mains.id);
    EXPECT_EQ(w.applyCorrection(), std::optional<std::string>("Applied 2 cuts to Mains"));
    ASSERT_TRUE(busNamed(mains.id).peqJSON.has_value());
    EXPECT_EQ(std::string(*busNamed(mains.id).peqJSON), correctionBandsToJSON(bands));
    EXPECT_EQ(w.currentStep().get(), 6);
}

TEST_F(RoomWizardPresenterTest, ApplyOfAFilterNeedsTheTargetRunning) {
    const OutputBusConfig mains = addBus("Mains");
    RoomWizardPresenter& w = open(6);
    w.session().selectedBusID().set(mains.id);
    w.session().correctionType().set(CorrectionType::fir);
    EXPECT_EQ(w.applyCorrection(), std::nullopt) << "no filter computed";
    EXPECT_EQ(state().status().errorMessage.get(), std::nullopt);

    w.session().correctionFIR().set(std::vector<float>(512, 0.0f));
    EXPECT_EQ(w.applyCorrection(), std::nullopt);
    EXPECT_EQ(state().status().errorMessage.get(), std::optional<std::string>(roomwizard::kNotRunning));
    EXPECT_FALSE(busNamed(mains.id).correctionFIR.has_value());
}

TEST_F(RoomWizardPresenterTest, ResetForgetsTheResultsAndStartsOver) {
    RoomWizardPresenter& w = open(1);
    fillResults(w);
    w.goToStep(6);
    w.reset();
    EXPECT_EQ(w.currentStep().get(), 1);
    EXPECT_EQ(w.session().correctionPEQBands().get(), std::nullopt);
}

TEST_F(RoomWizardPresenterTest, AFollowUpRunsAfterTheOperationAndNotOnceThePresenterIsGone) {
    RoomWizardPresenter& w = open(2);
    int seenStep = 0;
    w.awaitOperation(wizardTestPause(), [&](RoomWizardPresenter& p) { seenStep = p.currentStep().get(); });
    w.currentStep().set(3);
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
    MeasurementSession& session = w.session();
    FrequencyResponse combined;
    combined.frequencies = {100.0f, 1000.0f};
    combined.magnitudesDb = {-3.0f, 0.0f};
    session.combinedSixthOctave().set(combined);
    std::vector<bool> measuring;
    w.isMeasuring().changed.connect([&](const bool& on) { measuring.push_back(on); });
    w.remeasureAlignment();
    fixture.executor.advance(100ms);
    EXPECT_EQ(measuring, (std::vector<bool>{true, false})) << "measuring while the sweep runs";
    EXPECT_EQ(session.phase().get().phaseCase(), MeasurementPhase::Case::error) << "no calibrated microphone";
    EXPECT_EQ(session.proposalAfter().get(), std::optional<FrequencyResponse>(combined));
}

TEST_F(RoomWizardPresenterTest, WithoutAMicrophoneInputThereIsNoWizard) {
    ControllerEnvironment env = fixture.environment();
    DspAppStateTestAccess::stopTick(fixture.makeController(env));
    EXPECT_THROW(RoomWizardPresenter(wizardFaces(state()), 1), std::logic_error);
}

}  // namespace
}  // namespace veltro::testing
