// The controller behind a real control server: requests over loopback HTTP,
// the controller fixture's simulated devices and the tick, in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Controller/Api/NowPlayingFollower.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "ControllerTickRig.hpp"
#include "Controller/ControlServerAdapter.hpp"
#include "Network/LocalAPIGroups.hpp"
#include "Network/Routes/RequestRouter.hpp"
#include "Network/Routes/RouteContext.hpp"
#include "Models/EQBand.hpp"
#include "Models/PEQBandText.hpp"
#include "Models/UserPreferences.hpp"
#include "Network/ControlAPIHarness.hpp"
#include "Profiles/Profile.hpp"
#include "Network/Documents/SpectrumDocument.hpp"
#include "support/TestWrite.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// The adapter with a hook run after each rebuilding flag has been forwarded.
class ObservedServer final : public ControlServerHandle {
public:
    ObservedServer(std::unique_ptr<ControlServerHandle> inner, std::function<void(bool)>& afterRebuilding)
        : inner_(std::move(inner)), afterRebuilding_(afterRebuilding) {}
    void start() override { inner_->start(); }
    void refreshReadSnapshots(SnapshotInputs which) override { inner_->refreshReadSnapshots(which); }
    void restampSpectrum(double ts) override { inner_->restampSpectrum(ts); }
    void setSnapshotsLive(bool live) override { inner_->setSnapshotsLive(live); }
    void setRebuilding(bool rebuilding) override {
        inner_->setRebuilding(rebuilding);
        if (afterRebuilding_) afterRebuilding_(rebuilding);
    }
    std::string readMeasurement() const override { return inner_->readMeasurement(); }

private:
    std::unique_ptr<ControlServerHandle> inner_;
    std::function<void(bool)>& afterRebuilding_;
};

std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Buses A and B playing on their own recorded devices, E (disabled) on an
// eight-channel device; the profile folder two levels inside the temporary folder.
struct HttpRig : TickRig {
    AudioObjectID a = addDevice("sim:a");
    AudioObjectID b = addDevice("sim:b");
    AudioObjectID eight = addDevice("sim:eight", {.streams = {8}});
    ManualExecutor timerQueue{clock};
    std::function<void(bool)> afterRebuilding;
    DspAppState* s = nullptr;
    std::shared_ptr<LocalAPIServer> server;
    std::uint16_t port = 0;

    HttpRig() {
        hardware.setRecording(a, 48000, true);
        hardware.setRecording(b, 48000, true);
        ControllerEnvironment env = environment();
        env.profilesDirectory = profiles();
        s = &makeController(env);
        auto disabled = bus("E", "sim:eight");
        disabled.isEnabled = false;
        TestWrite::set(s->buses().outputBusConfigs, {bus("A", "sim:a"), bus("B", "sim:b"), disabled});
        DspAppStateTestAccess::resolveDeviceIDs(*s);

        LocalAPIServer::Settings settings;
        settings.port = 0;
        settings.timers = std::make_shared<ExecutorTimerSource>(timerQueue);
        server = LocalAPIServer::create(s->apiGroups(), executor, clock, settings);
        server->onReady = [this](std::uint16_t bound) {
            std::lock_guard lock(mutex_);
            port = bound;
            ready_.notify_all();
        };
        s->bindControlServer(
            std::make_unique<ObservedServer>(std::make_unique<ControlServerAdapter>(server), afterRebuilding));
        s->controlServer()->start();
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, std::chrono::seconds(10), [this] { return port != 0; });
    }
    // The controller (and with it the server) goes before the server's timer queue.
    ~HttpRig() { state.reset(); }

    std::filesystem::path profiles() const { return folders.path() / "data" / "Profiles"; }

    // Saves the setup as the profile `name` and reads the bands of bus `bus` back from its file.
    EQBands savedBands(const std::string& name, const std::string& bus) {
        EXPECT_EQ(send("POST", "/profile/save", nlohmann::json{{"name", name}}.dump()).status, 200);
        const auto saved = decodeProfileText(slurp(profiles() / (name + ".json")));
        if (!saved) {
            ADD_FAILURE() << saved.error();
            return {};
        }
        const auto it = std::find_if(saved->outputBuses.begin(), saved->outputBuses.end(),
                                     [&](const OutputBusConfig& c) { return c.id == id(bus); });
        if (it == saved->outputBuses.end() || !it->userBands || !it->userBands->bands()) {
            ADD_FAILURE() << "the profile " << name << " holds no bands of " << bus;
            return {};
        }
        return *it->userBands->bands();
    }

    // One request; the main queue runs while the reply is awaited unless `pump` is false.
    Response send(const std::string& method, const std::string& path, const std::string& body = {}, bool pump = true) {
        std::string raw = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
        if (!body.empty())
            raw += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        raw += "\r\n" + body;
        TestClient client(port);
        EXPECT_TRUE(client.connected());
        client.send(raw);
        if (!pump) return client.read();
        return client.read([this] { executor.runPending(); });
    }
    nlohmann::json status(bool pump = true) { return send("GET", "/status", {}, pump).json(); }
    std::string busPath(const std::string& name, const std::string& what) {
        return "/bus/" + id(name).text() + "/" + what;
    }
    static const nlohmann::json* statusBus(const nlohmann::json& status, const Uuid& id) {
        for (const auto& bus : status["buses"])
            if (bus["id"] == id.text()) return &bus;
        return nullptr;
    }

    void startPlaying() {
        play(0.5);
        s->processing().startProcessing();
        ASSERT_TRUE(s->status().isProcessing.get());
        ASSERT_TRUE(tickUntil([this] { return s->router().acquisitionComplete(); }));
        ticks(10);
    }

    // Channel 0 of the device's last 0.1 s.
    std::vector<float> lastBlock(AudioObjectID device) const {
        const auto r = hardware.recording(device);
        std::vector<float> samples;
        const std::size_t frames = r.samples.size() / r.channels;
        for (std::size_t f = frames - std::min<std::size_t>(frames, 4800); f < frames; ++f)
            samples.push_back(r.samples[f * r.channels]);
        return samples;
    }
    float levelDb(AudioObjectID device) const {
        float peak = 0.0f;
        for (float v : lastBlock(device)) peak = std::max(peak, std::fabs(v));
        return 20.0f * std::log10(peak);
    }
    // Normalised correlation of the two devices' last 0.1 s.
    double correlation() const {
        const auto x = lastBlock(a);
        const auto y = lastBlock(b);
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
            const double u = x[i];
            const double v = y[i];
            xy += u * v;
            xx += u * u;
            yy += v * v;
        }
        return xy / std::sqrt(xx * yy);
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
};

