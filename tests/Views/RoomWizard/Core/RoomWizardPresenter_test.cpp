/*
 * Drives the wizard's presenter against a controller on simulated hardware, with time moved by
 * hand through the fixture's executor. A test opens the wizard at a step, puts values into the
 * measurement session through its test access or makes choices through the presenter, and then
 * checks the published step, gate inputs, readings and bus settings. The session is shared state
 * between presenter and test, so a value written to it must reach the gates by itself. Operations
 * make progress only when the executor is advanced, so a test has to advance it before looking at
 * their outcome.
 */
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
#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "Views/RoomWizard/Core/RoomWizardCorrectionTexts.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

using namespace std::chrono_literals;

// Stands in for a session operation: one second of virtual time, which passes only when a test
// advances the executor.
Task<void> wizardTestPause() { co_await sleepFor(1s); }

// The controller on the simulated machine with a microphone input and a worker pool on the
// executor, so that the session's operations run in virtual time.
class RoomWizardPresenterTest : public ::testing::Test {
protected:
    // The controller is made in the body because environment() hands out the addresses of
    // microphones and workerPool, which are built by then.
    RoomWizardPresenterTest() { DspAppStateTestAccess::stopTick(fixture.makeController(environment())); }
    // The controller's environment holds plain pointers to microphones and workerPool, which are
    // declared after fixture and so destroyed before it. Ending the controller here keeps it from
    // outliving them. The wizard goes first, since it was built on the controller.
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
        // The new presenter is built before the assignment destroys the one held so far, so the
        // two overlap for a moment, and a reference from an earlier open() is dead afterwards. The
        // step is taken as given, even outside 1…6.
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
        // The list is copied, extended and written back as a whole. The bus returned is a copy
        // from before later changes, so tests read the current one through busNamed.
        std::vector<OutputBusConfig> buses = state().buses().outputBusConfigs.get();
        buses.push_back(bus);
        TestWrite::set(state().buses().outputBusConfigs, std::move(buses));
        return bus;
    }
    void startProcessing() {
        fixture.play(0.0);
        state().processing().startProcessing();
        // A failed ASSERT in a helper leaves only the helper; the calling test would go on and
        // fail at its own checks.
        ASSERT_TRUE(fixture.runUntilPublished());
    }
    // The id must belong to a bus in the list, since the result is dereferenced at once.
    const OutputBusConfig& busNamed(const Uuid& id) { return *findOutputBus(state().buses().outputBusConfigs.get(), id); }

    // Every result the gates read, so that every step may be reached and left.
    void fillResults(RoomWizardPresenter& w) {
        // Writes past the session's own checks, so a random id and an empty device will do.
        // Positions stay empty, which keeps the review step out of reach of goToStep.
        MeasurementSession& session = sessionOf(w);
        MeasurementSessionTestAccess::set(session.selectedBusID(), Uuid::random());
        MeasurementSessionTestAccess::set(session.selectedInputDevice(), AudioInputDevice{});
        MeasurementSessionTestAccess::set(session.correctionPEQBands(), std::vector<CorrectionBand>{CorrectionBand(125.0f, 4.0f, -3.5f)});
    }

    // Declared first because the two members below are built from its hardware and executor.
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
    // Back checks no gate: it goes down one step without results as well, and stops at 1. Next
    // from 1 needs the bus and the microphone, and from 3 a position.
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
        // The leading colons are needed: inside veltro::testing a plain testing would name this
        // namespace and not GoogleTest's.
        SCOPED_TRACE(::testing::Message() << "from " << c.from << (c.results ? " with results" : ""));
        RoomWizardPresenter& w = open(c.from);
        if (c.results) fillResults(w);
        w.back();
        EXPECT_EQ(w.currentStep().get(), WizardStep{c.afterBack});
        // Back may have moved the wizard, so Next has to start from the same step again.
        RoomWizardPresenterTestAccess::showStep(w, WizardStep{c.from});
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
        // A pointer to member names the input each row should turn on, so one loop can check them
        // all.
        bool roomwizard::SessionResults::*input;
    };
    // The rows build on one another, as nothing is reset between them. The empty band list counts
    // as a result too: hasBands asks whether a correction was computed, not whether it holds any
    // cuts.
    const Step steps[] = {
        {"bus", [&] { MeasurementSessionTestAccess::set(session.selectedBusID(), Uuid::random()); }, &roomwizard::SessionResults::busChosen},
        {"microphone", [&] { MeasurementSessionTestAccess::set(session.selectedInputDevice(), AudioInputDevice{}); },
         &roomwizard::SessionResults::microphoneChosen},
        {"positions", [&] { MeasurementSessionTestAccess::setAlways(session.positions(), {MeasurementPosition(Uuid::random(), "P", ir, curve, curve, {})}); },
         &roomwizard::SessionResults::hasPositions},
        {"average", [&] { MeasurementSessionTestAccess::set(session.averagedSmoothedResponse(), curve); }, &roomwizard::SessionResults::hasAverage},
        {"filter", [&] { MeasurementSessionTestAccess::set(session.correctionFIR(), std::vector<float>{1.0f}); }, &roomwizard::SessionResults::hasFIR},
        {"bands", [&] { MeasurementSessionTestAccess::set(session.correctionPEQBands(), std::vector<CorrectionBand>{}); },
         &roomwizard::SessionResults::hasBands},
        {"corrected", [&] { MeasurementSessionTestAccess::set(session.correctedResponse(), curve); }, &roomwizard::SessionResults::hasCorrected},
    };
    int expected = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Still off here, which shows that no earlier row has turned this input on by accident.
        EXPECT_FALSE(w.results().get().*step.input);
        step.change();
        EXPECT_TRUE(w.results().get().*step.input);
        EXPECT_EQ(published, ++expected);
        step.change();  // a new value that leaves every input as it was
        EXPECT_EQ(published, expected);
    }
    MeasurementSessionTestAccess::set(session.inputLevelDb(), -20.0f);
    MeasurementSessionTestAccess::set(session.phase(), MeasurementPhase::computing());
    EXPECT_EQ(published, expected) << "values no gate reads";
}

