// The documents as the server publishes and serves them, from fake
// controllers and from a real router on simulated devices.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "Network/FakeControllerAccess.hpp"
#include "Audio/Router/AudioRouter.hpp"
#include "support/RouterTestRig.hpp"
#include "support/SourceTree.hpp"
#include "Network/Documents/AudioRouterView.hpp"
#include "Network/Http/ResponseWriter.hpp"
#include "Network/Documents/SpectrumDocument.hpp"

namespace veltro {
namespace {

using json = nlohmann::json;
using testing::ControlAPIHarness;
using testing::FakeController;
using testing::FakeRouterView;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

SpectrumReadings spectrum(double ts, float level) {
    return {.ts = ts, .master = {level, -70.0f}, .buses = {}, .peakHold = {{"master", {level, -60.0}}}};
}

// The text the server publishes for the readings.
std::string spectrumText(const SpectrumReadings& readings) {
    return ResponseWriter::jsonText(SpectrumDocument::build(readings)).value_or("(does not serialise)");
}

// The members docs/API.md's "GET /status" section lists: its first table (the document) and the
// table after "Each bus:"; a row may name several members ("`isEnabled`, `isMuted`").
struct DocumentedStatus {
    std::set<std::string> document, bus;
};
DocumentedStatus documentedStatusMembers() {
    std::ifstream in(test::sourceRoot() / "docs" / "API.md", std::ios::binary);
    std::istringstream lines{std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
    DocumentedStatus out;
    bool inSection = false, busTable = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("### ", 0) == 0) inSection = line == "### GET /status";
        if (!inSection) continue;
        if (line.rfind("Each bus:", 0) == 0) busTable = true;
        if (line.rfind("| `", 0) != 0) continue;
        const std::string cell = line.substr(2, line.find(" |", 2) - 2);
        for (std::size_t at = 0; (at = cell.find('`', at)) != std::string::npos;) {
            const auto end = cell.find('`', at + 1);
            (busTable ? out.bus : out.document).insert(cell.substr(at + 1, end - at - 1));
            at = end + 1;
        }
    }
    return out;
}

std::set<std::string> keysOf(const json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.insert(key);
    return keys;
}

// The reference names every member the served status document has, and none it lacks.
TEST(LocalAPIServerDocuments, TheReferenceListsEveryStatusMember) {
    ControlAPIHarness h;
    FakeController controller;
    FakeRouterView view;
    controller.view = &view;
    controller.buses = {OutputBusConfig("Main", "dev")};
    h.server->setGroups(h.controller.groups(&controller));
    h.server->refreshReadSnapshots();
    const json status = h.request(h.get("/status")).json();
    ASSERT_EQ(status["buses"].size(), 1u);

    const DocumentedStatus documented = documentedStatusMembers();
    ASSERT_FALSE(documented.document.empty()) << "docs/API.md has no status table";
    EXPECT_EQ(documented.document, keysOf(status));
    EXPECT_EQ(documented.bus, keysOf(status["buses"][0]));
}

TEST(LocalAPIServerDocuments, StatusAndHealthNameTheAudioBackend) {
    const struct {
        const char* backend;
        bool noAudioSession;
    } cases[] = {{"simulated", true}, {"simulated", false}, {"pipewire", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.backend) + (c.noAudioSession ? ", no session" : ""));
        ControlAPIHarness::Options options;
        options.audioBackend = c.backend;
        options.noAudioSession = c.noAudioSession;
        ControlAPIHarness h(options);
        h.server->refreshReadSnapshots();
        EXPECT_EQ(h.request(h.get("/status")).json()["audioBackend"], c.backend);
        EXPECT_EQ(h.request(h.get("/status")).json()["noAudioSession"], c.noAudioSession);
        EXPECT_EQ(h.request(h.get("/health")).json()["audioBackend"], c.backend);
        h.server->snapshots().setRebuilding(true);
        EXPECT_EQ(h.request(h.get("/status")).json()["audioBackend"], c.backend) << "while rebuilding too";
        EXPECT_EQ(h.request(h.get("/status")).json()["noAudioSession"], c.noAudioSession) << "while rebuilding too";
    }
}