TEST(ControllerHTTP, DocumentsFollowTheRunningControllerAndTheDeviceListHandling) {
    HttpRig r;
    ASSERT_NE(r.port, 0);
    r.startPlaying();

    const auto status = r.status();
    EXPECT_EQ(status["processing"], true);
    for (const char* name : {"A", "B"}) {
        SCOPED_TRACE(name);
        const auto* bus = HttpRig::statusBus(status, r.id(name));
        ASSERT_TRUE(bus);
        EXPECT_EQ((*bus)["rendering"], true);
        EXPECT_GT((*bus)["peakLeft"].get<double>(), -160.0);
        EXPECT_GT((*bus)["peakRight"].get<double>(), -160.0);
    }

    const auto measurement = r.send("GET", "/measurement").json();
    ASSERT_EQ(measurement["buses"].size(), 2u);
    for (const auto& bus : measurement["buses"]) {
        EXPECT_NEAR(bus["latencyTargetMs"].get<double>(), r.s->router().latencyTargetMs(), 1e-6);
        EXPECT_EQ(bus["sourceRate"].get<double>(), 48000.0);
    }

    // Read from inside the handling, once the flag is forwarded: reads need no main thread.
    std::vector<bool> rebuildingSeen;
    r.afterRebuilding = [&](bool rebuilding) {
        if (rebuilding) rebuildingSeen.push_back(r.status(false)["rebuilding"].get<bool>());
    };
    r.hardware.unplug(r.b);
    DspAppStateTestAccess::handleDeviceListChanged(*r.s);
    r.afterRebuilding = nullptr;
    EXPECT_EQ(rebuildingSeen, std::vector<bool>{true});
    EXPECT_EQ(r.status()["rebuilding"], false);

    r.s->processing().stopProcessing(true);
    const auto stopped = r.status();
    EXPECT_EQ(stopped["processing"], false);
    for (const auto& bus : stopped["buses"]) EXPECT_TRUE(bus["ioBufferFrames"].is_null());
    EXPECT_TRUE(r.send("GET", "/measurement").json()["buses"].empty());
}

// Idle ticks publish no new status or measurement text and keep the spectrum's levels (its
// time stamp moves on); a change of any input shows in the next read after the next tick.
TEST(ControllerHTTP, IdleTicksKeepTheDocumentsAndAChangeShowsAfterTheNextTick) {
    HttpRig r;
    auto& store = r.server->snapshots();
    r.ticks(2);
    const auto status = store.readStatus();
    const auto measurement = store.readMeasurement();
    auto spectrum = nlohmann::json::parse(*store.readSpectrum());
    r.ticks(20);
    EXPECT_EQ(store.readStatus(), status) << "the same text, not a rebuilt one";
    EXPECT_EQ(store.readMeasurement(), measurement);
    auto later = nlohmann::json::parse(*store.readSpectrum());
    EXPECT_EQ(later, SpectrumDocument::build(r.s->router().spectrumReadings()));
    EXPECT_GT(later["ts"].get<double>(), spectrum["ts"].get<double>());
    later.erase("ts");
    spectrum.erase("ts");
    EXPECT_EQ(later, spectrum);

    const auto read = [&] { return nlohmann::json::parse(*store.readStatus()); };
    r.s->master().setMasterVolume(-7.5f);
    r.tick();
    EXPECT_EQ(read()["masterVolumeDb"], -7.5);
    const Uuid a = r.id("A");
    r.s->apiGroups().buses->updateBusName(a, "Desk");
    r.tick();
    EXPECT_EQ((*HttpRig::statusBus(read(), a))["name"], "Desk");
    // Published from a refresh outside the tick as well.
    DspAppStateTestAccess::meters(*r.s).peakLevels[a] = {0.5f, 0.25f};
    r.server->refreshReadSnapshots();
    EXPECT_EQ((*HttpRig::statusBus(read(), a))["peakLeft"], -6.0);
    EXPECT_EQ((*HttpRig::statusBus(read(), a))["peakRight"], -12.0);
}

// While the tick sleeps nothing refreshes the documents on its own: each read does, on the main
// thread, so a read never answers with what was before. A start wakes the tick, which keeps them again.
TEST(ControllerHTTP, WhileTheTickSleepsEachReadRefreshesTheDocumentsFirst) {
    HttpRig r;
    DspAppStateTestAccess::startTick(*r.s);
    r.executor.advance(std::chrono::seconds(3));
    ASSERT_FALSE(r.s->tick().running());
    ASSERT_FALSE(r.server->snapshotsLive());
    r.s->master().setMasterVolume(-7.5f);
    const Uuid a = r.id("A");
    r.s->apiGroups().buses->updateBusName(a, "Desk");
    const nlohmann::json status = r.status();
    EXPECT_EQ(status["masterVolumeDb"], -7.5);
    EXPECT_EQ((*HttpRig::statusBus(status, a))["name"], "Desk");
    EXPECT_EQ(status["playback"], (nlohmann::json{{"state", "stopped"}, {"reason", nullptr}}));
    EXPECT_FALSE(r.s->tick().running()) << "a read wakes no tick";

    r.play(0.5);
    r.s->processing().startProcessing();
    EXPECT_TRUE(r.s->tick().running());
    EXPECT_TRUE(r.server->snapshotsLive());
    r.executor.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(nlohmann::json::parse(*r.server->snapshots().readStatus())["playback"]["state"], "playing");
}

TEST(ControllerHTTP, BusRoutesChangeTheRunningBuses) {
    HttpRig r;
    r.startPlaying();
    const float levelA = r.levelDb(r.a);
    const float levelB = r.levelDb(r.b);
    ASSERT_GT(levelA, -10.0f);

    EXPECT_EQ(r.send("POST", r.busPath("A", "volume"), R"({"volumeDb": -6})").status, 200);
    r.ticks(6);
    EXPECT_NEAR(r.levelDb(r.a) - levelA, -6.0f, 0.1f);
    EXPECT_NEAR(r.levelDb(r.b), levelB, 0.1f);

    const auto eq = r.send("POST", r.busPath("A", "eq"), R"({"bands": [{"type": "peaking", "freq": 1000, "q": 1, "gain": -3}]})");
    EXPECT_EQ(eq.status, 200);
    r.tick();  // the documents are rebuilt by the tick
    const auto status = r.status();
    const auto* bus = HttpRig::statusBus(status, r.id("A"));
    ASSERT_TRUE(bus);
    ASSERT_EQ((*bus)["peq"].size(), 1u) << bus->dump();
    EXPECT_EQ((*bus)["peq"][0]["type"], "peaking");
    EXPECT_EQ((*bus)["peq"][0]["freq"], 1000.0);
    EXPECT_EQ((*bus)["peq"][0]["gain"], -3.0);

    r.ticks(6);
    const double before = r.correlation();
    EXPECT_GT(before, 0.5);
    EXPECT_EQ(r.send("POST", r.busPath("A", "polarity"), R"({"inverted": true})").status, 200);
    r.ticks(6);
    EXPECT_LT(r.correlation(), -0.5);

    EXPECT_EQ(r.send("POST", r.busPath("A", "device"), R"({"deviceUID": "sim:eight"})").status, 409);
    EXPECT_EQ(r.config("A").deviceUID, "sim:a");

    r.s->processing().stopProcessing(true);
    EXPECT_EQ(r.send("POST", r.busPath("E", "device-channel-offset"), R"({"deviceChannelOffset": 6})").status, 200);
    EXPECT_EQ(r.config("E").deviceChannelOffset, 6);
    EXPECT_EQ(r.send("POST", r.busPath("E", "device-channel-offset"), R"({"deviceChannelOffset": 7})").status, 400);
    EXPECT_EQ(r.config("E").deviceChannelOffset, 6);
}

