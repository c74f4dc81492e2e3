// The measurement route and configuration snapshot with the real controller
// on simulated devices: each refusal as the controller's own operations cause
// it, and the snapshot against another bus's and the measured bus's edits.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/ControllerMeasurementDelegate.hpp"
#include "Controller/ControllerTestFixture.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Models/MeasurementFailure.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "support/TestWrite.hpp"

namespace veltro {
namespace {

// Puts a measurement session in front of a controller running two simulated buses, and checks when
// the session grants a route to the selected bus and which bus edits alter its configuration
// snapshot. The rig configures buses A and B, starts processing, then connects the session through
// the delegate and selects A. Each test changes the controller through its own operations and asks
// the session again, so answers reflect the controller's state at that moment.
struct RouteRig : testing::ControllerFixture {
    AudioObjectID a = addDevice("sim:a");
    AudioObjectID b = addDevice("sim:b");
    SimulatedAudioInput input{hardware};
    // Members initialise in declaration order: both devices exist before the controller is made,
    // and the delegate below needs this reference. It hides the fixture's own member of the same
    // name.
    DspAppState& state = makeController();
    std::shared_ptr<ControllerMeasurementDelegate> delegate = std::make_shared<ControllerMeasurementDelegate>(state);
    std::shared_ptr<MeasurementSession> session = MeasurementSession::make(input);

    RouteRig() {
        // busA() and busB() read positions 0 and 1, so this order decides which bus is which.
        TestWrite::set(state.buses().outputBusConfigs, {bus("A", "sim:a"), bus("B", "sim:b")});
        state.processing().startProcessing();
        run(0.2);
        session->setController(delegate);
        MeasurementSessionTestAccess::set(session->selectedBusID(), busA());
    }
    Uuid busA() const { return state.buses().outputBusConfigs.get()[0].id; }
    Uuid busB() const { return state.buses().outputBusConfigs.get()[1].id; }

    // Gives the failure's text, or an empty string when a route is granted. Only
    // MeasurementFailure is caught; another exception type fails the test.
    std::string refusal() {
        try {
            session->measurementRoute();
            return "";
        } catch (const MeasurementFailure& f) {
            return f.text();
        }
    }
};

TEST(MeasurementRoute, EachRefusalOfTheRealController) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas capture nothing and reach the controller only
        // through the rig they are given.
        void (*change)(RouteRig&);
        const char* sentence;
    };
    const Case cases[] = {
        {"ready", [](RouteRig&) {}, ""},
        {"processing off", [](RouteRig& r) { r.state.processing().stopProcessing(true); }, "Start DSP processing before testing"},
        {"A/B on", [](RouteRig& r) { r.state.master().toggleABCompare(); },
         "Exit A/B comparison before measuring the configured filters"},
        {"master muted", [](RouteRig& r) { r.state.master().toggleMasterMute(); }, "Master output is muted"},
        {"panic", [](RouteRig& r) { r.state.master().triggerPanic(); }, "Master output is muted"},
        {"muted bus", [](RouteRig& r) { r.state.buses().toggleBusMute(r.busA()); },
         "Select an enabled, unmuted configured output bus"},
        {"another bus soloed", [](RouteRig& r) { r.state.buses().updateBusSolo(r.busB(), true); },
         "Select an enabled, unmuted configured output bus"},
        {"this bus soloed", [](RouteRig& r) { r.state.buses().updateBusSolo(r.busA(), true); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, since the changes are not undone: a mute left on would
        // otherwise refuse the next case too.
        RouteRig rig;
        c.change(rig);
        EXPECT_EQ(rig.refusal(), c.sentence);
    }
}

TEST(MeasurementRoute, SnapshotIgnoresAnotherBusAndFollowsTheMeasuredOne) {
    RouteRig rig;
    const std::string before = rig.session->configurationSnapshot(rig.busA());
    // B is edited before A because both comparisons use the same baseline, and A's delay is
    // expected to change the snapshot for good.
    rig.state.buses().updateBusVolume(rig.busB(), -9.0f);
    EXPECT_EQ(rig.session->configurationSnapshot(rig.busA()), before);
    rig.state.buses().updateBusDelay(rig.busA(), 2.5);
    EXPECT_NE(rig.session->configurationSnapshot(rig.busA()), before);
}

}  // namespace
}  // namespace veltro
