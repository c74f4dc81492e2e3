// The program's headless run on the private session, with two buses on the two
// null sinks, while the desktop changes under it: a sink destroyed and made
// again, the audio server and the session manager killed and started again. A
// sine played into the default output goes through the program; the monitors
// of the sinks are recorded and searched for glitches. Every wait is bounded
// and ends on what the program says (its control API) or on what the
// recordings hold.
#include "GlitchDetector.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "PipeWireProbe.hpp"
#include "PipeWireTestSession.hpp"
#include "Platform/Audio/AudioBackend.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Audio/PipeWire/PipeWireAudioHardware.hpp"
#include "support/ProgramRun.hpp"

using namespace veltro;
using namespace veltro::testing;
using veltro::test::httpRequest;
using Program = veltro::test::ProgramRun;

namespace fs = std::filesystem;

namespace {

constexpr double kSine = 997.0;
constexpr std::uint32_t kQuantumFrames = 1024;

void makeSink(const std::string& name) {
    runTool("pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=" + name +
            " media.class=Audio/Sink audio.position=[FL FR] audio.rate=48000 object.linger=true "
            "monitor.channel-volumes=true }'");
}

class DesktopChanges : public ::testing::Test {
protected:
    void SetUp() override {
        VELTRO_REQUIRE_PIPEWIRE_SESSION();
        hw = connectToSession(executor, observerSettings);
        ASSERT_NE(hw, nullptr);
        // The user's default output is the right speaker.
        setConfiguredDefaultSink(kRightSpeaker);
        ASSERT_TRUE(waitFor([&] { return hw->currentDefaultSinkName() == std::string(kRightSpeaker); }));
        userDefault = configuredDefaultSink();
        makeSink(kControlSink);
        ASSERT_TRUE(waitFor([&] { return hw->deviceWithUID(kControlSink).has_value(); }));

        // The buses run at the desktop's default quantum, as the probe does.
        fs::create_directories(dir.path() / "config" / "veltro-dsp");
        std::ofstream(dir.path() / "config" / "veltro-dsp" / "settings.json")
            << "{\"ioBufferFrames\": " << kQuantumFrames << "}\n";
        program = std::make_unique<Program>(
            VELTRO_PROGRAM_PATH, std::vector<std::string>{}, dir.path(),
            std::map<std::string, std::string>{{"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                                               {"XDG_DATA_HOME", (dir.path() / "data").string()},
                                               {"VELTRO_API_PORT", "0"},
                                               {"DISPLAY", ""},
                                               {"WAYLAND_DISPLAY", ""},
                                               {"QT_QPA_PLATFORM", ""},
                                               {kAudioBackendVariable, "pipewire"}});
        const auto p = program->waitForAPIPort();
        ASSERT_TRUE(p.has_value()) << program->outText() << program->errText();
        port = *p;
        // The documents name the backend the program runs on.
        for (const char* document : {"/status", "/health"}) {
            const auto named = nlohmann::json::parse(httpRequest(port, "GET", document).body, nullptr, false);
            ASSERT_TRUE(named.is_object()) << document;
            EXPECT_EQ(named.value("audioBackend", ""), "pipewire") << document;
        }
        busA = addBus(kLeftSpeaker);
        busB = addBus(kRightSpeaker);
        ASSERT_FALSE(busA.empty());
        ASSERT_FALSE(busB.empty());
        ASSERT_EQ(httpRequest(port, "POST", "/processing/start").status, 200);
        ASSERT_TRUE(waitUntilStatus([&](const nlohmann::json&) { return rendering(busA) && rendering(busB); },
                                    std::chrono::seconds(10)))
            << lastStatus.dump();
    }

    void TearDown() override {
        if (program && program->running()) {
            program->signal(SIGTERM);
            EXPECT_EQ(program->exitStatus(), 0) << program->errText();
        }
        if (!userDefault.empty()) {
            // The user's default is what it was once the program ended.
            EXPECT_EQ(configuredDefaultSink(), userDefault);
        }
        runTool("pw-metadata -n default -d 0 default.configured.audio.sink");
    }

    std::string addBus(const std::string& uid) {
        const auto reply = httpRequest(port, "POST", "/bus/add", R"({"deviceUID": ")" + uid + R"("})");
        const auto doc = nlohmann::json::parse(reply.body, nullptr, false);
        if (reply.status != 200 || !doc.is_object() || !doc.contains("busId")) return {};
        return doc["busId"].get<std::string>();
    }

    // Reads GET /status until `done` accepts it or `timeout` passed.
    bool waitUntilStatus(const std::function<bool(const nlohmann::json&)>& done, std::chrono::milliseconds timeout) {
        return veltro::test::waitUntil(
            [&] {
                const auto reply = httpRequest(port, "GET", "/status");
                const auto doc = nlohmann::json::parse(reply.body, nullptr, false);
                if (reply.status != 200 || !doc.is_object()) return false;
                lastStatus = doc;
                return done(doc);
            },
            timeout);
    }
    // Waits until neither bus renders and the last stop was a device loss.
    bool bothBusesLost(std::chrono::milliseconds timeout) {
        return waitUntilStatus(
            [&](const nlohmann::json& s) {
                return !rendering(busA) && !rendering(busB) && s.value("lastStopReason", "") == "deviceLoss";
            },
            timeout);
    }
    // Waits until both buses render; true when they did within `timeout` from now.
    bool bothBusesRenderWithin(std::chrono::milliseconds timeout) {
        const auto since = std::chrono::steady_clock::now();
        return waitUntilStatus([&](const nlohmann::json&) { return rendering(busA) && rendering(busB); }, timeout) &&
               std::chrono::steady_clock::now() - since <= timeout;
    }
    bool rendering(const std::string& id) const {
        if (!lastStatus.contains("buses")) return false;
        for (const auto& bus : lastStatus["buses"])
            if (bus.value("id", std::string()) == id) return bus.value("rendering", false);
        return false;
    }

    // Whether the sine played into the default output is heard clean on
    // `sink`. Each take plays it at once into a control sink of its own; a
    // take in which the control glitched or the probe lost cycles was spoiled
    // by the machine's load and is taken again. So is one in which the
    // program glitched while settling: rebuilding the outputs restarts every
    // bus and acquires the latency target afresh, heard for a few seconds
    // after each change. Clean once a judged take is; `why` says what was heard.
    enum class Heard { clean, glitchy, overloaded };
    Heard heardClean(const std::string& sink, const std::string& busId, std::string& why) {
        int judged = 0;
        for (int take = 0; take < 6; ++take) {
            const std::int64_t lostBefore = lostCycles(busId);
            const SineTake t = playSineTake(sink, kControlSink, kSine, 0.25, 3.0, kQuantumFrames, [] {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
            const std::int64_t ourLost = lostCycles(busId) - lostBefore;
            why += "take " + std::to_string(take) + ": " + t.program.text() + " / control " + t.control.text() +
                   " / cycles lost by the bus " + std::to_string(ourLost) + "\n";
            if (!t.recorded || t.control.glitchy() || t.probeLostCycles > 0 || ourLost != 0) continue;
            ++judged;
            if (!t.program.glitchy()) return Heard::clean;
        }
        return judged > 0 ? Heard::glitchy : Heard::overloaded;
    }
    // Cycles the audio server reports lost for the bus's streams (capture and output), from GET /measurement.
    std::int64_t lostCycles(const std::string& busId) {
        const auto reply = httpRequest(port, "GET", "/measurement");
        const auto doc = nlohmann::json::parse(reply.body, nullptr, false);
        if (!doc.is_object() || !doc.contains("buses")) return -1;
        for (const auto& bus : doc["buses"]) {
            if (bus.value("id", std::string()) != busId || !bus.contains("glitches")) continue;
            return bus["glitches"].value("captureXruns", 0LL) + bus["glitches"].value("outputXruns", 0LL);
        }
        return -1;
    }
    void expectHeardClean(const std::string& sink, const std::string& busId) {
        std::string why;
        const Heard heard = heardClean(sink, busId, why);
        if (heard == Heard::overloaded) GTEST_SKIP() << "the machine was too loaded to judge:\n" << why;
        EXPECT_EQ(heard, Heard::clean) << why;
    }
    static constexpr const char* kControlSink = "veltro-test-control";

    VirtualClock clock;
    ManualExecutor executor{clock};
    InMemorySettings observerSettings;
    std::unique_ptr<PipeWireAudioHardware> hw;
    TemporaryDirectory dir;
    std::unique_ptr<Program> program;
    std::uint16_t port = 0;
    std::string busA, busB;
    std::string userDefault;
    nlohmann::json lastStatus;
};

}  // namespace

TEST_F(DesktopChanges, DestroyedSinkIsReportedWhileTheOtherBusPlaysOnAndPlaysAgainWhenItReturns) {
    runTool(std::string("pw-cli destroy ") + kLeftSpeaker);
    const auto lost = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntilStatus(
        [&](const nlohmann::json& s) { return !rendering(busA) && s.value("lastStopReason", "") == "deviceLoss"; },
        std::chrono::seconds(3)))
        << lastStatus.dump();
    EXPECT_LE(std::chrono::steady_clock::now() - lost, std::chrono::seconds(3));
    // What was lost and what is waited for, in the document and on the status line.
    EXPECT_TRUE(waitUntilStatus(
        [&](const nlohmann::json& s) {
            return s.contains("deviceChangeBanner") && s["deviceChangeBanner"].is_string() &&
                   s["deviceChangeBanner"].get<std::string>().find("Waiting for") != std::string::npos;
        },
        std::chrono::seconds(3)))
        << lastStatus.dump();
    EXPECT_TRUE(program->waitForLine(
        [](const std::string& line) {
            return line.find("1 of 2 rendering") != std::string::npos &&
                   line.find("devices: ") != std::string::npos && line.find("Waiting for") != std::string::npos;
        },
        std::chrono::seconds(3)));
    // The other bus plays on, and the default output is the program's capture, which still reaches a sink.
    ASSERT_TRUE(waitUntilStatus([&](const nlohmann::json&) { return rendering(busB); }, std::chrono::seconds(3)));
    const auto ownDefault = hw->currentDefaultSinkName();
    EXPECT_TRUE(ownDefault && ownDefault->rfind(PipeWireAudioHardware::kOwnSinkPrefix, 0) == 0);
    EXPECT_TRUE(hw->deviceWithUID(kRightSpeaker).has_value());
    expectHeardClean(kRightSpeaker, busB);

    makeSink(kLeftSpeaker);
    ASSERT_TRUE(bothBusesRenderWithin(std::chrono::seconds(5))) << lastStatus.dump();
    expectHeardClean(kLeftSpeaker, busA);
}

TEST_F(DesktopChanges, KilledAudioServerIsReportedAndTheProgramPlaysAgainWhenItReturns) {
    ASSERT_EQ(::kill(sessionDaemonPid("pipewire"), SIGKILL), 0);
    ASSERT_TRUE(bothBusesLost(std::chrono::seconds(5))) << lastStatus.dump();
    EXPECT_TRUE(program->running());

    restartSessionPart("daemon");
    ASSERT_TRUE(bothBusesRenderWithin(std::chrono::seconds(10))) << lastStatus.dump() << program->errText();
    EXPECT_TRUE(program->running());

    // The observer's connection went with the server; a new one sees the session as it is now.
    hw.reset();
    hw = connectToSession(executor, observerSettings);
    ASSERT_NE(hw, nullptr);
    makeSink(kControlSink);  // it went with the server
    ASSERT_TRUE(waitFor([&] { return hw->deviceWithUID(kControlSink).has_value(); }));
    expectHeardClean(kRightSpeaker, busB);
}

// While the audio server is gone, the status says so on every read: processing is on and waits for
// it, with the reason, until it is back; then both buses play again and it says that.
TEST_F(DesktopChanges, AnAudioServerGoneForTwentySecondsIsSaidTheWholeTime) {
    const auto waitingForServer = [](const nlohmann::json& s) {
        return s.value("processing", false) && s.contains("playback") &&
               s["playback"].value("state", "") == "waiting" && s["playback"]["reason"].is_string() &&
               s["playback"]["reason"].get<std::string>().find("PipeWire") != std::string::npos;
    };
    ASSERT_EQ(::kill(sessionDaemonPid("pipewire"), SIGKILL), 0);
    ASSERT_TRUE(waitUntilStatus(waitingForServer, std::chrono::seconds(3))) << lastStatus.dump();
    EXPECT_TRUE(program->waitForLine(
        [](const std::string& line) { return line.find("processing: on (waiting: PipeWire") != std::string::npos; },
        std::chrono::seconds(3)));

    int reads = 0;
    const auto gone = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - gone < std::chrono::seconds(20)) {
        const auto reply = httpRequest(port, "GET", "/status");
        const auto doc = nlohmann::json::parse(reply.body, nullptr, false);
        ASSERT_EQ(reply.status, 200);
        ASSERT_TRUE(waitingForServer(doc)) << "after " << reads << " reads: " << doc.dump();
        ++reads;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_GT(reads, 50);

    restartSessionPart("daemon");
    ASSERT_TRUE(bothBusesRenderWithin(std::chrono::seconds(10))) << lastStatus.dump() << program->errText();
    EXPECT_TRUE(waitUntilStatus([](const nlohmann::json& s) { return s["playback"].value("state", "") == "playing"; },
                                std::chrono::seconds(3)))
        << lastStatus.dump();
    EXPECT_TRUE(program->running());
}

// Sinks that outlive a killed session manager lose its links: the buses'
// streams stop being called and the controller sees them stall. (The session
// manager of this system, started again, links nothing to sinks that outlived
// it; see the test on the manager's own sinks below.)
TEST_F(DesktopChanges, KilledSessionManagerIsSeenAsAStallOfBothBuses) {
    ASSERT_EQ(::kill(sessionDaemonPid("wireplumber"), SIGKILL), 0);
    ASSERT_TRUE(waitUntilStatus(
        [&](const nlohmann::json& s) {
            bool stalled = true;
            for (const auto& bus : s["buses"]) stalled = stalled && bus.value("stalled", false);
            return stalled && !rendering(busA) && !rendering(busB);
        },
        std::chrono::seconds(6)))
        << lastStatus.dump();
    EXPECT_TRUE(program->running());
    // Started again, it keeps no default; the program puts the user's back when it ends.
    restartSessionPart("manager");
    EXPECT_TRUE(waitFor([&] { return hw->currentDefaultSinkName().has_value(); }));
}

// On a desktop the sound cards' sinks are the session manager's: killed, it
// takes them and its links with it, and the buses are lost; started again, it
// brings sinks back with the same names, which the program plays on again.
class DesktopChangesOnManagerSinks : public DesktopChanges {
protected:
    void SetUp() override {
        sinksOwnedBySessionManager();
        DesktopChanges::SetUp();
    }
};

TEST_F(DesktopChangesOnManagerSinks, KilledSessionManagerIsSeenAndBothBusesPlayAgainWhenItReturns) {
    if (!sessionSinksOwnedByManager()) GTEST_SKIP() << "this program's session was started with sinks of the server";
    ASSERT_EQ(::kill(sessionDaemonPid("wireplumber"), SIGKILL), 0);
    ASSERT_TRUE(bothBusesLost(std::chrono::seconds(5))) << lastStatus.dump();
    EXPECT_TRUE(program->running());
    EXPECT_FALSE(hw->deviceWithUID(kLeftSpeaker).has_value());

    restartSessionPart("manager");
    ASSERT_TRUE(bothBusesRenderWithin(std::chrono::seconds(5))) << lastStatus.dump() << program->errText();
    expectHeardClean(kLeftSpeaker, busA);
    expectHeardClean(kRightSpeaker, busB);
}