// A deleted profile's file is kept for the undo time: POST /profile/restore within it brings the
// file back byte for byte (and, for the active profile, its place as active); after it, or with a
// profile of that name stored again, nothing is restored. The buses stay through it all, and the
// status says what holds them.
TEST(ControllerHTTP, ADeletedProfileIsRestoredByteForByteWithinItsUndoTime) {
    HttpRig r;
    ASSERT_EQ(r.send("POST", "/profile/save", R"({"name": "Desk"})").status, 200);
    const auto file = r.profiles() / "Desk.json";
    // Spacing of its own: a rewrite would not keep it.
    const std::string bytes = slurp(file) + "\n\n";
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes; }
    const auto buses = r.s->buses().outputBusConfigs.get();
    const auto statusAfterTick = [&] {
        r.tick();
        return r.status();
    };

    const auto deleted = r.send("DELETE", "/profile/Desk");
    ASSERT_EQ(deleted.status, 200);
    EXPECT_EQ(deleted.json()["undoSeconds"], 30);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(r.send("GET", "/profiles").json()["profiles"], nlohmann::json::array());
    EXPECT_EQ(r.s->buses().outputBusConfigs.get(), buses) << "the buses stay";
    auto status = statusAfterTick();
    EXPECT_EQ(status["activeProfile"], nullptr);
    EXPECT_EQ(status["unsavedSetup"], true);

    r.executor.advance(std::chrono::seconds(29));
    const auto restored = r.send("POST", "/profile/restore", R"({"name": "Desk"})");
    ASSERT_EQ(restored.status, 200);
    EXPECT_EQ(restored.json(), (nlohmann::json{{"ok", true}, {"name", "Desk"}, {"active", true}}));
    EXPECT_EQ(slurp(file), bytes);
    status = statusAfterTick();
    EXPECT_EQ(status["activeProfile"], "Desk");
    EXPECT_EQ(status["activeProfileModified"], false);
    EXPECT_EQ(status["unsavedSetup"], false);

    const struct {
        const char* name;
        std::chrono::seconds wait;
        bool savedAgain;
        int status;
        const char* error;
    } refusals[] = {
        {"after the undo time", std::chrono::seconds(31), false, 404, "The deleted profile 'Desk' is no longer kept"},
        // Its restore could no longer work: it is no longer offered from the save on.
        {"a profile of that name stored again", std::chrono::seconds(1), true, 404,
         "The deleted profile 'Desk' is no longer kept"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(r.send("POST", "/profile/save", R"({"name": "Desk"})").status, 200);
        ASSERT_EQ(r.send("DELETE", "/profile/Desk").status, 200);
        r.executor.advance(c.wait);
        if (c.savedAgain) {
            ASSERT_EQ(r.send("POST", "/profile/save", R"({"name": "Desk"})").status, 200);
        }
        const auto listed = r.send("GET", "/profiles");
        EXPECT_EQ(listed.json()["deleted"], nlohmann::json::array());
        const auto refused = r.send("POST", "/profile/restore", R"({"name": "Desk"})");
        EXPECT_EQ(refused.status, c.status);
        EXPECT_EQ(refused.json()["error"], c.error);
    }
    // Deleted again while the earlier deletion is still kept: the later file is the one kept.
    const std::string later = slurp(file);
    ASSERT_EQ(r.send("DELETE", "/profile/Desk").status, 200);
    EXPECT_EQ(r.send("POST", "/profile/restore", R"({"name": "Desk"})").status, 200);
    EXPECT_EQ(slurp(file), later);
    // One profile however the characters of its name are composed.
    ASSERT_EQ(r.send("POST", "/profile/save", R"({"name": "Caf\u00e9"})").status, 200);
    ASSERT_EQ(r.send("DELETE", "/profile/Caf%C3%A9").status, 200);
    EXPECT_EQ(r.send("POST", "/profile/restore", R"({"name": "Cafe\u0301"})").json()["active"], true);
    EXPECT_TRUE(std::filesystem::exists(r.profiles() / "Caf\xC3\xA9.json"));
    EXPECT_EQ(r.send("POST", "/profile/restore", R"({"name": "Never"})").status, 404);
    EXPECT_EQ(r.send("POST", "/profile/restore", R"({"name": "a/b"})").status, 400);
}

// A second deletion of a name whose first is still kept finds nothing to delete: the first kept
// file stays, with its own time, and the restore brings it back.
TEST(ControllerHTTP, DeletingANameTwiceKeepsTheFirstDeletedFile) {
    HttpRig r;
    ASSERT_EQ(r.send("POST", "/profile/save", R"({"name": "Desk"})").status, 200);
    const auto file = r.profiles() / "Desk.json";
    const std::string bytes = slurp(file);
    ASSERT_EQ(r.send("DELETE", "/profile/Desk").json()["undoSeconds"], 30);
    r.executor.advance(std::chrono::seconds(5));
    const auto second = r.send("DELETE", "/profile/Desk");
    ASSERT_EQ(second.status, 200);
    EXPECT_EQ(second.json()["undoSeconds"], 25) << "the first deletion's time";
    const auto listed = r.send("GET", "/profiles").json()["deleted"];
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["name"], "Desk");
    const auto restored = r.send("POST", "/profile/restore", R"({"name": "Desk"})");
    ASSERT_EQ(restored.status, 200) << restored.body;
    EXPECT_EQ(restored.json()["active"], true);
    EXPECT_EQ(slurp(file), bytes);
}

// The reply of a command leaves after the documents describe what it did: the first /status read
// after it (served on the server thread, the main queue not run in between) already tells. Loads
// back and forth with processing stopped and running, then one row per other kind of command.
TEST(ControllerHTTP, TheFirstStatusAfterACommandsReplyDescribesItsOutcome) {
    HttpRig r;
    for (const char* name : {"One", "Two"}) ASSERT_EQ(r.send("POST", "/profile/save", std::string(R"({"name": ")") + name + "\"}").status, 200);
    for (const bool playing : {false, true}) {
        if (playing) r.startPlaying();
        for (int i = 0; i < 20; ++i) {
            const std::string name = i % 2 == 0 ? "One" : "Two";
            ASSERT_EQ(r.send("POST", "/profile/load", R"({"name": ")" + name + "\"}").status, 200);
            EXPECT_EQ(r.status(false)["activeProfile"], name) << "load " << i << (playing ? " while playing" : "");
        }
    }
    const struct {
        const char* method;
        std::string path;
        const char* body;
        const char* field;
        nlohmann::json expected;
    } rows[] = {
        {"POST", "/profile/rename", R"({"from": "Two", "to": "Three"})", "activeProfile", "Three"},
        {"POST", "/profile/save", R"({"name": "Four"})", "activeProfile", "Four"},
        {"DELETE", "/profile/Four", "", "activeProfile", nullptr},
        {"POST", "/profile/restore", R"({"name": "Four"})", "activeProfile", "Four"},
        {"POST", "/master-volume", R"({"volumeDb": -7.5})", "masterVolumeDb", -7.5},
        {"POST", "/processing/stop", "", "processing", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        ASSERT_EQ(r.send(row.method, row.path, row.body).status, 200);
        EXPECT_EQ(r.status(false)[row.field], row.expected);
    }
}