TEST(LocalAPIServerDocuments, RefreshPublishesWhatTheRoutesServe) {
    ControlAPIHarness h;
    const auto get = [&](const char* path) { return h.request(h.get(path)); };

    // Nothing published yet: the store's initial texts.
    EXPECT_EQ(get("/measurement").body, R"({"result":{},"inputs":[],"buses":[]})");

    // Not the controller: the fallbacks, and the measurement text exactly.
    OutputBusConfig bus("Main", "dev");
    h.controller.buses = {bus};
    h.controller.masterDb = -6.5f;
    h.controller.spectrum = spectrum(1.5, -40.0f);
    h.server->refreshReadSnapshots();
    auto status = get("/status");
    EXPECT_EQ(status.status, 200);
    EXPECT_NE(status.body.find(R"("latencyTargetMs":40,)"), std::string::npos) << status.body;
    EXPECT_EQ(status.json()["rebuilding"], false);
    EXPECT_EQ(status.json()["masterVolumeDb"], -6.5);
    EXPECT_EQ(status.json()["buses"][0]["id"], bus.id.text());
    EXPECT_EQ(get("/measurement").body, R"({"buses":[],"inputs":[],"result":{}})");
    EXPECT_EQ(get("/spectrum").body, spectrumText(h.controller.spectrum));

    h.server->snapshots().setRebuilding(true);
    EXPECT_EQ(get("/status").json()["rebuilding"], true);
    h.server->snapshots().setRebuilding(false);

    // The controller.
    FakeController controller;
    FakeRouterView view;
    view.captureFrames = 480;
    controller.view = &view;
    controller.buses = {bus};
    h.server->setGroups(h.controller.groups(&controller));
    h.server->refreshReadSnapshots();
    EXPECT_EQ(get("/status").json()["captureBufferFrames"], 480);
    EXPECT_EQ(get("/measurement").json().size(), 8u);

    // No delegate: nothing is published.
    const auto before = h.server->snapshots().readStatus();
    h.server->setGroups({});
    h.server->refreshReadSnapshots();
    EXPECT_EQ(h.server->snapshots().readStatus(), before);
}

// From the engine's readings alone a refresh takes the router's changes and leaves the controller's
// as last read, until a whole refresh; the first refresh reads everything, whatever it is asked.
TEST(LocalAPIServerDocuments, AnEngineRefreshReadsTheRouterAlone) {
    ControlAPIHarness h;
    FakeController controller;
    FakeRouterView view;
    controller.view = &view;
    controller.masterDb = -6.0f;
    h.server->setGroups(h.controller.groups(&controller));
    const auto status = [&] { return h.request(h.get("/status")).json(); };
    const auto measurement = [&] { return h.request(h.get("/measurement")).json(); };
    h.server->refreshReadSnapshots(SnapshotInputs::engine);
    EXPECT_EQ(status()["masterVolumeDb"], -6.0);
    EXPECT_EQ(measurement()["safetyRaises"], 0);

    controller.masterDb = -12.0f;
    view.raises = 2;
    h.server->refreshReadSnapshots(SnapshotInputs::engine);
    EXPECT_EQ(status()["masterVolumeDb"], -6.0);
    EXPECT_EQ(measurement()["safetyRaises"], 2);
    h.server->refreshReadSnapshots();
    EXPECT_EQ(status()["masterVolumeDb"], -12.0);
}

TEST(LocalAPIServerDocuments, NonFiniteValuesFreezeOnlyTheirGroup) {
    ControlAPIHarness h;
    FakeController controller;
    FakeRouterView view;
    controller.view = &view;
    controller.spectrum = spectrum(1.0, -40.0f);
    h.server->setGroups(h.controller.groups(&controller));
    h.server->refreshReadSnapshots();
    auto& store = h.server->snapshots();

    // A NaN spectrum level: GET /spectrum keeps the last good text while status
    // and measurement keep updating.
    const auto goodSpectrum = store.readSpectrum();
    controller.spectrum = spectrum(2.0, std::numeric_limits<float>::quiet_NaN());
    controller.masterDb = -12.0f;
    view.raises = 3;
    h.server->refreshReadSnapshots();
    EXPECT_EQ(h.request(h.get("/spectrum")).body, *goodSpectrum);
    EXPECT_EQ(h.request(h.get("/status")).json()["masterVolumeDb"], -12.0);
    EXPECT_EQ(h.request(h.get("/measurement")).json()["safetyRaises"], 3);
    controller.spectrum = spectrum(3.0, -30.0f);
    h.server->refreshReadSnapshots();
    EXPECT_EQ(h.request(h.get("/spectrum")).json()["ts"], 3.0);

    // A NaN latency margin (unrounded): status and measurement stay together;
    // the spectrum goes on.
    const auto goodStatus = store.readStatus();
    const auto goodMeasurement = store.readMeasurement();
    view.marginMs = kNaN;
    controller.masterDb = -1.0f;
    controller.spectrum = spectrum(4.0, -20.0f);
    h.server->refreshReadSnapshots();
    EXPECT_EQ(store.readStatus(), goodStatus);
    EXPECT_EQ(store.readMeasurement(), goodMeasurement);
    EXPECT_EQ(json::parse(*store.readSpectrum())["ts"], 4.0);
    // A NaN measured latency of a running bus does the same.
    view.marginMs = 3.5;
    view.buses.emplace_back().measured = kNaN;
    h.server->refreshReadSnapshots();
    EXPECT_EQ(store.readStatus(), goodStatus);
    view.buses.back().measured = 0.04;
    h.server->refreshReadSnapshots();
    EXPECT_EQ(json::parse(*store.readStatus())["masterVolumeDb"], -1.0);
    EXPECT_EQ(json::parse(*store.readMeasurement())["buses"][0]["latencyMeasuredMs"], 40.0);
}