TEST_F(RoomWizardPresenterTest, AnIndicatorMovesOnlyToAReachableStep) {
    RoomWizardPresenter& w = open(1);
    w.goToStep(WizardStep::measure);
    EXPECT_EQ(w.currentStep().get(), WizardStep::devices) << "no bus and no microphone yet";
    // 0 is a value the wizard can be opened at, but an indicator may not lead there.
    w.goToStep(WizardStep{0});
    EXPECT_EQ(w.currentStep().get(), WizardStep::devices);
    fillResults(w);
    w.goToStep(WizardStep::measure);
    EXPECT_EQ(w.currentStep().get(), WizardStep::measure);
    w.goToStep(WizardStep::apply);
    EXPECT_EQ(w.currentStep().get(), WizardStep::apply) << "bands of a correction exist";
    // The bands open the last step but not this one, so the steps have gates of their own and a
    // later step can be open while an earlier one is closed.
    w.goToStep(WizardStep::review);
    EXPECT_EQ(w.currentStep().get(), WizardStep::apply) << "no position measured";
    w.measureAnotherPosition();
    EXPECT_EQ(w.currentStep().get(), WizardStep::measure);
    EXPECT_FALSE(sessionOf(w).isOperationActive()) << "moving never starts an operation";
}

// The wizard's choices reach the session through the presenter, which publishes them read-only;
// what the session refuses changes nothing the widgets follow, and the gates follow what it took.
TEST_F(RoomWizardPresenterTest, ChoicesGoThroughTheSessionsChecksAndComeBackPublished) {
    addMicrophone();
    const OutputBusConfig mains = addBus("Mains");
    RoomWizardPresenter& w = open(1);
    // Needed before the readings are used, because the input devices are read only when the page
    // is shown.
    w.shown();
    const roomwizard::RoomWizardReadings& r = w.readings();
    ASSERT_EQ(r.inputDevices.get().size(), 1u);
    const AudioInputDevice microphone = r.inputDevices.get().front();
    int published = 0;
    const auto publishing = r.selectedBusID.changed.connect([&](const auto&) { ++published; });

    // A refused choice returns false and must publish nothing, so the counter stays at 0 until a
    // known bus is chosen.
    EXPECT_FALSE(w.selectBus(Uuid::random())) << "a bus the controller lacks";
    EXPECT_EQ(published, 0);
    EXPECT_TRUE(w.selectBus(mains.id));
    EXPECT_EQ(r.selectedBusID.get(), mains.id);
    EXPECT_EQ(published, 1);
    EXPECT_FALSE(w.results().get().microphoneChosen);
    EXPECT_FALSE(w.selectChannel(0)) << "no microphone yet";
    EXPECT_TRUE(w.selectMicrophone(microphone));
    EXPECT_TRUE(w.results().get().microphoneChosen);
    EXPECT_TRUE(w.canGoNext());
    // Channels count from zero, so the channel count itself is the first index refused and the
    // count less one is the last taken.
    EXPECT_FALSE(w.selectChannel(static_cast<int>(microphone.channelCount)));
    EXPECT_TRUE(w.selectChannel(static_cast<int>(microphone.channelCount) - 1));
    EXPECT_EQ(r.selectedInputChannel.get(), static_cast<int>(microphone.channelCount) - 1);

    EXPECT_FALSE(w.setSweepDuration(0.5f));
    EXPECT_TRUE(w.setSweepDuration(8.0f));
    EXPECT_EQ(r.sweepDurationSecs.get(), 8.0f);
    EXPECT_FALSE(w.setSignalLevel(-12.0f));
    EXPECT_TRUE(w.setSignalLevel(-40.0f));
    EXPECT_EQ(r.signalLevelDb.get(), -40.0f);
    // A copy, changed and handed back whole. 17 bands is one more than the slider's top of 16, and
    // the refusal leaves the stored config as it was.
    CorrectionConfig config = r.correctionConfig.get();
    config.maxPEQBands = 17;
    EXPECT_FALSE(w.setCorrectionConfig(config));
    config.maxPEQBands = 12;
    EXPECT_TRUE(w.setCorrectionConfig(config));
    EXPECT_EQ(r.correctionConfig.get().maxPEQBands, 12);
    EXPECT_TRUE(w.chooseCorrectionType(CorrectionType::fir));
    EXPECT_EQ(r.correctionType.get(), CorrectionType::fir);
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
    MeasurementSessionTestAccess::set(sessionOf(w).selectedInputDevice(), sessionOf(w).inputDevices().get().front());

    // The session now differs from the controller's selection, which is still Mains. That lets the
    // second shown() below tell a kept choice from a repeated preset.
    MeasurementSessionTestAccess::set(sessionOf(w).selectedBusID(), sub.id);
    sessionOf(w).playTestTone();
    ASSERT_TRUE(sessionOf(w).isOperationActive());
    w.hidden();
    EXPECT_FALSE(sessionOf(w).isOperationActive());
    // Cancelling ends the operation's active state at once; the virtual time lets the cancelled
    // work run out before the page is shown again.
    fixture.executor.advance(100ms);
    w.shown();
    EXPECT_EQ(sessionOf(w).selectedBusID().get(), sub.id) << "the session's own choice stays";
    // Keeps the session alive after the wizard, so the test can see that the operation was
    // cancelled and can change a value afterwards. A connection left behind would then call into a
    // destroyed presenter.
    const std::shared_ptr<MeasurementSession> session = w.sharedSession();
    MeasurementSessionTestAccess::set(session->selectedBusID(), mains.id);
    session->playTestTone();
    ASSERT_TRUE(session->isOperationActive());
    wizard.reset();
    EXPECT_FALSE(session->isOperationActive()) << "a shown wizard that goes cancels too";
    fixture.executor.advance(2s);  // the cancelled tones end and free what they held
    MeasurementSessionTestAccess::set(session->selectedBusID(), std::nullopt);  // the gone wizard no longer listens
}