// Every route that takes a profile name takes it by the store's one rule: a name is one profile
// however it is composed, a new name must show something and hold no invisible character, and a
// file stored earlier under such a name still loads and is mended by a rename. A profile route
// without its rows here fails the test.
TEST(ControllerHTTP, EveryRouteTakesProfileNamesByTheOneRule) {
    HttpRig r;
    const std::string cafe = "Caf\u00e9";
    ASSERT_EQ(r.send("POST", "/profile/save", R"({"name": ")" + cafe + "\"}").status, 200);
    ASSERT_EQ(r.send("POST", "/profile/save", R"({"name": "Desk"})").status, 200);
    // Stored by an earlier version under a name no path takes now.
    { std::ofstream(r.profiles() / "Old\xE2\x80\x8B.json", std::ios::binary) << slurp(r.profiles() / "Desk.json"); }
    const std::string nothing = "Invalid profile name: the name has nothing visible in it";
    const std::string invisible =
        "Invalid profile name: the name contains an invisible character (U+200B), which would make it look like another name";
    const struct {
        const char* route;
        const char* method;
        std::string path;
        std::string body;
        int status;
        nlohmann::json reply;  // the members the reply must hold
    } rows[] = {
        {"GET /profiles", "GET", "/profiles", "", 200, {{"profiles", {"Caf\xC3\xA9", "Desk", "Old\xE2\x80\x8B"}}}},
        {"POST /profile/save", "POST", "/profile/save", R"({"name": "   "})", 400, {{"error", nothing}}},
        {"POST /profile/save", "POST", "/profile/save", R"({"name": "\u200b"})", 400, {{"error", nothing}}},
        {"POST /profile/save", "POST", "/profile/save", R"({"name": "Base\u200b"})", 400, {{"error", invisible}}},
        {"POST /profile/save", "POST", "/profile/save", R"({"name": "Old"})", 409,
         {{"error", "Profile 'Old' could not be saved: the name differs from the profile 'Old\xE2\x80\x8B' only in "
                    "surrounding spaces or invisible characters"}}},
        {"POST /profile/save", "POST", "/profile/save", R"({"name": "Cafe\u0301", "replace": false})", 409,
         {{"existing", "Caf\xC3\xA9"}}},
        {"POST /profile/load", "POST", "/profile/load", R"({"name": "Cafe\u0301"})", 200, {{"ok", true}}},
        {"POST /profile/load", "POST", "/profile/load", R"({"name": "Old\u200b"})", 200, {{"ok", true}}},
        {"POST /profile/duplicate", "POST", "/profile/duplicate", R"({"name": "Cafe\u0301"})", 200,
         {{"duplicate", "Caf\xC3\xA9 copy"}}},
        {"POST /profile/duplicate", "POST", "/profile/duplicate", R"({"name": "Old\u200b"})", 200,
         {{"duplicate", "Old copy"}}},
        {"POST /profile/rename", "POST", "/profile/rename", R"({"from": "Desk", "to": "\u00a0"})", 400, {{"error", nothing}}},
        {"POST /profile/rename", "POST", "/profile/rename", R"({"from": "Desk", "to": "Desk\u200b"})", 400, {{"error", invisible}}},
        {"POST /profile/rename", "POST", "/profile/rename", R"({"from": "Old\u200b", "to": "Old"})", 200, {{"ok", true}}},
        {"DELETE /profile/{name}", "DELETE", "/profile/Cafe%CC%81", "", 200, {{"undoSeconds", 30}}},
        {"POST /profile/restore", "POST", "/profile/restore", R"({"name": "Cafe\u0301"})", 200, {{"ok", true}}},
        {"GET /profiles", "GET", "/profiles", "", 200, {{"profiles", {"Caf\xC3\xA9", "Caf\xC3\xA9 copy", "Desk", "Old", "Old copy"}}}},
    };
    std::set<std::string> covered;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.path + " " + row.body);
        covered.insert(row.route);
        const auto reply = r.send(row.method, row.path, row.body);
        EXPECT_EQ(reply.status, row.status) << reply.body;
        const nlohmann::json body = reply.json();
        for (const auto& [key, value] : row.reply.items()) EXPECT_EQ(body[key], value) << reply.body;
    }
    for (const std::string& route : RequestRouter::routeTexts())
        EXPECT_TRUE(route.find(" /profile") == std::string::npos || covered.contains(route)) << route << " has no row";
}

TEST(ControllerHTTP, ProfileRoutesUseTheRealStoreAndStayInsideItsFolder) {
    HttpRig r;
    const auto names = [&] { return r.send("GET", "/profiles").json()["profiles"]; };

    EXPECT_EQ(r.send("POST", "/profile/save", R"({"name": "Desk"})").status, 200);
    EXPECT_EQ(names(), nlohmann::json({"Desk"}));
    EXPECT_EQ(r.send("GET", "/profiles").json()["active"], "Desk");
    const auto unchanged = r.send("POST", "/profile/load", R"({"name": "Desk"})");
    EXPECT_EQ(unchanged.status, 200);
    EXPECT_EQ(unchanged.json()["unsavedChangesReplaced"], false);
    EXPECT_EQ(unchanged.json()["replacedProfile"], "Desk");
    // A script loads at once over unsaved changes, and the answer says they went.
    const std::string before = r.s->buses().outputBusConfigs.get().at(0).name;
    r.s->buses().updateBusName(r.s->buses().outputBusConfigs.get().at(0).id, "Edited");
    const auto replaced = r.send("POST", "/profile/load", R"({"name": "Desk"})");
    EXPECT_EQ(replaced.status, 200);
    EXPECT_EQ(replaced.json()["unsavedChangesReplaced"], true);
    EXPECT_EQ(r.s->buses().outputBusConfigs.get().at(0).name, before);
    // Buses no profile holds are replaced too, and the answer says so.
    TestWrite::set(r.s->profiles().activeProfileName, std::nullopt);
    const auto unheld = r.send("POST", "/profile/load", R"({"name": "Desk"})");
    EXPECT_EQ(unheld.json()["unsavedChangesReplaced"], true);
    EXPECT_EQ(unheld.json()["replacedProfile"], nullptr);
    const auto copy = r.send("POST", "/profile/duplicate", R"({"name": "Desk"})");
    EXPECT_EQ(copy.status, 200);
    EXPECT_EQ(copy.json()["duplicate"], "Desk copy");
    EXPECT_EQ(r.send("POST", "/profile/rename", R"({"from": "Desk copy", "to": "Studio"})").status, 200);
    EXPECT_EQ(names(), nlohmann::json({"Desk", "Studio"}));
    EXPECT_EQ(r.send("DELETE", "/profile/Studio").status, 200);
    EXPECT_EQ(names(), nlohmann::json({"Desk"}));

    // Names that leave the folder.
    const auto victim = r.folders.path() / "victim.json";
    { std::ofstream(victim) << "planted"; }
    const auto listing = [&] {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(r.folders.path()))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    };
    const auto filesBefore = listing();
    EXPECT_EQ(r.send("DELETE", "/profile/..%2F..%2Fvictim").status, 400);
    EXPECT_EQ(r.send("POST", "/profile/save", R"({"name": "../x"})").status, 400);
    EXPECT_EQ(slurp(victim), "planted");
    EXPECT_EQ(listing(), filesBefore);

    // A failed write of an existing name keeps the file.
    const std::string desk = slurp(r.profiles() / "Desk.json");
    r.s->master().setMasterVolume(-20.0f);
    r.failProfileWrites = true;
    EXPECT_EQ(r.send("POST", "/profile/save", R"({"name": "Desk"})").status, 500);
    EXPECT_EQ(slurp(r.profiles() / "Desk.json"), desk);
    r.failProfileWrites = false;

    const auto buses = r.s->buses().outputBusConfigs.get();
    EXPECT_EQ(r.send("POST", "/profile/load", R"({"name": "Missing"})").status, 404);
    EXPECT_EQ(r.s->buses().outputBusConfigs.get(), buses);
}