// Inputs that stayed publish nothing; a spectrum whose levels stayed is not asked of the
// delegate again and gets its new stamp alone, byte for byte the text a full build gives.
TEST(LocalAPIServerDocuments, UnchangedInputsPublishNothingAndAStampAloneIsSpliced) {
    ControlAPIHarness h;
    FakeController controller;
    FakeRouterView view;
    controller.view = &view;
    controller.buses = {OutputBusConfig("Main", "dev")};
    SpectrumReadings readings = spectrum(1.5, -40.0f);
    view.spectrum = readings;
    controller.spectrum = readings;
    h.server->setGroups(h.controller.groups(&controller));
    h.server->refreshReadSnapshots();
    auto& store = h.server->snapshots();
    const auto status = store.readStatus();
    const auto measurement = store.readMeasurement();
    const auto published = store.readSpectrum();
    EXPECT_EQ(*published, spectrumText(readings));

    h.server->refreshReadSnapshots();
    EXPECT_EQ(store.readStatus(), status);
    EXPECT_EQ(store.readMeasurement(), measurement);
    EXPECT_EQ(store.readSpectrum(), published);

    // Each input of the documents, changed alone, is published by the next refresh.
    controller.masterDb = -3.0f;
    h.server->refreshReadSnapshots();
    EXPECT_EQ(json::parse(*store.readStatus())["masterVolumeDb"], -3.0);
    view.raises = 2;
    h.server->refreshReadSnapshots();
    EXPECT_EQ(json::parse(*store.readMeasurement())["safetyRaises"], 2);
    view.buses.emplace_back().frames = 480;
    h.server->refreshReadSnapshots();
    EXPECT_EQ(json::parse(*store.readMeasurement())["buses"][0]["frames"], 480);
    view.buses.back().frames = 960;
    h.server->refreshReadSnapshots();
    EXPECT_EQ(json::parse(*store.readMeasurement())["buses"][0]["frames"], 960);
    controller.buses.mutate([](auto& buses) { buses[0].name = "Desk"; });
    h.server->refreshReadSnapshots();
    EXPECT_EQ(json::parse(*store.readStatus())["buses"][0]["name"], "Desk");
    testing::FakeDiagnosticsSession session;
    controller.session = &session;
    h.server->refreshReadSnapshots();
    const auto withSession = store.readMeasurement();
    h.server->refreshReadSnapshots();
    EXPECT_EQ(store.readMeasurement(), withSession);
    session.result() = {{"running", true}};
    h.server->refreshReadSnapshots();
    EXPECT_EQ(json::parse(*store.readMeasurement())["result"], session.result());
    session.result()["running"] = false;  // changed in place, as the session's own value is
    h.server->refreshReadSnapshots();
    EXPECT_EQ(json::parse(*store.readMeasurement())["result"]["running"], false);

    view.spectrum->ts = 2.25;
    controller.spectrum = SpectrumReadings{};  // would show if it were asked
    h.server->refreshReadSnapshots();
    EXPECT_EQ(*store.readSpectrum(), spectrumText(*view.spectrum));

    // A level that moved: the delegate's document again.
    view.spectrum->master[0] = -30.0f;
    controller.spectrum = *view.spectrum;
    h.server->refreshReadSnapshots();
    EXPECT_EQ(*store.readSpectrum(), spectrumText(*view.spectrum));
    // A stamp that does not serialise keeps the last text.
    const auto good = store.readSpectrum();
    view.spectrum->ts = kNaN;
    h.server->refreshReadSnapshots();
    EXPECT_EQ(store.readSpectrum(), good);
}

