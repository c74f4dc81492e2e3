// The measurement session's state, guard, cancel and reset, input devices and
// permission, and the measurement route and configuration snapshot, on a fake
// controller over a router running on simulated devices in virtual time.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/RouterTestRig.hpp"
#include "support/SourceTree.hpp"
#include "Measurement/FakeMeasurementController.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Models/DSPError.hpp"
#include "Models/MeasurementFailure.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"

namespace veltro {
namespace {

using SessionAccess = MeasurementSessionTestAccess;

using namespace std::chrono_literals;
using testing::FakeController;
using testing::RouterRig;

// Two buses running on their own simulated devices, a microphone input, a session.
struct SessionRig {
    // The order of these members matters: the router and the input are built on machine.hardware,
    // the controller on the router and the session on the input. Destruction runs the other way,
    // so each goes before what it was built on.
    RouterRig machine;
    AudioRouter router{machine.hardware};
    SimulatedAudioInput input{machine.hardware};
    std::shared_ptr<FakeController> controller = std::make_shared<FakeController>(router);
    std::shared_ptr<MeasurementSession> session = MeasurementSession::make(input);

    SessionRig() {
        // The controller gets its buses before the router starts, because the router is started
        // from that same list and the tests later change the list in place.
        controller->buses = {RouterRig::bus("Left", machine.addDevice("sim:left")),
                             RouterRig::bus("Right", machine.addDevice("sim:right"))};
        router.start(controller->buses);
        // Lets the started buses run for a while in virtual time, so that a test begins with both
        // of them playing; the route is refused for a bus that is not.
        machine.run(router, 0.2);
        session->setController(controller);
        // Written straight into the field, so the rig does not depend on selectBus() and its
        // checks, which have a test of their own.
        MeasurementSessionTestAccess::set(session->selectedBusID(), left().id);
    }
    // Stops the router while the controller, the input and the hardware still exist. Some tests
    // have stopped it already, so this can be a second stop().
    ~SessionRig() { router.stop(); }
    // left() and right() look into the controller's list at each call. After a test erases the
    // first bus, left() yields the former right one and right() is out of range; after a test
    // resets the controller, neither may be called. Such tests copy the ids first.
    OutputBusConfig& left() { return controller->buses[0]; }
    OutputBusConfig& right() { return controller->buses[1]; }
};

// Turns the outcome of asking for a route into text that a table can hold: empty when the route is
// given, the failure's own words when it is refused. An exception of another type passes through
// and fails the test.
std::string routeRefusal(MeasurementSession& session) {
    try {
        session.measurementRoute();
        return "";
    } catch (const MeasurementFailure& f) {
        return f.text();
    }
}

TEST(MeasurementPhase, DisplayNamesAndEquality) {
    using P = MeasurementPhase;
    EXPECT_EQ(P::idle().displayName(), "Ready");
    EXPECT_EQ(P::configuringDevices().displayName(), "Configuring Devices");
    EXPECT_EQ(P::calibratingLevels().displayName(), "Calibrating Levels");
    // The percentage is cut, not rounded: 0.457 shows 45 and 0.999 shows 99, so a sweep does not
    // read as 100% before its progress reaches 1.
    EXPECT_EQ(P::playingSweep(0.457).displayName(), "Measuring (45%)");
    EXPECT_EQ(P::playingSweep(1.0).displayName(), "Measuring (100%)");
    EXPECT_EQ(P::playingSweep(0.999).displayName(), "Measuring (99%)");
    EXPECT_EQ(P::computing().displayName(), "Computing");
    EXPECT_EQ(P::analysisReady().displayName(), "Analysis Complete");
    EXPECT_EQ(P::correctionReady().displayName(), "Correction Ready");
    EXPECT_EQ(P::error("x").displayName(), "Error: x");
    EXPECT_EQ(P::error("x"), P::error("x"));
    EXPECT_NE(P::error("x"), P::error("y"));
    // Equality takes in what a phase carries, here the progress and above the message, so each
    // step of a sweep counts as a new value.
    EXPECT_NE(P::playingSweep(0.1), P::playingSweep(0.2));
    // A sweep is active from progress 0 on, before anything of it has been counted.
    EXPECT_TRUE(P::playingSweep(0).isActive());
    EXPECT_TRUE(P::computing().isActive());
    EXPECT_FALSE(P::error("x").isActive());
    EXPECT_FALSE(P::idle().isActive());
}

// Every failure an operation shows goes through the one helper that names the bus it concerns:
// no file of the measurement subsystem makes an error phase of its own.
TEST(MeasurementSession, EveryErrorShownIsFormedByTheOneHelper) {
    int made = 0;
    std::vector<std::string> elsewhere;
    // Searches the text of the source tree instead of running code, so an error phase made on a
    // path no test reaches is found too.
    const int read = test::forEachSourceFile([&](const std::string& path, const std::string& text) {
        // With a start position of 0, rfind can match only at the beginning, so this keeps the
        // paths that start with the directory.
        if (path.rfind("src/Measurement/", 0) != 0) return;
        // Each search resumes one character after the last hit, so several uses in one file are
        // all counted.
        for (auto at = text.find("MeasurementPhase::error("); at != std::string::npos; at = text.find("MeasurementPhase::error(", at + 1)) {
            if (path == "src/Measurement/Session/MeasurementSession.cpp") ++made;
            else elsewhere.push_back(path);
        }
    });
    // Guards the search itself: a walk that read almost nothing would leave the list of strays
    // empty and prove nothing.
    EXPECT_GT(read, 50);
    EXPECT_EQ(made, 1) << "showError alone";
    EXPECT_EQ(elsewhere, std::vector<std::string>{});
    // The helper: said of the selected bus once, and of no bus for what concerns none.
    SessionRig rig;
    const auto& session = rig.session;
    // The helper is called through the core, which is also where the About values live.
    MeasurementSessionCore& core = *session;
    const std::string name = "Left";
    // The rig has selected the left bus, so the bare message gains that bus's name.
    core.showError("Recording is empty");
    EXPECT_EQ(session->phase().get(), MeasurementPhase::error(saidOf(name, "Recording is empty")));
    // The message names the bus already and has to come out unchanged; adding the name at each
    // call would say it twice.
    core.showError(saidOf(name, "Recording is empty"));
    EXPECT_EQ(session->phase().get(), MeasurementPhase::error(saidOf(name, "Recording is empty")));
    // The left bus is still selected here, so it is the argument alone that keeps its name out.
    core.showError("No enabled output buses", MeasurementSessionCore::About::noOneBus);
    EXPECT_EQ(session->phase().get(), MeasurementPhase::error("No enabled output buses"));
}

TEST(MeasurementSession, StartsReadyWithTheInitialValuesAndNotifiesAsItsTypesSay) {
    SessionRig rig;
    // A second session, without a controller or a selected bus, so the values read are those
    // make() gives and not those the rig has written.
    auto session = MeasurementSession::make(rig.input);
    EXPECT_EQ(session->phase().get().displayName(), "Ready");
    EXPECT_FALSE(session->isOperationActive());
    EXPECT_EQ(session->signalLevelDb().get(), -30.0f);
    EXPECT_EQ(session->inputLevelDb().get(), -100.0f);
    EXPECT_EQ(session->sweepDurationSecs().get(), 5.0f);
    EXPECT_EQ(session->sweepStartFreq().get(), 20.0f);
    EXPECT_EQ(session->sweepEndFreq().get(), 20000.0f);
    EXPECT_EQ(session->correctionType().get(), CorrectionType::peq);
    EXPECT_EQ(session->micCalibration().get().stateCase(), MicCalibrationState::Case::missing);
    EXPECT_EQ(session->correctionConfig().get(), CorrectionConfig{});

    int phaseWrites = 0;
    int responseWrites = 0;
    auto connection = session->phase().changed.connect([&](const MeasurementPhase&) { ++phaseWrites; });
    auto connection2 = session->averagedRawResponse().changed.connect([&](const auto&) { ++responseWrites; });
    // The phase is idle already. Writing an equal value does not notify, so the count stays at 0
    // until a different phase arrives.
    MeasurementSessionTestAccess::set(session->phase(), MeasurementPhase::idle());
    EXPECT_EQ(phaseWrites, 0);
    MeasurementSessionTestAccess::set(session->phase(), MeasurementPhase::computing());
    EXPECT_EQ(phaseWrites, 1);
    session->reset();  // writes no-equality fields whatever they held
    // The averaged response was empty before the reset and is empty after it, yet its listeners
    // are told once. The phase's second notification is the step from computing back to idle.
    EXPECT_EQ(responseWrites, 1);
    EXPECT_EQ(phaseWrites, 2);
}

TEST(MeasurementSession, CancelMutesOnlyWhileASignalIsClaimedAndEndsIt) {
    // One row is one state before the cancel and what must hold after it. The third row matters
    // most: the controller mutes by toggling, so acting on a bus that is already muted would open
    // it while a signal is claimed.
    struct Case {
        bool claimed;
        bool alreadyMuted;
        bool mutedAfter;
        int toggles;
    };
    for (const Case& c : {Case{false, false, false, 0}, Case{true, false, true, 1}, Case{true, true, true, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.claimed << c.alreadyMuted);
        SessionRig rig;
        rig.left().isMuted = c.alreadyMuted;
        MeasurementSession& s = *rig.session;
        if (c.claimed) {
            // Builds by hand the claim that a playback would hold: a signal begun on the left bus,
            // with its id, its router and the router's owner stored in the session. No sweep has
            // to run for cancel() to find a signal to end.
            SessionAccess::activeSignalID(s) = rig.router.measurementSignal().begin(rig.left().id);
            SessionAccess::activeRouter(s) = &rig.router;
            SessionAccess::activeRouterOwner(s) = rig.controller;
        }
        const Uuid operation = Uuid::random();
        // Gives the session a running operation halfway through a sweep, with a level on the
        // meter, so each thing the cancel has to put back starts from a value other than its
        // resting one.
        MeasurementSessionTestAccess::set(s.operationID(), operation);
        MeasurementSessionTestAccess::set(s.phase(), MeasurementPhase::playingSweep(0.5));
        MeasurementSessionTestAccess::set(s.inputLevelDb(), -20.0f);
        s.cancel();
        EXPECT_EQ(rig.left().isMuted, c.mutedAfter);
        EXPECT_EQ(rig.controller->muteToggles, c.toggles);
        // Only a bus the cancel muted is named as muted by the signal.
        EXPECT_EQ(s.signalMutedBuses().get(), c.toggles == 1 ? std::vector<Uuid>{rig.left().id} : std::vector<Uuid>{});
        // These hold in all three rows: the phase, the meter and the guard are put back whether or
        // not a signal was claimed. The level of -100 is the one a new session starts with.
        EXPECT_EQ(s.phase().get(), MeasurementPhase::idle());
        EXPECT_EQ(s.inputLevelDb().get(), -100.0f);
        EXPECT_FALSE(s.isOperationActive());
        // The next guard check of the operation throws, though its task was never cancelled.
        EXPECT_THROW(s.checkOperation(operation), TaskCancelled);
        // The guard compares the operation's id with the one the session holds. With the same id
        // written back the check passes, which shows that the missing id made it throw before.
        MeasurementSessionTestAccess::set(s.operationID(), operation);
        EXPECT_NO_THROW(s.checkOperation(operation));
        // The second reason to stop is tested apart from the first: the id still matches, and only
        // the task passed along has been cancelled.
        ExecutorWorkerPool pool(rig.machine.executor);
        const auto task = TaskContext::make(rig.machine.executor, pool);
        task->cancel();
        EXPECT_THROW(s.checkOperation(operation, task.get()), TaskCancelled);  // a cancelled task, guard held
        MeasurementSessionTestAccess::set(s.operationID(), std::nullopt);
        // The playback's wind-down clears these, not cancel(); the source itself is free again.
        EXPECT_EQ(SessionAccess::activeSignalID(s).has_value(), c.claimed);
        // Beginning a signal on the other bus works only if the cancel has ended the first one. It
        // is ended at once by the id that begin() returned.
        EXPECT_NO_THROW(rig.router.measurementSignal().end(rig.router.measurementSignal().begin(rig.right().id)));
    }
}

// What an error says of a bus the measurement holds muted lasts as long as the mute: the refusal of
// a sweep of the held bus goes once the bus is unmuted, and a failure keeps its own words without the
// sentence of the mute it set.
TEST(MeasurementSession, AnErrorSaysAHeldMuteOnlyWhileItHolds) {
    // Each case shows its error on a rig of its own. The last member is the phase expected once
    // the left bus is unmuted: idle where the mute was all the error spoke of, the failure's own
    // words where there was more to say.
    const struct {
        const char* what;
        void (*show)(SessionRig&);
        MeasurementPhase afterUnmute;
    } cases[] = {
        {"a sweep of the held bus refused",
         [](SessionRig& r) {
             // The bus is muted through the controller, without the session taking part. The route
             // is then refused because of that hold, and the refusal is what gets shown as the
             // error.
             r.controller->muteBusForSafety({r.left().id, ProgramMute::Cause::panic});
             r.session->showError(routeRefusal(*r.session));
         },
         MeasurementPhase::idle()},
        {"a failure that muted the bus",
         [](SessionRig& r) {
             // The order follows a real failure: the output is silenced first, so the bus is
             // already held muted when the message is formed and the sentence about the mute can
             // be part of it.
             r.session->silenceMeasurementOutput(ProgramMute::Cause::failed, "no signal");
             r.session->showError("No signal reached the microphone");
         },
         MeasurementPhase::error("No signal reached the microphone (bus \u201cLeft\u201d)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SessionRig rig;
        MeasurementSession& s = *rig.session;
        c.show(rig);
        ASSERT_EQ(s.phase().get().phaseCase(), MeasurementPhase::Case::error);
        EXPECT_NE(s.phase().get().message().find("\u201cLeft\u201d"), std::string::npos);
        // A copy taken while the mute holds, to compare with after the other bus has changed.
        const MeasurementPhase said = s.phase().get();
        // The other bus's mute changes nothing of it.
        rig.controller->toggleBusMute(rig.right().id);
        // The shown error is looked at again here, not at the moment a bus changes, so each toggle
        // in this test is followed by this call.
        s.forgetUnmutedBuses();
        EXPECT_EQ(s.phase().get(), said);
        // The toggle goes to the controller and past the session, which learns of it only at the
        // next tidying.
        rig.controller->toggleBusMute(rig.left().id);  // unmuted elsewhere: a strip, the tray panel
        s.forgetUnmutedBuses();
        EXPECT_EQ(s.phase().get(), c.afterUnmute);
    }
}

TEST(MeasurementSession, BusesASignalMutedAreListedUntilUnmutedHereOrElsewhere) {
    SessionRig rig;
    MeasurementSession& s = *rig.session;
    // Copied now because the first bus is erased further down, after which left() would name the
    // other one.
    const Uuid left = rig.left().id, right = rig.right().id;
    // Silencing acts on the selected bus. Left is muted first, then the selection moves and right
    // is muted, and the list keeps that order.
    s.silenceMeasurementOutput(ProgramMute::Cause::cancelled);
    MeasurementSessionTestAccess::set(s.selectedBusID(), right);
    s.silenceMeasurementOutput(ProgramMute::Cause::cancelled);
    EXPECT_EQ(s.signalMutedBuses().get(), (std::vector<Uuid>{left, right}));
    s.silenceMeasurementOutput(ProgramMute::Cause::cancelled);  // already muted: not muted again, listed once
    EXPECT_EQ(rig.controller->muteToggles, 2);
    EXPECT_EQ(s.signalMutedBuses().get(), (std::vector<Uuid>{left, right}));

    // A reset forgets results, not what the buses are.
    s.reset();
    EXPECT_EQ(s.signalMutedBuses().get(), (std::vector<Uuid>{left, right}));

    // Unmute through the session: the bus unmuted once and forgotten; an id not listed does nothing.
    s.unmuteSignalMutedBus(left);
    // Left is off the list after the first call, so this one must not reach the controller. A
    // second toggle would mute the bus again; the total below is 3 and not 4.
    s.unmuteSignalMutedBus(left);
    s.unmuteSignalMutedBus(Uuid::random());
    EXPECT_FALSE(rig.left().isMuted);
    EXPECT_EQ(rig.controller->muteToggles, 3);
    EXPECT_EQ(s.signalMutedBuses().get(), (std::vector<Uuid>{right}));

    // Unmuted elsewhere, then Unmute pressed before the list was tidied: never muted again.
    rig.right().isMuted = false;
    // The session has to look at the bus before it acts: toggling on the strength of the list
    // alone would mute the right bus. The entry goes and nothing is toggled.
    s.unmuteSignalMutedBus(right);
    EXPECT_FALSE(rig.right().isMuted);
    EXPECT_EQ(rig.controller->muteToggles, 3);
    EXPECT_TRUE(s.signalMutedBuses().get().empty());

    // Tidying keeps the buses still muted and drops those unmuted or gone.
    MeasurementSessionTestAccess::set(s.selectedBusID(), left);
    // Both buses are silenced again, so the tidying below starts from a full list and can lose one
    // bus by removal and the other by unmuting.
    s.silenceMeasurementOutput(ProgramMute::Cause::cancelled);
    MeasurementSessionTestAccess::set(s.selectedBusID(), right);
    s.silenceMeasurementOutput(ProgramMute::Cause::cancelled);
    // Takes the left bus out of the configuration while it is still muted. From here front() is
    // the right bus, and right() must not be used.
    rig.controller->buses.erase(rig.controller->buses.begin());
    s.forgetUnmutedBuses();
    EXPECT_EQ(s.signalMutedBuses().get(), (std::vector<Uuid>{right}));
    rig.controller->buses.front().isMuted = false;
    s.forgetUnmutedBuses();
    EXPECT_TRUE(s.signalMutedBuses().get().empty());
}

TEST(MeasurementSession, ResetForgetsResultsButKeepsSelectionsSettingsAndCalibration) {
    SessionRig rig;
    MeasurementSession& s = *rig.session;
    // Everything a reset could touch is given a value unlike its initial one. Input channel, test
    // level and calibration have to survive; what follows them belongs to a measurement and has to
    // go.
    MeasurementSessionTestAccess::set(s.selectedInputChannel(), 1);
    MeasurementSessionTestAccess::set(s.signalLevelDb(), -24.0f);
    MeasurementSessionTestAccess::set(s.micCalibration(), MicCalibrationState::passedFile("umik.txt"));
    MeasurementSessionTestAccess::set(s.lastCaptureSNRDb(), 41.0f);
    MeasurementSessionTestAccess::set(s.hasAppliedCorrection(), true);
    MeasurementSessionTestAccess::set(s.proposalApplied(), true);
    // The baseline and the flag that says there is one are separate, so both are set here and both
    // checked below; a reset that cleared only one would leave them contradicting each other.
    SessionAccess::proposalBaselineMaster(s) = -3.0f;
    MeasurementSessionTestAccess::set(s.hasProposalBaseline(), true);
    SessionAccess::measurementConfiguration(s) = "snapshot";
    MeasurementSessionTestAccess::setAlways(s.averagedRawResponse(), FrequencyResponse({100.0f}, {0.0f}, 48000.0));
    rig.left().volumeDb = -4.0f;  // an applied proposal stays on the buses
    s.reset();
    EXPECT_EQ(s.selectedBusID().get(), rig.left().id);
    EXPECT_EQ(s.selectedInputChannel().get(), 1);
    EXPECT_EQ(s.signalLevelDb().get(), -24.0f);
    EXPECT_EQ(s.micCalibration().get(), MicCalibrationState::passedFile("umik.txt"));
    EXPECT_FALSE(s.lastCaptureSNRDb().get().has_value()) << "the reading goes with the measurements";
    EXPECT_FALSE(s.hasAppliedCorrection().get());
    EXPECT_FALSE(s.proposalApplied().get());
    EXPECT_FALSE(SessionAccess::proposalBaselineMaster(s).has_value());
    EXPECT_FALSE(s.hasProposalBaseline().get());
    EXPECT_FALSE(SessionAccess::measurementConfiguration(s).has_value());
    EXPECT_FALSE(s.averagedRawResponse().get().has_value());
    // The reset drops the session's knowledge of an applied proposal but does not undo it: the
    // volume stays at -4, and no bus is muted or unmuted on the way.
    EXPECT_EQ(rig.left().volumeDb, -4.0f);
    EXPECT_EQ(rig.controller->muteToggles, 0);
}

TEST(MeasurementSession, InputDevicesFollowTheStandInWithTheirFallbacks) {
    SessionRig rig;
    MeasurementSession& s = *rig.session;
    {
        ScopedMemoryLog log;
        s.refreshInputDevices();
        EXPECT_TRUE(s.inputDevices().get().empty());
        EXPECT_TRUE(log.sink().contains("MeasurementSession", "Found 0 input device(s)"));
    }
    SimulatedInputDeviceSpec outputOnly;
    outputOnly.uid = "sim:hdmi";
    // Its single stream carries no input channels, so it is no microphone and must not appear in
    // the list.
    outputOnly.inputStreams = {0};
    rig.input.addDevice(outputOnly);
    SimulatedInputDeviceSpec usb;
    usb.uid = "sim:usb";
    usb.name = "USB Mic";
    // The channel count is the sum over the streams: 1 and 2 are listed as 3 channels.
    usb.inputStreams = {1, 2};
    usb.nominalRate = 44100.0;
    const AudioObjectID usbId = rig.input.addDevice(usb);
    SimulatedInputDeviceSpec flaky;
    flaky.uid = "sim:flaky";
    flaky.name = "Flaky";
    flaky.nominalRate = 96000.0;
    flaky.transport = AudioInputDevice::kTransportContinuityWireless;
    const AudioObjectID flakyId = rig.input.addDevice(flaky);
    // These three properties can no longer be read for this one device. It stays in the list with
    // substitutes: "Unknown" for the name, 48000 in place of its 96000, and an empty uid.
    rig.input.injectFault(SimulatedInputFault::DeviceName, audiostatus::kIO, flakyId);
    rig.input.injectFault(SimulatedInputFault::NominalRate, audiostatus::kIO, flakyId);
    rig.input.injectFault(SimulatedInputFault::DeviceUID, audiostatus::kIO, flakyId);

    int notified = 0;
    auto connection3 = s.inputDevices().changed.connect([&](const auto&) { ++notified; });
    s.refreshInputDevices();
    const std::vector<AudioInputDevice> expected{
        AudioInputDevice{usbId, "sim:usb", "USB Mic", 3, 44100.0, 0},
        AudioInputDevice{flakyId, "", "Unknown", 1, 48000.0, AudioInputDevice::kTransportContinuityWireless}};
    // Compared whole and in order: the devices stand as they were added, with the output-only one
    // left out.
    EXPECT_EQ(s.inputDevices().get(), expected);
    EXPECT_EQ(notified, 1);
    s.refreshInputDevices();  // an unchanged machine
    // The second refresh reads the same devices with the faults still in force, gets an equal list
    // and so tells no one.
    EXPECT_EQ(notified, 1);

    // The selection stays, even when its device is gone.
    MeasurementSessionTestAccess::set(s.selectedInputDevice(), expected[0]);
    rig.input.removeDevice(usbId);
    s.refreshInputDevices();
    // The chosen microphone is kept although the refreshed list lacks it. What it means for a
    // measurement shows only when it is bound, further down.
    EXPECT_EQ(s.selectedInputDevice().get(), expected[0]);
    EXPECT_EQ(s.inputDevices().get().size(), 1u);

    // An unreadable list is an empty one.
    rig.input.injectFault(SimulatedInputFault::DeviceList, audiostatus::kIO);
    // Failing to read the list raises nothing to the caller, so from here it looks the same as a
    // machine without microphones.
    EXPECT_TRUE(s.enumerateInputDevices().empty());

    // Binding names the device in the desktop's words: a vanished one, one that refuses, no capture node.
    rig.input.clearFaults();
    auto engine = rig.input.makeEngine();
    // Returns the sentence of the refusal. A bind that succeeds yields "bound", which matches none
    // of the expected texts, so an unexpected success fails the check as well.
    const auto bindFailure = [&](const AudioInputDevice& device) {
        try {
            (void)s.configureInputDevice(device, *engine);
        } catch (const DSPError& e) {
            return e.errorDescription();
        }
        return std::string("bound");
    };
    // This device was removed above. Binding still takes its old record, and the message gets the
    // name from it.
    EXPECT_EQ(bindFailure(expected[0]), "Device configuration error: the microphone \u201cUSB Mic\u201d is not "
                                        "connected; plug it in, or pick the microphone again");
    rig.input.injectFault(SimulatedInputFault::Bind, audiostatus::kBusy, flakyId);
    // The faults on the name were cleared, yet the message says "Unknown": the name comes from the
    // record handed in and is not read again from the device.
    EXPECT_EQ(bindFailure(expected[1]), "Device configuration error: cannot record from the microphone "
                                        "\u201cUnknown\u201d (the source is busy); pick the microphone again");
    // The refusal to bind is lifted first, so the missing capture node is the only obstacle left.
    rig.input.clearFaults();
    rig.input.setNoCaptureNode(true);
    EXPECT_EQ(bindFailure(expected[1]),
              "Device configuration error: no capture stream can record the microphone \u201cUnknown\u201d");
}

// Runs as a task. The session is taken by value, so the coroutine holds a share of it across a
// suspension; the outcome is a reference, so the caller's string has to outlive the task.
Task<void> askPermission(std::shared_ptr<MeasurementSession> session, std::string& outcome) {
    try {
        co_await session->requireMicrophonePermission();
        outcome = "allowed";
    } catch (const MeasurementFailure& f) {
        outcome = f.text();
    }
}

TEST(MeasurementSession, PermissionPromptsOnlyWhenUndetermined) {
    using P = MicrophonePermission;
    // The answer is what the user would say if asked. Authorized is paired with a no, Denied and
    // Restricted with a yes, so a wrong prompt would change the outcome as well as the count.
    struct Case {
        P state;
        bool answer;
        const char* outcome;
        int prompts;
    };
    for (const Case& c : {Case{P::Authorized, false, "allowed", 0}, Case{P::NotDetermined, true, "allowed", 1},
                          Case{P::NotDetermined, false, "Microphone permission was not granted", 1},
                          Case{P::Denied, true, "Allow Veltro DSP microphone access in your desktop's privacy settings", 0},
                          Case{P::Restricted, true,
                               "Allow Veltro DSP microphone access in your desktop's privacy settings", 0}}) {
        SCOPED_TRACE(static_cast<int>(c.state));
        SessionRig rig;
        rig.input.setPermission(c.state);
        rig.input.setPermissionAnswer(c.answer);
        std::string outcome;
        ExecutorWorkerPool pool(rig.machine.executor);
        startTask(askPermission(rig.session, outcome), TaskContext::make(rig.machine.executor, pool));
        // Lets the task run on the rig's executor until nothing is pending, so the outcome is
        // settled before it is read.
        rig.machine.executor.runPending();
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(rig.input.permissionPrompts(), c.prompts);
    }
}

TEST(MeasurementSession, RouteRefusesInTheOrderOfItsChecks) {
    // The sentences are expected word for word, since they are what the user gets to see; those
    // shared by several cases are written once.
    constexpr const char* kProcessing = "Start DSP processing before testing";
    constexpr const char* kAB = "Exit A/B comparison before measuring the configured filters";
    constexpr const char* kMuted = "Master output is muted";
    constexpr const char* kBus = "Select an enabled, unmuted configured output bus";
    constexpr const char* kNotPlaying =
        "The selected bus is not playing: its output did not start in this session. Stop and start processing, then "
        "measure again";
    struct Case {
        const char* name;
        // Changes one ready rig. The functions capture nothing, so they convert to plain pointers.
        void (*change)(SessionRig&);
        const char* sentence;
    };
    // An empty sentence means the route is given. Where a case breaks two things, the sentence
    // shows which check comes first: A/B comparison wins over a muted master. Dropping the rig's
    // controller is refused like stopped processing, so the session does not keep the controller
    // alive. A solo on the other bus shuts the left one out even if that other bus is disabled,
    // while two soloed buses leave it measurable.
    const Case cases[] = {
        {"ready", [](SessionRig&) {}, ""},
        {"processing off", [](SessionRig& r) { r.controller->processing = false; }, kProcessing},
        {"router stopped", [](SessionRig& r) { r.router.stop(); }, kProcessing},
        {"controller gone", [](SessionRig& r) { r.controller.reset(); }, kProcessing},
        {"A/B and muted", [](SessionRig& r) { r.controller->comparing = r.controller->masterMuted = true; }, kAB},
        {"panic", [](SessionRig& r) { r.controller->panic = true; }, kMuted},
        {"no bus", [](SessionRig& r) { MeasurementSessionTestAccess::set(r.session->selectedBusID(), std::nullopt); }, kBus},
        {"unknown bus", [](SessionRig& r) { MeasurementSessionTestAccess::set(r.session->selectedBusID(), Uuid::random()); }, kBus},
        {"disabled", [](SessionRig& r) { r.left().isEnabled = false; }, kBus},
        {"muted", [](SessionRig& r) { r.left().isMuted = true; }, kBus},
        {"soloed and muted", [](SessionRig& r) { r.left().isSoloed = r.left().isMuted = true; }, kBus},
        {"other soloed, disabled too",
         [](SessionRig& r) { r.right().isSoloed = true, r.right().isEnabled = false; }, kBus},
        {"both soloed", [](SessionRig& r) { r.left().isSoloed = r.right().isSoloed = true; }, ""},
        {"not running in the router", [](SessionRig& r) { r.router.stopStalledBus(r.router.bus(r.left().id)); },
         kNotPlaying},
        // What stands in the way is named: the measurement's own mute with its cause, a device gone.
        {"held muted by the measurement",
         [](SessionRig& r) { r.controller->muteBusForSafety({r.left().id, ProgramMute::Cause::panic}); },
         "\u201cLeft\u201d is held muted by the measurement: Panic was pressed while it played a test signal. "
         "Unmute it to measure it."},
        {"held, then muted by the user",
         [](SessionRig& r) {
             // The first toggle ends the measurement's hold and the second is the user's own mute.
             // The bus is muted as before, but the refusal no longer names the measurement as the
             // cause.
             r.controller->muteBusForSafety({r.left().id, ProgramMute::Cause::panic});
             r.controller->toggleBusMute(r.left().id);
             r.controller->toggleBusMute(r.left().id);
         },
         kBus},
        {"its device gone",
         [](SessionRig& r) {
             // The bus is stopped in the router as in the case of the bus not running. With a
             // device id of 0 added, the missing device is named instead, which tells the user
             // more.
             r.router.stopStalledBus(r.router.bus(r.left().id));
             r.left().deviceID = 0;
         },
         "Left: device 'Left-device' is not connected. Connect it, then measure again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        c.change(rig);
        EXPECT_EQ(routeRefusal(*rig.session), c.sentence);
    }
}

TEST(MeasurementSession, SnapshotChangesWithTheMeasuredBusAndTheMasterStateOnly) {
    SessionRig rig;
    MeasurementSession& s = *rig.session;
    const Uuid id = rig.left().id;
    // The snapshot is a text, so whether a setup still matches its measurement is settled by
    // comparing two strings.
    const std::string before = s.configurationSnapshot(id);
    EXPECT_EQ(s.configurationSnapshot(id), before);
    // Spells out the format: the bus's own JSON, directly followed by the master level of -6.5 and
    // five flags parted by bars, all false on this rig.
    EXPECT_EQ(before, rig.left().toJSON().dump() + "-6.5|false|false|false|false|false");
    EXPECT_EQ(before.find("deviceID"), std::string::npos);  // a run-time number never counts

    // The volume of another bus does not count, but its solo does, because a solo elsewhere
    // decides whether the measured bus is heard at all.
    rig.right().volumeDb = -12.0f;
    EXPECT_EQ(s.configurationSnapshot(id), before);
    rig.right().isSoloed = true;
    EXPECT_NE(s.configurationSnapshot(id), before);
    // Each change is undone before the next, so every difference from the first snapshot has a
    // single cause.
    rig.right().isSoloed = false;
    rig.left().delayMs = 3.0;
    EXPECT_NE(s.configurationSnapshot(id), before);
    // Cleared rather than set to zero, because the delay was absent at the start and the JSON must
    // come out the same.
    rig.left().delayMs.reset();
    rig.controller->master = -6.0f;
    EXPECT_NE(s.configurationSnapshot(id), before);
    rig.controller->master = -6.5f;
    // With everything put back the first text returns: only the present values count, not how
    // often they changed.
    EXPECT_EQ(s.configurationSnapshot(id), before);

    // The plus sign turns each lambda into a function pointer; without it the three would have
    // different types and could not stand in one list.
    for (auto gone : {+[](SessionRig& r) { r.controller->processing = false; },
                      +[](SessionRig& r) { r.router.stop(); }, +[](SessionRig& r) { r.controller.reset(); }}) {
        SessionRig other;
        // Taken before the change, because the last case resets the controller and left() would
        // then go through a null pointer.
        const Uuid bus = other.left().id;
        gone(other);
        try {
            other.session->configurationSnapshot(bus);
            ADD_FAILURE() << "a snapshot without processing";
        } catch (const MeasurementFailure& f) {
            EXPECT_EQ(f.text(), "Measurement output is no longer available");
        }
    }
    // This rig is still processing, so here it is the unknown bus that is refused.
    EXPECT_THROW(s.configurationSnapshot(Uuid::random()), MeasurementFailure);
}

// What a user chooses goes through an operation of the session that checks it: a bus the controller
// lacks, a microphone not listed, a channel beyond the microphone's, a test level the signal source
// refuses, a sweep the measurement refuses and correction settings outside the offered ranges are
// refused and change nothing; every value the wizard offers is taken.
TEST(MeasurementSession, TheUsersChoicesAreTakenOnlyWhereTheyHold) {
    SessionRig rig;
    MeasurementSession& s = *rig.session;
    SimulatedInputDeviceSpec spec;
    spec.uid = "sim:usb";
    spec.name = "USB Mic";
    // One stream of two channels: 0 and 1 can be chosen, 2 is the first one beyond.
    spec.inputStreams = {2};
    rig.input.addDevice(spec);
    s.refreshInputDevices();
    ASSERT_EQ(s.inputDevices().get().size(), 1u);
    const AudioInputDevice listed = s.inputDevices().get().front();
    ASSERT_EQ(listed.channelCount, 2u);
    // Differs from the listed record in the name alone. It is still refused, so sharing the uid
    // does not make a record count as listed.
    AudioInputDevice unlisted = listed;
    unlisted.name = "Gone Mic";

    // Everything a choice may change, compared whole: a refusal changes none of it.
    struct Choices {
        std::optional<Uuid> bus;
        std::optional<AudioInputDevice> device;
        int channel;
        float level;
        float sweep;
        CorrectionType type;
        CorrectionConfig config;
        // Compares every member. A value that is no number is unequal even to itself, so a refused
        // one that slipped in would show up here too.
        bool operator==(const Choices&) const = default;
    };
    const auto choices = [&s] {
        return Choices{s.selectedBusID().get(), s.selectedInputDevice().get(), s.selectedInputChannel().get(),
                       s.signalLevelDb().get(),  s.sweepDurationSecs().get(),   s.correctionType().get(),
                       s.correctionConfig().get()};
    };
    // Starts from the default settings and changes what the row names, so a refusal can be laid to
    // that one setting.
    const auto config = [](auto change) {
        CorrectionConfig c;
        change(c);
        return c;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Uuid left = rig.left().id;
    const Uuid right = rig.right().id;

    struct Row {
        const char* what;
        std::function<bool(MeasurementSession&)> choose;
        bool taken;
        // Left empty in the rows that are refused, and called only for those taken; calling an
        // empty std::function throws.
        std::function<bool(const Choices&)> holds;  // after a choice taken
    };
    // The rows share one session and build on each other, so their order matters: channel 0 is
    // refused while no microphone is chosen, channel 1 is taken once one is, and it must still be
    // there after the microphone is given up. The ends of a range are taken and values just
    // outside are not: test levels from -60 to -18, with -60.1 and -17.9 refused, and sweeps from
    // 1 to 20.
    const std::vector<Row> rows{
        {"a configured bus", [&](auto& m) { return m.selectBus(right); }, true, [&](auto& c) { return c.bus == right; }},
        {"an unknown bus", [](auto& m) { return m.selectBus(Uuid::random()); }, false, {}},
        {"no bus", [](auto& m) { return m.selectBus(std::nullopt); }, true, [](auto& c) { return !c.bus; }},
        {"the first bus again", [&](auto& m) { return m.selectBus(left); }, true, [&](auto& c) { return c.bus == left; }},
        {"a channel without a microphone", [](auto& m) { return m.selectInputChannel(0); }, false, {}},
        {"a listed microphone", [&](auto& m) { return m.selectInputDevice(listed); }, true,
         [&](auto& c) { return c.device == listed; }},
        {"a microphone not listed", [&](auto& m) { return m.selectInputDevice(unlisted); }, false, {}},
        {"its last channel", [](auto& m) { return m.selectInputChannel(1); }, true, [](auto& c) { return c.channel == 1; }},
        {"a channel beyond its count", [](auto& m) { return m.selectInputChannel(2); }, false, {}},
        {"a negative channel", [](auto& m) { return m.selectInputChannel(-1); }, false, {}},
        {"no microphone, the channel kept", [](auto& m) { return m.selectInputDevice(std::nullopt); }, true,
         [](auto& c) { return !c.device && c.channel == 1; }},
        {"the lowest test level", [](auto& m) { return m.setSignalLevel(-60.0f); }, true, [](auto& c) { return c.level == -60.0f; }},
        {"the highest test level", [](auto& m) { return m.setSignalLevel(-18.0f); }, true, [](auto& c) { return c.level == -18.0f; }},
        {"a level above the source's", [](auto& m) { return m.setSignalLevel(-17.9f); }, false, {}},
        {"a level below the source's", [](auto& m) { return m.setSignalLevel(-60.1f); }, false, {}},
        {"a level that is no number", [&](auto& m) { return m.setSignalLevel(nan); }, false, {}},
        {"the shortest sweep", [](auto& m) { return m.positionMeasurement().setSweepDuration(1.0f); }, true,
         [](auto& c) { return c.sweep == 1.0f; }},
        {"the longest sweep", [](auto& m) { return m.positionMeasurement().setSweepDuration(20.0f); }, true,
         [](auto& c) { return c.sweep == 20.0f; }},
        {"a sweep too short", [](auto& m) { return m.positionMeasurement().setSweepDuration(0.99f); }, false, {}},
        {"a sweep too long", [](auto& m) { return m.positionMeasurement().setSweepDuration(20.01f); }, false, {}},
        {"an endless sweep", [&](auto& m) { return m.positionMeasurement().setSweepDuration(inf); }, false, {}},
        {"the FIR type", [](auto& m) { return m.correctionDesign().chooseType(CorrectionType::fir); }, true,
         [](auto& c) { return c.type == CorrectionType::fir; }},
        {"a type that is none", [](auto& m) { return m.correctionDesign().chooseType(static_cast<CorrectionType>(7)); },
         false, {}},
        {"settings at their upper ends", [&](auto& m) {
             return m.correctionDesign().setConfig(config([](CorrectionConfig& c) {
                 // The braces fill the members in the order they are declared, so reordering
                 // CorrectionConfig would put these values into the wrong settings. Each is the
                 // highest one accepted.
                 c = {16384, 0.1f, 16, 6.0f, 12.0f, 12.0f};
             }));
         }, true, [](auto& c) { return c.config.firLength == 16384 && c.config.smoothingFraction == 12.0f; }},
        {"settings at their lower ends", [&](auto& m) {
             return m.correctionDesign().setConfig(config([](CorrectionConfig& c) {
                 // The lowest values, in the same order. The refused rows below go past some of
                 // these ends, such as a Q of 0.4 against the 0.5 taken here.
                 c = {1024, 0.001f, 1, 1.0f, 0.5f, 1.0f};
             }));
         }, true, [](auto& c) { return c.config.firLength == 1024 && c.config.maxPEQBands == 1; }},
        {"a filter length not offered", [&](auto& m) {
             // 3000 lies between the accepted 1024 and 16384 and is refused all the same: being
             // within the two ends is not enough for a length.
             return m.correctionDesign().setConfig(config([](CorrectionConfig& c) { c.firLength = 3000; }));
         }, false, {}},
        {"no bands", [&](auto& m) {
             return m.correctionDesign().setConfig(config([](CorrectionConfig& c) { c.maxPEQBands = 0; }));
         }, false, {}},
        {"a threshold above 6 dB", [&](auto& m) {
             // The upper end of 6 was taken above, so half a decibel more is the part refused.
             return m.correctionDesign().setConfig(config([](CorrectionConfig& c) { c.peqThresholdDb = 6.5f; }));
         }, false, {}},
        {"a Q below 0.5", [&](auto& m) {
             return m.correctionDesign().setConfig(config([](CorrectionConfig& c) { c.peqDefaultQ = 0.4f; }));
         }, false, {}},
        {"a regularization that is no number", [&](auto& m) {
             // Every ordered comparison with such a value is false, so a check that only asks
             // whether it is too low or too high would let it through.
             return m.correctionDesign().setConfig(config([&](CorrectionConfig& c) { c.regularization = nan; }));
         }, false, {}},
        {"a smoothing of no octave", [&](auto& m) {
             return m.correctionDesign().setConfig(config([](CorrectionConfig& c) { c.smoothingFraction = 0.0f; }));
         }, false, {}},
    };
    for (const Row& row : rows) {
        // Read anew for each row, because a refusal has to leave what the earlier rows chose and
        // not the initial values.
        const Choices before = choices();
        EXPECT_EQ(row.choose(s), row.taken) << row.what;
        if (row.taken) EXPECT_TRUE(row.holds(choices())) << row.what;
        else EXPECT_EQ(choices(), before) << row.what;
    }
}

// An error the user no longer needs to see goes back to idle, and only while it still shows;
// the user's Stop of the level monitor shows idle too.
TEST(MeasurementSession, AnErrorIsWithdrawnOnlyWhileItShowsAndStopShowsIdle) {
    SessionRig rig;
    MeasurementSession& s = *rig.session;
    // Written directly, because showError() would add the name of the selected bus and the text
    // would no longer be the plain one compared below.
    SessionAccess::set(s.phase(), MeasurementPhase::error("Refused"));
    // The caller names the error it means to withdraw. Another one is showing, so it stays;
    // otherwise a late withdrawal could wipe out a newer message.
    s.withdrawError(MeasurementPhase::error("Another"));
    EXPECT_EQ(s.phase().get(), MeasurementPhase::error("Refused"));
    s.withdrawError(MeasurementPhase::error("Refused"));
    EXPECT_EQ(s.phase().get(), MeasurementPhase::idle());
    SessionAccess::set(s.phase(), MeasurementPhase::correctionReady());
    // The phase matches the argument exactly and still stays, because only an error can be
    // withdrawn.
    s.withdrawError(MeasurementPhase::correctionReady());
    EXPECT_EQ(s.phase().get(), MeasurementPhase::correctionReady());

    // The state of a running level monitor is written by hand, without one having been started.
    // Stopping still has to bring the phase to idle and the meter from -20 to its resting level.
    SessionAccess::set(s.phase(), MeasurementPhase::calibratingLevels());
    SessionAccess::set(s.inputLevelDb(), -20.0f);
    s.levelMonitor().stopAndShowIdle();
    EXPECT_EQ(s.phase().get(), MeasurementPhase::idle());
    EXPECT_EQ(s.inputLevelDb().get(), -100.0f);
}

}  // namespace
}  // namespace veltro
