// The diagnostics session's port over a real measurement session on simulated
// devices and microphone: what it hands the control API, and a capture run
// through a real control server's measurement route.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Controller/DiagnosticsSessionAdapter.hpp"
#include "Measurement/Files/MeasurementDirectory.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Measurement/PlaybackRig.hpp"
#include "Network/Documents/AudioRouterView.hpp"
#include "Network/ControlAPIHarness.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Files/Settings.hpp"

namespace veltro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::ControlAPIHarness;
using testing::TestClient;

// The controller as the control API sees it, handing out the port.
class PortAccess final : public testing::FakeControllerRecord, public testing::RecordingReadings {
public:
    // FakeControllerRecord is the first base and so is built before RecordingReadings, which
    // receives a reference to it. Swapping the bases would hand out a reference to an object not
    // yet constructed.
    PortAccess() : RecordingReadings(static_cast<FakeControllerRecord&>(*this)) {}
};

// The playback rig's session behind the port, the measurements root in a temporary folder.
struct PortRig : testing::PlaybackRig {
    TemporaryDirectory temp;
    // The order of these members matters: the root is derived from the temporary folder, and the
    // port is built from the settings and the root, so each must be declared after what it uses.
    fs::path root = temp.path() / "Measurements";
    InMemorySettings settings;
    DiagnosticsSessionAdapter port{session, settings, root};

    // Drives simulated time in 10 ms steps until the session holds no operation. The router is
    // polled on every fifth step, that is every 50 ms. The limit of 3000 steps is 30 simulated
    // seconds; reaching it ends the loop without a failure, so callers check the session's state
    // themselves.
    void runUntilIdle() {
        for (int i = 0; i < 3000 && session->operationID().get(); ++i) {
            machine.executor.advance(10ms);
            if (i % 5 == 4) router.pollDiagnostics();
        }
    }
};

// The rig's port reached through a real control server.
struct RoutedPortRig : PortRig {
    ControlAPIHarness api;
    AudioRouterView view{router};
    PortAccess access;

    RoutedPortRig() {
        access.session = &port;
        access.view = &view;
        // The port and the view are put into the access record first, since the groups are built
        // from it here.
        api.server->setGroups(api.controller.groups(&access));
    }
};

// Builds a raw HTTP/1.1 request. The length is the body's size in bytes, and the empty line before
// the body ends the headers.
std::string post(const std::string& host, const std::string& target, const std::string& body) {
    return "POST " + target + " HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(DiagnosticsSessionAdapter, HandsTheSessionToTheControlAPI) {
    PortRig rig;
    DiagnosticsSessionPort& port = rig.port;
    EXPECT_EQ(rig.session->controller(), rig.controller);  // the port leaves the session's binding alone

    EXPECT_EQ(port.measurementRoot(), rig.root);
    // With no directory asked for, the root itself comes back in canonical form, so the expected
    // value goes through the same conversion. A temporary path may contain symbolic links, and a
    // plain comparison could then fail.
    EXPECT_EQ(std::get<fs::path>(port.resolveDirectory(std::nullopt, rig.root)), MeasurementDirectory::canonical(rig.root));
    // A folder below the root is accepted although nothing in this test has created it.
    EXPECT_EQ(std::get<fs::path>(port.resolveDirectory((rig.root / "a" / "b").string(), rig.root)),
              MeasurementDirectory::canonical(rig.root) / "a" / "b");
    // The root's parent lies outside the root, so the result holds the message instead of a path.
    // std::get throws if the other alternative is held, which would fail the test.
    EXPECT_EQ(std::get<std::string>(port.resolveDirectory(rig.temp.path().string(), rig.root)),
              "Measurement directory must be inside " + MeasurementDirectory::canonical(rig.root).string() +
                  ". Leave out \"directory\" to use that Measurements folder.");

    SimulatedInputDeviceSpec spec;
    spec.uid = "sim:usb-mic";
    spec.name = "USB Mic";
    spec.nominalRate = 44100.0;
    rig.input.addDevice(spec);
    // A newly added device stays out of the list until the port is told to refresh: one entry
    // before, two after.
    EXPECT_EQ(port.inputDevices().size(), 1u);
    rig.port.refreshInputDevices();
    const auto inputs = port.inputDevices();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[1].uid, "sim:usb-mic");
    EXPECT_EQ(inputs[1].name, "USB Mic");
    EXPECT_EQ(inputs[1].sampleRate, 44100.0);

    // Before the first run the result is an empty object, not null.
    EXPECT_EQ(port.diagnosticResult(), json::object());
    EXPECT_FALSE(port.isBusy());
    const auto id = port.runDiagnostic({{"busID", rig.left().id.text()}});
    ASSERT_TRUE(id);
    // The session is busy as soon as the call returns, before simulated time has moved at all, and
    // the result already carries the new id.
    EXPECT_TRUE(port.isBusy());
    EXPECT_EQ(port.diagnosticResult(), json({{"running", true}, {"id", *id}}));
    // A second run is refused with no id while the first one is active.
    EXPECT_EQ(port.runDiagnostic({}), std::nullopt);
    rig.runUntilIdle();
    EXPECT_FALSE(port.isBusy());
    EXPECT_EQ(port.diagnosticResult()["running"], false);
    EXPECT_EQ(port.diagnosticResult()["id"], *id);
    EXPECT_TRUE(fs::exists(port.diagnosticResult()["digital"].get<std::string>()));
}