TEST_F(RoomWizardPresenterTest, ApplySendsTheBandsAsTheTargetsEQ) {
    const OutputBusConfig mains = addBus("Mains");
    RoomWizardPresenter& w = open(6);
    const std::vector<CorrectionBand> bands{CorrectionBand(125.0f, 4.0f, -3.5f), CorrectionBand(250.0f, 2.0f, -2.0f)};
    MeasurementSessionTestAccess::set(sessionOf(w).correctionType(), CorrectionType::peq);
    MeasurementSessionTestAccess::set(sessionOf(w).correctionPEQBands(), bands);
    // A missing target is answered with an empty optional and no change to a bus; a message comes
    // back only when something was applied.
    EXPECT_EQ(w.applyCorrection(), std::nullopt) << "no target bus";
    EXPECT_FALSE(busNamed(mains.id).userBands.has_value());

    MeasurementSessionTestAccess::set(sessionOf(w).selectedBusID(), mains.id);
    EXPECT_EQ(w.applyCorrection(), std::optional<std::string>("Applied 2 cuts to Mains"));
    ASSERT_TRUE(busNamed(mains.id).userBands.has_value());
    // The bus stores the bands as text, so the comparison is with the same JSON conversion and not
    // with the list of bands.
    EXPECT_EQ(busNamed(mains.id).userBands->text(), correctionBandsToJSON(bands));
    EXPECT_EQ(w.currentStep().get(), WizardStep::apply);
}