// Files that do not read as profiles are listed, marked with why, and every route that
// needs one refuses with that reason and changes nothing.
TEST(ControllerHTTP, UnreadableProfilesAreMarkedAndRefusedWithTheirReason) {
    HttpRig r;
    ASSERT_EQ(r.send("POST", "/profile/save", R"({"name": "Desk"})").status, 200);
    { std::ofstream(r.profiles() / "Broken.json") << R"({"name": "Broken", "buses": []})"; }
    { std::ofstream(r.profiles() / "Empty.json"); }
    const auto buses = r.s->buses().outputBusConfigs.get();

    const auto listing = r.send("GET", "/profiles").json();
    EXPECT_EQ(listing["profiles"], nlohmann::json({"Broken", "Desk", "Empty"}));
    ASSERT_EQ(listing["unreadable"].size(), 2u) << listing.dump();
    EXPECT_EQ(listing["unreadable"][0]["name"], "Broken");
    EXPECT_EQ(listing["unreadable"][0]["reason"],
              "the file " + (r.profiles() / "Broken.json").string() + " is JSON but no profile: id: required value is missing");
    EXPECT_EQ(listing["unreadable"][1]["name"], "Empty");
    EXPECT_EQ(listing["unreadable"][1]["reason"], "the file " + (r.profiles() / "Empty.json").string() + " is empty");

    const std::string brokenWhy = "Profile 'Broken' could not be loaded: " + listing["unreadable"][0]["reason"].get<std::string>();
    const auto load = r.send("POST", "/profile/load", R"({"name": "Broken"})");
    EXPECT_EQ(load.status, 422);
    EXPECT_EQ(load.json()["error"], brokenWhy);
    // The status document says the same, not "not found".
    r.tick();
    EXPECT_EQ(r.status()["error"], brokenWhy);
    EXPECT_EQ(r.s->buses().outputBusConfigs.get(), buses);
    EXPECT_EQ(r.s->profiles().activeProfileName.get(), "Desk");

    const auto duplicate = r.send("POST", "/profile/duplicate", R"({"name": "Broken"})");
    EXPECT_EQ(duplicate.status, 422);
    EXPECT_EQ(duplicate.json()["error"], brokenWhy);
    const auto rename = r.send("POST", "/profile/rename", R"({"from": "Broken", "to": "Fixed"})");
    EXPECT_EQ(rename.status, 422);
    EXPECT_EQ(rename.json()["error"], brokenWhy);
    const auto taken = r.send("POST", "/profile/rename", R"({"from": "Desk", "to": "Broken"})");
    EXPECT_EQ(taken.status, 409);
    EXPECT_EQ(taken.json()["error"], "A profile named 'Broken' already exists");
    EXPECT_EQ(r.send("POST", "/profile/load", R"({"name": "Missing"})").json()["error"], "Profile 'Missing' not found");
    const auto badName = r.send("POST", "/profile/save", R"({"name": "a/b"})");
    EXPECT_EQ(badName.status, 400);
    EXPECT_EQ(badName.json()["error"], "Invalid profile name: the name contains \"/\"");
    EXPECT_EQ(r.send("GET", "/profiles").json()["profiles"], nlohmann::json({"Broken", "Desk", "Empty"}));

    // File names no profile name can be: listed, marked, never offered as loadable.
    std::filesystem::copy_file(r.profiles() / "Desk.json", r.profiles() / "Two\nLines.json");
    std::filesystem::copy_file(r.profiles() / "Desk.json", r.profiles() / "Latin\xE9.json");
    const auto marked = r.send("GET", "/profiles");
    ASSERT_EQ(marked.status, 200) << marked.body;
    const nlohmann::json markedList = marked.json();
    std::map<std::string, std::string> reasons;
    for (const auto& entry : markedList["unreadable"]) reasons[entry["name"].get<std::string>()] = entry["reason"].get<std::string>();
    EXPECT_EQ(reasons["Two\nLines"], "its file name is no profile name: the name contains a control character");
    EXPECT_EQ(reasons["Latin\uFFFD"], "its file name is no profile name: the name is not valid UTF-8");
    EXPECT_EQ(reasons.size(), 4u);
}

// Refusals that name their reason: a bus whose device is gone, a profiles folder that cannot be
// read or written.
TEST(ControllerHTTP, AMissingDeviceAndAnUnusableProfilesFolderAreNamedInTheAnswers) {
    HttpRig r;
    TestWrite::set(r.s->buses().outputBusConfigs, {ControllerFixture::bus("Left Speaker", "sim:gone")});
    const auto start = r.send("POST", "/processing/start");
    EXPECT_EQ(start.status, 200);
    EXPECT_EQ(start.body, R"({"error":"Left Speaker: device 'sim:gone' is not connected","ok":true,"processing":false})");
    r.tick();
    EXPECT_EQ(r.status()["error"], "Left Speaker: device 'sim:gone' is not connected");

    // A folder that is a symbolic link to itself.
    std::filesystem::remove_all(r.profiles());
    std::filesystem::create_symlink(r.profiles().filename(), r.profiles());
    const auto listing = r.send("GET", "/profiles");
    EXPECT_EQ(listing.status, 500);
    EXPECT_EQ(listing.json()["error"], "Profiles could not be listed: the profiles folder " + r.profiles().string() +
                                            " cannot be read: Too many levels of symbolic links");
    const auto save = r.send("POST", "/profile/save", R"({"name": "Desk"})");
    EXPECT_EQ(save.status, 500);
    EXPECT_EQ(save.json()["error"], "Profile 'Desk' could not be saved: cannot create a temporary file in " +
                                        r.profiles().string() + ": Too many levels of symbolic links");
}

// The bus list stops at its limit wherever buses are added, and says why.
TEST(ControllerHTTP, AFullBusListRefusesAnotherBusWithTheReason) {
    HttpRig r;
    std::vector<OutputBusConfig> full;
    for (std::size_t i = 0; i < kMaxOutputBuses; ++i) full.push_back(TickRig::bus("B" + std::to_string(i), "sim:a"));
    TestWrite::set(r.s->buses().outputBusConfigs, full);
    const std::string why = "Cannot add a bus: 65 buses, more than the 64 one computer can play (one stream per bus on a "
                            "device's channel pair)";

    const auto added = r.send("POST", "/bus/add", R"({"deviceUID": "sim:b"})");
    EXPECT_EQ(added.status, 409);
    EXPECT_EQ(added.json()["error"], why);
    EXPECT_EQ(r.s->buses().outputBusConfigs.get().size(), kMaxOutputBuses);

    // The views add through the controller, which refuses the same way.
    r.s->buses().addBus(r.s->deviceManager().devices().front());
    EXPECT_EQ(r.s->buses().outputBusConfigs.get().size(), kMaxOutputBuses);
    EXPECT_EQ(r.s->status().errorMessage.get(), why);
    r.tick();
    EXPECT_EQ(r.status()["error"], why);

    // One fewer, and one more fits.
    r.s->buses().removeBus(full.back().id);
    EXPECT_EQ(r.send("POST", "/bus/add", R"({"deviceUID": "sim:b"})").status, 200);
    EXPECT_EQ(r.s->buses().outputBusConfigs.get().size(), kMaxOutputBuses);
}