TEST(DiagnosticsSessionAdapter, ACaptureThroughTheMeasurementRoute) {
    RoutedPortRig rig;
    ControlAPIHarness& h = rig.api;
    const std::string body = json{{"mode", "tone"}, {"busID", rig.left().id.text()}}.dump();

    // The session is taken and the reply sent in the route's step; the run's first step
    // (which lets go of the microphone the body does not name) comes after.
    TestClient client(h.port);
    bool runStarted = false;
    auto connection = rig.session->selectedInputDevice().changed.connect([&](const std::optional<AudioInputDevice>&) { runStarted = true; });
    client.send(post(h.host(), "/measurement/run", body));
    // The server receives the request on its own time, so the test waits until the route's step is
    // queued and then runs it itself. That keeps the moment of acceptance under the test's
    // control.
    ASSERT_TRUE(testing::waitUntil([&] { return h.main.pendingCount() == 1; }));
    h.main.runPending();
    EXPECT_TRUE(rig.session->operationID().get());
    const auto accepted = client.read();
    // Simulated time has not advanced yet, so a run that started inside the route's step would
    // already have set the flag here.
    EXPECT_FALSE(runStarted);
    EXPECT_EQ(accepted.status, 200);
    EXPECT_EQ(accepted.json(), json({{"accepted", true}, {"id", rig.session->diagnosticResult().get()["id"]}}));
    rig.machine.executor.advance(10ms);
    EXPECT_TRUE(runStarted);

    // One second in, the tone is still being measured, so the same request is answered with a
    // conflict.
    rig.machine.executor.advance(1s);
    const auto busy = h.request(post(h.host(), "/measurement/run", body));
    EXPECT_EQ(busy.status, 409);
    EXPECT_EQ(busy.json(), json({{"error", "Measurement is active"}}));

    rig.runUntilIdle();
    // Stops here if the run was still going when the step limit was reached, since the checks
    // below need a finished result.
    ASSERT_FALSE(rig.session->operationID().get());
    // The GET route answers from documents prepared earlier, so they are refreshed to take in the
    // finished run.
    h.server->refreshReadSnapshots();
    const auto measurement = h.request(h.get("/measurement"));
    EXPECT_EQ(measurement.status, 200);
    const json result = measurement.json()["result"];
    EXPECT_EQ(result, rig.session->diagnosticResult().get());
    EXPECT_EQ(result["running"], false);
    EXPECT_EQ(result["mode"], "tone");
    EXPECT_EQ(rig.session->phase().get(), MeasurementPhase::idle());
}

TEST(DiagnosticsSessionAdapter, EveryReadAfterASecondRunIsAcceptedDescribesTheSecondRun) {
    RoutedPortRig rig;
    ControlAPIHarness& h = rig.api;
    const std::string body = json{{"mode", "tone"}, {"busID", rig.left().id.text()}}.dump();
    // What a script polling at once reads, the controller's tick refreshing the documents every 50 ms.
    const auto read = [&] { return h.request(h.get("/measurement")).json()["result"]; };
    std::vector<std::string> ids;
    // The second pass is the telling one: only then is there an older finished result that a read
    // could wrongly return.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const auto accepted = h.request(post(h.host(), "/measurement/run", body));
        ASSERT_EQ(accepted.status, 200) << accepted.body;
        const std::string id = accepted.json()["id"];
        ids.push_back(id);
        // This first read comes before any refresh or time step, so accepting the run must itself
        // have replaced the old document.
        std::vector<json> reads{read()};
        for (int i = 0; i < 3000 && rig.session->operationID().get(); ++i) {
            rig.machine.executor.advance(10ms);
            // Reads happen every 10 ms but refreshes only every 50 ms, so most reads see a
            // document that is up to 40 ms old.
            if (i % 5 == 4) {
                rig.router.pollDiagnostics();
                h.server->refreshReadSnapshots();
            }
            reads.push_back(read());
        }
        // The run may end between two refreshes, so one more is made before the last read.
        h.server->refreshReadSnapshots();
        reads.push_back(read());
        // Running from the first read on, then finished: never the run before.
        EXPECT_EQ(reads.front(), json({{"running", true}, {"id", id}}));
        for (const json& r : reads) ASSERT_EQ(r["id"], id) << r.dump();
        const auto firstFinished =
            std::find_if(reads.begin(), reads.end(), [](const json& r) { return r["running"] == false; });
        ASSERT_NE(firstFinished, reads.end());
        // Once a read says finished, no later one may go back to running.
        EXPECT_TRUE(std::all_of(firstFinished, reads.end(), [](const json& r) { return r["running"] == false; }));
        EXPECT_FALSE(reads.back().contains("error")) << reads.back().dump();
    }
    EXPECT_NE(ids[0], ids[1]);
}