TEST_F(RoomWizardPresenterTest, ApplyOfAFilterNeedsTheTargetRunning) {
    const OutputBusConfig mains = addBus("Mains");
    RoomWizardPresenter& w = open(6);
    MeasurementSessionTestAccess::set(sessionOf(w).selectedBusID(), mains.id);
    MeasurementSessionTestAccess::set(sessionOf(w).correctionType(), CorrectionType::fir);
    // Two refusals that differ: without a filter there is nothing to apply and no error is set,
    // while a filter whose target is not running sets the controller's error message and leaves
    // the bus unchanged.
    EXPECT_EQ(w.applyCorrection(), std::nullopt) << "no filter computed";
    EXPECT_EQ(state().status().errorMessage.get(), std::nullopt);

    MeasurementSessionTestAccess::set(sessionOf(w).correctionFIR(), std::vector<float>(512, 0.0f));
    EXPECT_EQ(w.applyCorrection(), std::nullopt);
    EXPECT_EQ(state().status().errorMessage.get(), std::optional<std::string>(roomwizard::kRoomWizardCorrectionTexts.notRunning));
    EXPECT_FALSE(busNamed(mains.id).correctionFIR.has_value());
}

// A message goes with what it describes: a refused filter's message with Back and with Reset All,
// the last capture's warnings (a drift) with the measurements Reset All forgets.
TEST_F(RoomWizardPresenterTest, BackAndResetTakeTheMessagesOfWhatTheyLeaveOrForget) {
    const OutputBusConfig mains = addBus("Mains");
    // Each pass opens a new wizard, but the error message belongs to the controller and outlives
    // it, so the state is set up anew and asserted before the action under test.
    for (const bool byReset : {false, true}) {
        SCOPED_TRACE(byReset ? "Reset All" : "Back");
        RoomWizardPresenter& w = open(6);
        MeasurementSessionTestAccess::set(sessionOf(w).selectedBusID(), mains.id);
        MeasurementSessionTestAccess::set(sessionOf(w).correctionType(), CorrectionType::fir);
        MeasurementSessionTestAccess::set(sessionOf(w).correctionFIR(), std::vector<float>(512, 0.0f));
        ASSERT_EQ(w.applyCorrection(), std::nullopt);
        ASSERT_EQ(state().status().errorMessage.get(), std::optional<std::string>(roomwizard::kRoomWizardCorrectionTexts.notRunning));
        MeasurementSessionTestAccess::set(sessionOf(w).lastCaptureWarnings(), {"the clock drifted within the sweep"});
        if (byReset)
            w.reset();
        else
            w.back();
        EXPECT_EQ(state().status().errorMessage.get(), std::nullopt);
        // The warnings describe the last capture, which Back keeps and Reset All forgets, so they
        // are empty only in the reset pass.
        EXPECT_EQ(sessionOf(w).lastCaptureWarnings().get().empty(), byReset);
    }
}