// A bus added while processing runs that cannot start in it says so in the add answer and in its
// status entry until the next start plays it; the others never wait.
TEST(ControllerHTTP, ABusThatCouldNotJoinTheRunningSessionIsReportedWaitingUntilTheNextStart) {
    HttpRig r;
    r.hardware.setRecording(r.eight, 48000, true);
    r.play(0.5);
    ASSERT_EQ(r.send("POST", "/processing/start").json()["processing"], true);
    r.hardware.injectFault(SimulatedFault::StartDevice, audiostatus::kIO, r.eight);
    const auto added = r.send("POST", "/bus/add", R"({"deviceUID": "sim:eight"})");
    ASSERT_EQ(added.status, 200);
    EXPECT_EQ(added.json()["running"], false);
    const std::string id = added.json()["busId"];
    const auto waitingOf = [&r] {
        std::map<std::string, bool> waiting;
        r.tick();
        const nlohmann::json status = r.status();
        EXPECT_TRUE(status.contains("buses")) << status.dump();
        for (const auto& bus : status["buses"]) waiting[bus["name"].get<std::string>()] = bus["waiting"].get<bool>();
        return waiting;
    };
    using Waiting = std::map<std::string, bool>;
    EXPECT_EQ(waitingOf(), (Waiting{{"A", false}, {"B", false}, {"E", false}, {"sim:eight", true}}));

    r.send("POST", "/processing/stop");
    EXPECT_EQ(waitingOf(), (Waiting{{"A", false}, {"B", false}, {"E", false}, {"sim:eight", false}}));
    r.hardware.clearFaults();
    ASSERT_EQ(r.send("POST", "/processing/start").json()["processing"], true);
    EXPECT_EQ(waitingOf(), (Waiting{{"A", false}, {"B", false}, {"E", false}, {"sim:eight", false}}));
    EXPECT_NE(r.s->router().bus(*Uuid::parse(id)), nullptr);
}

// A load whose restart cannot start processing loads all the same, and the answer says why processing is off.
TEST(ControllerHTTP, ALoadThatCannotStartProcessingAgainSaysSoInItsAnswer) {
    HttpRig r;
    ASSERT_EQ(r.send("POST", "/profile/save", R"({"name": "Desk"})").status, 200);
    ASSERT_EQ(r.send("POST", "/processing/start").json()["processing"], true);
    const auto running = r.send("POST", "/profile/load", R"({"name": "Desk"})");
    EXPECT_EQ(running.status, 200);
    EXPECT_EQ(running.json()["processing"], true);
    EXPECT_FALSE(running.json().contains("error")) << running.body;

    r.hardware.injectFault(SimulatedFault::StartDevice, audiostatus::kIO);
    const auto off = r.send("POST", "/profile/load", R"({"name": "Desk"})");
    EXPECT_EQ(off.status, 200) << off.body;
    EXPECT_EQ(off.json()["ok"], true);
    EXPECT_EQ(off.json()["processing"], false);
    const std::string why = off.json().value("error", "");
    EXPECT_TRUE(why.starts_with("Processing is off: it could not start again after loading the profile 'Desk': Failed to "
                                "start audio device"))
        << why;
    EXPECT_EQ(r.status()["error"], why);
    EXPECT_EQ(r.status()["processing"], false);
    EXPECT_EQ(r.status()["activeProfile"], "Desk");
}

TEST(ControllerHTTP, ProcessingAndMetadataRoutesDriveTheController) {
    HttpRig r;
    r.play(0.5);
    const auto started = r.send("POST", "/processing/start");
    EXPECT_EQ(started.status, 200);
    EXPECT_EQ(started.json()["processing"], true);
    EXPECT_TRUE(r.s->status().isProcessing.get());
    const auto stopped = r.send("POST", "/processing/stop");
    EXPECT_EQ(stopped.json()["processing"], false);
    EXPECT_EQ(r.s->processing().lastStopReason.get(), "user");
    // The session start-up bound takes the run; without one the route refuses it.
    EXPECT_EQ(r.send("POST", "/measurement/run", "{}").status, 200);
    r.s->bindDiagnosticSession(nullptr);
    EXPECT_EQ(r.send("POST", "/measurement/run", "{}").status, 503);

    r.settings.setBool(UserPreferences::Key::adaptiveDspEnabled, true);
    r.s->buses().selectBus(r.id("B"));
    NowPlayingMetadata jazz;
    jazz.genre = "Jazz";
    EXPECT_EQ(r.send("POST", "/metadata", R"({"genre": "Jazz"})").status, 200);
    EXPECT_EQ(r.config("B").userBands, jazz.suggestedEQPreset());
    EXPECT_TRUE(r.config("B").userBands);
    EXPECT_FALSE(r.config("A").userBands == jazz.suggestedEQPreset());
    EXPECT_EQ(r.s->nowPlayingFollower().nowPlaying.get()->genre, std::optional<std::string>("Jazz"));
}

}  // namespace

namespace {

struct SentBand {
    const char* type;
    float freq, q, gain;
};

void expectBands(const EQBands& got, const std::vector<SentBand>& sent, const std::string& where) {
    ASSERT_EQ(got.size(), sent.size()) << where;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(eqBandTypeText(got[i].type), sent[i].type) << where << " band " << i;
        EXPECT_EQ(got[i].frequency, sent[i].freq) << where << " band " << i;
        EXPECT_EQ(got[i].q, sent[i].q) << where << " band " << i;
        EXPECT_EQ(got[i].gain, sent[i].gain) << where << " band " << i;
    }
}

// The bands of bus `id` in a status document, as values.
EQBands statusBands(const nlohmann::json& status, const Uuid& id) {
    const nlohmann::json* bus = status.contains("buses") ? HttpRig::statusBus(status, id) : nullptr;
    EQBands bands;
    if (!bus) return bands;
    for (const auto& b : (*bus)["peq"]) {
        const auto type = eqBandTypeFromText(b["type"].get<std::string>());
        bands.push_back(makeEQBand(type.value_or(EQBandType::Peaking), b["freq"].get<float>(), b["q"].get<float>(),
                                   b["gain"].get<float>()));
    }
    return bands;
}

}  // namespace

TEST(ControllerHTTP, EQBandsSentThroughTheAPIReadBackTheSameFromStatusAndProfile) {
    HttpRig r;
    // Values the status document's two decimals keep.
    const std::vector<SentBand> sent = {
        {"peaking", 1000.0f, 0.71f, -3.5f},
        {"low_shelf", 63.5f, 4.25f, 12.0f},
        {"high_shelf", 8000.0f, 0.7f, 2.5f},
        {"notch", 50.0f, 10.0f, 0.0f},
    };
    nlohmann::json body = {{"bands", nlohmann::json::array()}};
    for (const SentBand& b : sent)
        body["bands"].push_back({{"type", b.type}, {"freq", b.freq}, {"q", b.q}, {"gain", b.gain}});
    const auto reply = r.send("POST", r.busPath("A", "eq"), body.dump());
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json()["bandCount"], 4);

    ASSERT_TRUE(r.config("A").userBands && r.config("A").userBands->bands());
    expectBands(*r.config("A").userBands->bands(), sent, "controller");
    r.ticks(1);  // the tick refreshes the documents
    expectBands(statusBands(r.status(), r.id("A")), sent, "status");

    expectBands(r.savedBands("EQ", "A"), sent, "saved profile");

    // Loading the profile back restores the same bands over a later edit.
    ASSERT_EQ(r.send("POST", r.busPath("A", "eq"), R"({"bands": []})").status, 200);
    ASSERT_EQ(r.send("POST", "/profile/load", R"({"name": "EQ"})").status, 200);
    ASSERT_TRUE(r.config("A").userBands && r.config("A").userBands->bands());
    expectBands(*r.config("A").userBands->bands(), sent, "loaded profile");
    r.ticks(1);
    expectBands(statusBands(r.status(), r.id("A")), sent, "status after load");
}