// A restamp splices the stamp alone into levels that a router view vouched for. The first, and
// one with levels that no view vouched for, read the router again instead.
TEST(LocalAPIServerDocuments, ARestampSplicesTheStampAloneOrReadsTheRouterAgain) {
    ControlAPIHarness h;
    FakeController controller;
    FakeRouterView view;
    controller.view = &view;
    SpectrumReadings readings = spectrum(1.5, -40.0f);
    view.spectrum = readings;
    controller.spectrum = readings;
    view.raises = 2;
    h.server->setGroups(h.controller.groups(&controller));
    auto& store = h.server->snapshots();
    const auto raises = [&] { return json::parse(*store.readMeasurement())["safetyRaises"]; };

    h.server->restampSpectrum(1.5);
    EXPECT_EQ(raises(), 2) << "the first reads everything";
    EXPECT_EQ(*store.readSpectrum(), spectrumText(readings));

    view.raises = 3;                           // vouched unchanged: not read
    controller.spectrum = SpectrumReadings{};  // would show if it were asked
    h.server->restampSpectrum(2.25);
    readings.ts = 2.25;
    EXPECT_EQ(*store.readSpectrum(), spectrumText(readings));
    EXPECT_EQ(raises(), 2);

    // Without a router view nothing vouches for the levels.
    controller.view = nullptr;
    controller.spectrum = readings;
    h.server->refreshReadSnapshots();
    controller.spectrum.master[0] = -30.0f;
    h.server->restampSpectrum(2.25);
    EXPECT_EQ(*store.readSpectrum(), spectrumText(controller.spectrum));
}

TEST(LocalAPIServerDocumentsDeathTest, RefreshOffTheMainThreadStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ControlAPIHarness h(ControlAPIHarness::deferred());
            std::thread other([&] { h.server->refreshReadSnapshots(); });
            other.join();
        },
        "");
}

// The adapter over a real router on two simulated devices, in virtual time.
TEST(LocalAPIServerDocuments, RealRouterThroughItsView) {
    ScopedMemoryLog log;
    testing::RouterRig rig;
    rig.setSine(0.5, 250, 1000);
    const auto a = rig.addDevice("a", testing::DeviceOptions{48000, -120});
    const auto b = rig.addDevice("b", testing::DeviceOptions{44100, 150, {2}, 32});
    AudioRouter router(rig.hardware);
    const auto busA = testing::RouterRig::bus("A", a);
    const auto busB = testing::RouterRig::bus("B", b);
    router.start({busA, busB}, false, 40.0, 256);
    ASSERT_TRUE(rig.runUntilPublished(router));

    ControlAPIHarness h;
    AudioRouterView view(router);
    FakeController controller;
    controller.view = &view;
    controller.buses = {busA, busB};
    controller.processing = true;
    h.server->setGroups(h.controller.groups(&controller));

    h.server->refreshReadSnapshots();
    const auto first = h.request(h.get("/measurement")).json();
    ASSERT_EQ(first["buses"].size(), 2u);
    const std::string ids[] = {busA.id.text(), busB.id.text()};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& bus = first["buses"][i];
        EXPECT_EQ(bus["id"], ids[i]);
        EXPECT_DOUBLE_EQ(bus["latencyTargetMs"].get<double>(), router.latencyTargetMs());
        EXPECT_EQ(bus["sourceRate"], router.capture().captureSampleRate());
        EXPECT_GT(bus["frames"].get<std::int64_t>(), 0);
    }
    EXPECT_EQ(first["buses"][1]["rate"], 44100.0);
    auto status = h.request(h.get("/status")).json();
    EXPECT_EQ(status["captureBufferFrames"], router.capture().grantedBufferFrames());
    EXPECT_EQ(status["latencyTargetMs"], router.latencyTargetMs());
    EXPECT_EQ(status["buses"][0]["ioBufferFrames"], router.outputBuses()[0]->grantedBufferFrames());

    rig.run(router, 0.5);
    h.server->refreshReadSnapshots();
    const auto second = h.request(h.get("/measurement")).json();
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_GT(second["buses"][i]["frames"].get<std::int64_t>(), first["buses"][i]["frames"].get<std::int64_t>());
        EXPECT_GT(second["buses"][i]["writeLag"]["count"].get<std::int64_t>(), 0);
        ASSERT_FALSE(second["buses"][i]["events"].empty());
        EXPECT_NE(second["buses"][i]["events"][0]["kind"], "unknown");
    }

    router.stop();
    h.server->refreshReadSnapshots();
    EXPECT_EQ(h.request(h.get("/measurement")).json()["buses"], json::array());
    status = h.request(h.get("/status")).json();
    EXPECT_EQ(status["buses"].size(), 2u);
    for (const auto& bus : status["buses"]) EXPECT_EQ(bus["ioBufferFrames"], nullptr);
}

}  // namespace
}  // namespace veltro