TEST_F(RoomWizardPresenterTest, ResetForgetsTheResultsAndStartsOver) {
    RoomWizardPresenter& w = open(1);
    fillResults(w);
    w.goToStep(WizardStep::apply);
    w.reset();
    EXPECT_EQ(w.currentStep().get(), WizardStep::devices);
    // The results have to go along with the step; moving back alone would leave the last step
    // reachable through the old bands.
    EXPECT_EQ(sessionOf(w).correctionPEQBands().get(), std::nullopt);
}

TEST_F(RoomWizardPresenterTest, AFollowUpRunsAfterTheOperationAndNotOnceThePresenterIsGone) {
    RoomWizardPresenter& w = open(2);
    int seenStep = 0;
    // The follow-up gets the presenter as an argument when the operation ends. The step is changed
    // while the pause runs, so seeing 3 and not 2 shows that it reads the state of that moment.
    w.awaitOperation(wizardTestPause(), [&](RoomWizardPresenter& p) { seenStep = stepNumber(p.currentStep().get()); });
    RoomWizardPresenterTestAccess::showStep(w, WizardStep::measure);
    fixture.executor.advance(500ms);
    EXPECT_EQ(seenStep, 0);
    // Brings the total to 1.1 s, just past the pause of 1 s.
    fixture.executor.advance(600ms);
    EXPECT_EQ(seenStep, 3) << "the presenter as it is then";

    bool ran = false;
    RoomWizardPresenter& second = open(2);
    second.awaitOperation(wizardTestPause(), [&](RoomWizardPresenter&) { ran = true; });
    // The presenter goes while its operation is still waiting. Advancing past the end of the pause
    // then gives the follow-up its chance to run, which it must not take.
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
    // Stands for the combined response already in the session. As the sweep fails before replacing
    // it, this same curve must end up as the proposal's after.
    MeasurementSessionTestAccess::set(session.combinedSixthOctave(), combined);
    std::vector<bool> measuring;
    auto connection2 = w.isMeasuring().changed.connect([&](const bool& on) { measuring.push_back(on); });
    w.remeasureAlignment();
    fixture.executor.advance(100ms);
    // The flag has to fall again after a failure too, or the measuring buttons would stay
    // disabled.
    EXPECT_EQ(measuring, (std::vector<bool>{true, false})) << "measuring while the sweep runs";
    EXPECT_EQ(session.phase().get().phaseCase(), MeasurementPhase::Case::error) << "no calibrated microphone";
    EXPECT_EQ(session.proposalAfter().get(), std::optional<FrequencyResponse>(combined));
}

TEST_F(RoomWizardPresenterTest, WithoutAMicrophoneInputThereIsNoWizard) {
    // The fixture's environment is used as it is, without the audio input that the test class's
    // own environment() adds, and the controller is built anew from it.
    ControllerEnvironment env = fixture.environment();
    DspAppStateTestAccess::stopTick(fixture.makeController(env));
    EXPECT_THROW(RoomWizardPresenter(wizardFaces(state()), WizardStep::devices), std::logic_error);
}

}  // namespace
}  // namespace veltro::testing