// Every band the API takes is taken behind it, by the controller and in a profile;
// the API refuses more only where its own narrower limits say so (eqlimits::kControlAPI),
// and a profile, which has no rate, leaves the rate's bound to the engine that loads it.
TEST(ControllerHTTP, BandsAtEachLimitAreTakenOrRefusedAlikeByTheAPIProfilesAndController) {
    HttpRig r;
    struct Row {
        const char* band;  // one band object, all four keys
        bool api;
        bool controller;  // nothing runs: checked at 48 kHz
        bool profile;
    };
    const std::vector<Row> rows = {
        {R"({"type":"peaking","freq":1000,"q":1,"gain":0})", true, true, true},
        {R"({"type":"all_pass","freq":1000,"q":1,"gain":0})", true, true, true},
        {R"({"type":"band_pass","freq":1000,"q":1,"gain":0})", false, true, true},  // not offered by the API
        {R"({"type":"shelf","freq":1000,"q":1,"gain":0})", false, false, false},
        {R"({"type":"notch","freq":0,"q":1,"gain":0})", false, false, false},
        {R"({"type":"notch","freq":0.001,"q":1,"gain":0})", true, true, true},
        {R"({"type":"notch","freq":23999.9,"q":1,"gain":0})", true, true, true},
        {R"({"type":"notch","freq":24000,"q":1,"gain":0})", false, false, false},
        {R"({"type":"peaking","freq":1000,"q":0,"gain":0})", false, false, false},
        {R"({"type":"peaking","freq":1000,"q":0.0009,"gain":0})", false, false, false},
        {R"({"type":"peaking","freq":1000,"q":0.001,"gain":0})", true, true, true},
        {R"({"type":"peaking","freq":1000,"q":100,"gain":0})", true, true, true},
        {R"({"type":"peaking","freq":1000,"q":100.01,"gain":0})", false, false, false},
        {R"({"type":"peaking","freq":1000,"q":1000,"gain":0})", false, false, false},
        {R"({"type":"peaking","freq":1000,"q":1000.1,"gain":0})", false, false, false},
        {R"({"type":"peaking","freq":1000,"q":1,"gain":30})", true, true, true},
        {R"({"type":"peaking","freq":1000,"q":1,"gain":-30})", true, true, true},
        {R"({"type":"peaking","freq":1000,"q":1,"gain":30.01})", false, false, false},
        {R"({"type":"peaking","freq":1000,"q":1,"gain":-120})", false, false, false},
        {R"({"type":"peaking","freq":1000,"q":1,"gain":120.01})", false, false, false},
    };
    const Uuid a = r.id("A");
    for (const Row& row : rows) {
        const std::string text = std::string("[") + row.band + "]";
        EXPECT_TRUE(!row.api || (row.controller && row.profile)) << "table: " << row.band;

        const auto reply = r.send("POST", r.busPath("A", "eq"), std::string(R"({"bands":)") + text + "}");
        EXPECT_EQ(reply.status == 200, row.api) << row.band << " " << reply.body;

        ASSERT_TRUE(r.s->buses().updateBusPEQ(a, PEQBandText("[]")));
        EXPECT_EQ(r.s->buses().updateBusPEQ(a, PEQBandText(text)), row.controller) << row.band;
        EXPECT_EQ(r.config("A").userBands == text, row.controller) << row.band;

        Profile profile("Limits");
        OutputBusConfig bus = r.config("A");
        bus.userBands = PEQBandText(text);
        profile.outputBuses = {bus};
        const auto encoded = encodeProfile(profile);
        ASSERT_TRUE(encoded) << encoded.error();
        EXPECT_EQ(decodeProfileText(*encoded).ok(), row.profile) << row.band;
    }
}

TEST(ControllerHTTP, PanicErrorsAndMutedBusesReadAsTheyAre) {
    HttpRig r;
    r.play(0.5);
    ASSERT_EQ(r.send("POST", "/processing/start").status, 200);
    r.play(1.0);

    // Panic holds until it is cleared; unmuting the master does not clear it.
    EXPECT_FALSE(r.status()["panic"].get<bool>());
    ASSERT_EQ(r.send("POST", "/panic").status, 200);
    r.tick();  // the documents are rebuilt by the tick
    auto status = r.status();
    EXPECT_TRUE(status["panic"].get<bool>());
    // Toggle the master mute until it reads unmuted.
    for (int i = 0; i < 2 && status["isMasterMuted"].get<bool>(); ++i) {
        ASSERT_EQ(r.send("POST", "/master-mute").status, 200);
        r.tick();
        status = r.status();
    }
    EXPECT_FALSE(status["isMasterMuted"].get<bool>());
    EXPECT_TRUE(status["panic"].get<bool>()) << "an unmute leaves the panic in place";
    ASSERT_EQ(r.send("POST", "/panic/clear").status, 200);
    r.tick();
    EXPECT_FALSE(r.status()["panic"].get<bool>());

    // A failed save is the status document's error until a save succeeds.
    EXPECT_TRUE(r.status()["error"].is_null());
    r.failProfileWrites = true;
    const auto saveRefused = r.send("POST", "/profile/save", R"({"name": "A"})");
    EXPECT_EQ(saveRefused.status, 500);
    EXPECT_EQ(saveRefused.body, R"({"error":"Profile 'A' could not be saved: simulated write failure"})");
    r.tick();
    EXPECT_EQ(r.status()["error"], "Profile 'A' could not be saved: simulated write failure");
    r.failProfileWrites = false;
    EXPECT_EQ(r.send("POST", "/profile/save", R"({"name": "A"})").status, 200);
    r.tick();
    EXPECT_TRUE(r.status()["error"].is_null());
    EXPECT_TRUE(r.status()["deviceChangeBanner"].is_null());

    // A muted bus, a bus muted by another's solo and a disabled bus read silence.
    ASSERT_EQ(r.send("POST", r.busPath("A", "mute"), R"({"muted": true})").status, 200);
    r.ticks(6);
    status = r.status();
    for (const auto& bus : status["buses"]) {
        if (bus["name"] == "A" || bus["name"] == "E") {
            EXPECT_LE(bus["peakLeft"].get<double>(), -159.0) << bus["name"];
            EXPECT_LE(bus["peakRight"].get<double>(), -159.0) << bus["name"];
        }
    }
    ASSERT_EQ(r.send("POST", r.busPath("A", "mute"), R"({"muted": false})").status, 200);
    ASSERT_EQ(r.send("POST", r.busPath("A", "solo"), R"({"soloed": true})").status, 200);
    r.ticks(6);
    const auto soloed = r.status();
    for (const auto& bus : soloed["buses"]) {
        if (bus["name"] == "B") {
            EXPECT_LE(bus["peakLeft"].get<double>(), -159.0) << "solo-muted";
        }
    }

    // A bus name is bounded by characters, not bytes.
    std::string longest;
    for (int i = 0; i < 200; ++i) longest += "\xC3\xA9";  // é
    const std::string namePath = r.busPath("A", "name");
    EXPECT_EQ(r.send("POST", namePath, nlohmann::json{{"name", longest}}.dump()).status, 200);
    const auto tooLong = r.send("POST", namePath, nlohmann::json{{"name", longest + "e"}}.dump());
    EXPECT_EQ(tooLong.status, 400);
    EXPECT_EQ(tooLong.json()["error"], "Bus name too long: at most 200 characters");
    // Control characters would reach every document and log line raw.
    const std::vector<std::string> controlled{"Left\nRight", "Sub\x1b[2J", "Tab\there", std::string("Nul\0", 4)};
    for (const std::string& name : controlled) {
        const auto refused = r.send("POST", namePath, nlohmann::json{{"name", name}}.dump());
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.json()["error"], "Bus name has a control character (a line break, tab or escape)");
    }
}