TEST(DiagnosticsSessionAdapter, ASweepWithDropoutsSaysWhatWasMissingAndIsFinishedOnlyWhenComplete) {
    RoutedPortRig rig;
    ControlAPIHarness& h = rig.api;
    const struct Case {
        const char* name;
        // Values must rise, because the loop below takes them in order, one at a time.
        std::vector<double> gapsAt;  // progress of the signal at which the capture stops for 60 ms
    } cases[] = {{"clean", {}}, {"one gap", {0.3}}, {"two gaps", {0.3, 0.6}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json body{{"mode", "sweep"}, {"busID", rig.left().id.text()}, {"inputUID", "sim:mic"},
                        {"startHz", 100}, {"endHz", 8000}};
        ASSERT_EQ(h.request(post(h.host(), "/measurement/run", body.dump())).status, 200);
        std::size_t next = 0;
        std::optional<json> firstFinished;
        // Ends at the first result that reads as finished, not when the session goes idle, so that
        // an early, incomplete result would be caught.
        for (int i = 0; i < 3000 && !firstFinished; ++i) {
            rig.machine.executor.advance(10ms);
            if (i % 5 == 4) rig.router.pollDiagnostics();
            const auto& phase = rig.session->phase().get();
            // At most one gap is made per step, and each value is used once. For {0.3, 0.6} the
            // second stall waits until progress has passed 0.6.
            if (next < c.gapsAt.size() && phase.isActive() && phase.progress() > c.gapsAt[next]) {
                // The device number is kept so that the stall and the resume act on the same
                // capture device.
                const AudioObjectID capture = rig.router.capture().aggregateDeviceID();
                rig.machine.hardware.stall(capture);
                rig.machine.executor.advance(60ms);
                rig.machine.hardware.resume(capture);
                ++next;
            }
            // What a script polling the API reads: finished only with everything in it.
            h.server->refreshReadSnapshots();
            const json result = h.request(h.get("/measurement")).json()["result"];
            // The key is looked up first, because a result may have no "running" entry, as the
            // empty object before a first run shows.
            if (result.contains("running") && result["running"] == false) firstFinished = result;
        }
        ASSERT_TRUE(firstFinished);
        rig.runUntilIdle();
        // After the session has come to rest, its result must still equal the first finished one:
        // nothing may be added later.
        EXPECT_EQ(*firstFinished, rig.session->diagnosticResult().get());
        const json& r = *firstFinished;
        ASSERT_FALSE(r.contains("error")) << r.dump();
        EXPECT_TRUE(r.contains("microphone"));
        ASSERT_TRUE(r.contains("warnings"));
        const json& dropouts = r["dropouts"];
        EXPECT_EQ(dropouts["gaps"].size(), c.gapsAt.size()) << dropouts.dump();
        if (c.gapsAt.empty()) {
            EXPECT_EQ(r["warnings"], json::array());
            EXPECT_EQ(dropouts["missingSamples"], 0);
            continue;
        }
        // Never clean: the warning says how much went missing and where in the sweep.
        EXPECT_GT(dropouts["missingSamples"].get<std::int64_t>(), 0);
        EXPECT_GT(r["underrunSamples"].get<std::int64_t>(), 0);
        ASSERT_FALSE(r["warnings"].empty());
        const std::string warning = r["warnings"][0];
        // Finding the text at position 0 makes this a prefix check. The count must agree with the
        // dropouts entry, while the rest of the sentence is left open.
        EXPECT_EQ(warning.rfind("The output ran out of audio while the signal played: " +
                                    std::to_string(dropouts["missingSamples"].get<std::int64_t>()) + " samples",
                                0),
                  0u)
            << warning;
        for (std::size_t g = 0; g < c.gapsAt.size(); ++g) {
            // Progress covers the whole signal, 10 s of sweep plus the tail, 11.5 s in all. A
            // stall at 0.3 is expected near 3.45 s and one at 0.6 near 6.9 s, each within half a
            // second. The gaps are expected in the order they were made.
            const double at = dropouts["gaps"][g]["atSeconds"];
            EXPECT_NEAR(at, 11.5 * c.gapsAt[g], 0.5) << g;  // of the sweep and its 1.5 s tail
        }
    }
}

}  // namespace
}  // namespace veltro