namespace {

// Every route that sets a value the holder rounds or bounds answers what the status then reads:
// the answer is the held value, read as the status reads it, never the value sent. Every route of
// the table has its rows here or is named among those that answer no such value.
TEST(ControllerHTTP, EveryRouteAnswersTheValueTheStatusThenReads) {
    HttpRig r;
    const std::set<APIRoute> answerNoHeldNumber = {
        APIRoute::Measurement, APIRoute::Spectrum, APIRoute::MeasurementRun, APIRoute::Status,
        APIRoute::KeyboardVolumeRefresh, APIRoute::Devices, APIRoute::Profiles, APIRoute::Health,
        APIRoute::MasterMute, APIRoute::ProcessingStart, APIRoute::ProcessingStop, APIRoute::ABCompare,
        APIRoute::BusAdd, APIRoute::BusMute, APIRoute::BusEnabled, APIRoute::BusName, APIRoute::BusDevice,
        APIRoute::BusChannelRouting, APIRoute::BusPolarity, APIRoute::BusSolo, APIRoute::Panic, APIRoute::PanicClear,
        APIRoute::BusDelete, APIRoute::ProfileSave, APIRoute::ProfileLoad, APIRoute::ProfileRename,
        APIRoute::ProfileDuplicate, APIRoute::ProfileDelete, APIRoute::ProfileRestore, APIRoute::Metadata,
        APIRoute::WindowShow, APIRoute::WorkingSetReportDismiss,
        // A whole number, held as sent.
        APIRoute::BusDeviceChannelOffset,
        // Answers the count; its bands read back as sent (ASmallQReadsAsItselfAndPostsBackAsRead).
        APIRoute::BusEQ,
    };
    const struct {
        APIRoute id;
        const char* route;
        std::string path;
        const char* field;  // the body's field, also the answer's unless `answer` names another
        double sent;
        std::vector<std::string> status;  // where the status shows it, from the bus (or the document)
        const char* answer = nullptr;
    } rows[] = {
        {APIRoute::BusDelay, "delay rounded", r.busPath("A", "delay"), "ms", 1.255, {"delayMs"}},
        {APIRoute::BusDelay, "delay in float", r.busPath("A", "delay"), "ms", 33.333333, {"delayMs"}},
        {APIRoute::BusVolume, "bus volume rounded", r.busPath("A", "volume"), "volumeDb", -20.255, {"volumeDb"}},
        {APIRoute::BusVolume, "bus volume bounded", r.busPath("A", "volume"), "volumeDb", 20.0, {"volumeDb"}},
        {APIRoute::BusCrossover, "crossover rounded", r.busPath("A", "crossover"), "freq", 178.123, {"crossover", "frequency"}},
        {APIRoute::BusOutputCap, "output cap rounded", r.busPath("A", "output-cap"), "capDb", -3.337, {"outputCapDb"}},
        {APIRoute::BusOutputCap, "output cap bounded", r.busPath("A", "output-cap"), "capDb", -70.0, {"outputCapDb"}},
        {APIRoute::MasterVolume, "master volume rounded", "/master-volume", "volumeDb", -20.255, {"masterVolumeDb"}, "masterVolumeDb"},
        {APIRoute::MasterVolume, "master volume bounded", "/master-volume", "volumeDb", -100.0, {"masterVolumeDb"}, "masterVolumeDb"},
    };
    // The route table's rows are numbered from 1 in its order.
    for (int each = 1; each <= static_cast<int>(RequestRouter::kRouteCount); ++each) {
        const auto route = static_cast<APIRoute>(each);
        const bool hasRows = std::any_of(std::begin(rows), std::end(rows), [&](const auto& row) { return row.id == route; });
        EXPECT_NE(hasRows, answerNoHeldNumber.count(route) > 0) << "route " << each << ": rows here, or named among the routes that answer no held number";
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.route);
        const char* answer = row.answer ? row.answer : row.field;
        const auto reply = r.send("POST", row.path, nlohmann::json{{row.field, row.sent}}.dump());
        ASSERT_EQ(reply.status, 200) << reply.body;
        r.ticks(1);  // the tick refreshes the documents
        const nlohmann::json status = r.status();
        const nlohmann::json* shown = row.path.starts_with("/bus/") ? HttpRig::statusBus(status, r.id("A")) : &status;
        ASSERT_NE(shown, nullptr);
        for (const std::string& key : row.status) shown = &shown->at(key);
        EXPECT_EQ(reply.json().at(answer), *shown) << "sent " << row.sent;
        // What the status reads is taken back as it stands, and reads the same.
        const auto back = r.send("POST", row.path, nlohmann::json{{row.field, *shown}}.dump());
        ASSERT_EQ(back.status, 200) << back.body;
        EXPECT_EQ(back.json().at(answer), *shown) << "sent back " << *shown;
    }
}

// A band's Q the bands take reads as a Q they take back: one below 0.01 reads as itself, in the
// status and in a saved profile, and the bands posted back as read are taken and read the same.
TEST(ControllerHTTP, ASmallQReadsAsItselfAndPostsBackAsRead) {
    HttpRig r;
    const struct {
        float q;
        double reads;
    } rows[] = {
        {0.001f, 0.001}, {0.00123f, 0.0012}, {0.0099f, 0.0099}, {0.00999f, 0.01}, {0.014f, 0.01}, {0.707f, 0.71},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.q);
        const nlohmann::json sent = {{"bands", {{{"type", "peaking"}, {"freq", 1000.0}, {"q", row.q}, {"gain", -3.0}}}}};
        ASSERT_EQ(r.send("POST", r.busPath("A", "eq"), sent.dump()).status, 200);
        r.ticks(1);
        const nlohmann::json read = (*HttpRig::statusBus(r.status(), r.id("A")))["peq"];
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0]["q"].get<float>(), static_cast<float>(row.reads));
        const auto back = r.send("POST", r.busPath("A", "eq"), nlohmann::json{{"bands", read}}.dump());
        EXPECT_EQ(back.status, 200) << back.body;
        r.ticks(1);
        EXPECT_EQ((*HttpRig::statusBus(r.status(), r.id("A")))["peq"], read);
        // A saved profile keeps the Q as read, and reads back as it.
        const EQBands saved = r.savedBands("Q", "A");
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].q, read[0]["q"].get<float>());
    }
}

}  // namespace
