// The program's own stop and start (a profile load) is no stop of the user's: the lifecycle record
// keeps saying that processing runs, an end of the program at any moment of it resumes at the next
// start as after a crash, and a start it cannot make is said. One row per caller that stops or
// restarts processing or its outputs, so that a new one is classified.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "ControllerTestFixture.hpp"
#include "Models/DSPError.hpp"
#include "Platform/Audio/AudioHardware.hpp"
#include "Platform/Files/Settings.hpp"
#include "Profiles/Profile.hpp"
#include "support/SourceTree.hpp"
#include "support/TestWrite.hpp"

using namespace veltro;
using namespace veltro::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// --- the callers, read from the source ---

bool identifierCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The text without its line comments.
std::string withoutComments(const std::string& text) {
    std::string code;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' && (i == 0 || text[i - 1] != '\\')) inString = !inString;
        if (!inString && c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
            if (i < text.size()) code += '\n';
            continue;
        }
        code += c;
    }
    return code;
}

// Where `callee` (a text ending in "(" or ")") is called: on an object, or as a statement of its
// own; not where it is declared or defined, nor as the tail of a longer name.
std::vector<std::size_t> callsOf(const std::string& code, const std::string& callee) {
    std::vector<std::size_t> calls;
    for (std::size_t at = code.find(callee); at != std::string::npos; at = code.find(callee, at + 1)) {
        if (at > 0 && identifierCharacter(code[at - 1]) && identifierCharacter(callee.front())) continue;
        std::size_t before = at;
        while (before > 0 && std::isspace(static_cast<unsigned char>(code[before - 1]))) --before;
        if (before == 0) continue;
        const char p = code[before - 1];
        const bool onObject = p == '.' || (p == '>' && before >= 2 && code[before - 2] == '-');
        const bool statement = p == ')' || p == ';' || p == '{' || p == '}' || (before >= 4 && code.compare(before - 4, 4, "else") == 0);
        if (onObject || statement || !identifierCharacter(callee.front())) calls.push_back(at);
    }
    return calls;
}

// A stop of processing that a start of the program's own follows in the block that holds it
// (no `else` between them): a restart that would write the record as stopped.
bool stopsThenStarts(const std::string& code) {
    for (const std::size_t stop : callsOf(code, "stopProcessing(")) {
        const std::vector<std::size_t> starts = [&] {
            std::vector<std::size_t> all = callsOf(code, "startProcessing(");
            const auto toggles = callsOf(code, "toggleProcessing(");
            all.insert(all.end(), toggles.begin(), toggles.end());
            return all;
        }();
        int depth = 0;
        for (std::size_t i = stop; i < code.size(); ++i) {
            if (code[i] == '{') ++depth;
            if (code[i] == '}' && depth-- == 0) break;
            if (depth == 0 && code.compare(i, 4, "else") == 0 && !identifierCharacter(code[i - 1]) &&
                (i + 4 >= code.size() || !identifierCharacter(code[i + 4])))
                break;
            if (std::find(starts.begin(), starts.end(), i) != starts.end()) return true;
        }
    }
    return false;
}

// Each file that stops or restarts processing or its outputs, with what the call is.
enum class Kind {
    userStop,        // the user's stop; no start of the program's own follows it
    programRestart,  // the program's own stop and start: the record keeps "running"
    outputRestart,   // outputs stopped or started while processing runs: the record is not touched
    router,          // the router's own start and stop: only processing start and stop call them
    recordStop,      // the record's stop: only a stop that no start of the program's follows
};

struct CallerRow {
    const char* file;
    const char* call;
    Kind kind;
    const char* what;
};

const std::vector<CallerRow>& callerRows() {
    static const std::vector<CallerRow> rows{
        {"src/Controller/Processing/ProcessingControl.cpp", "stopProcessing(", Kind::userStop,
         "toggleProcessing: the mixer's, the Operator toolbar's and the panel's Start/Stop and Ctrl+."},
        {"src/Network/Routes/SystemRoutes.cpp", "stopProcessing(", Kind::userStop, "POST /processing/stop"},
        {"src/Views/Support/Core/TransportActionsPresenter.cpp", "stopProcessing(", Kind::userStop,
         "the toolbars' Start/Stop and the panel's Quit"},
        {"src/Views/MixerPages/Hardware/Core/HardwareAssignmentsPresenter.cpp", "stopProcessing(", Kind::userStop,
         "the console hardware page's Start/Stop"},
        {"src/App/WindowKeys.cpp", "stopProcessing(", Kind::userStop, "the windows' Quit"},
        {"src/Controller/Profiles/ProfileControl.cpp", "restartProcessing(", Kind::programRestart,
         "a profile load while processing (also the reload after a restore, the profile switch, the Profiles page and "
         "POST /profile/load)"},
        {"src/Controller/Processing/ProcessingControl.cpp", "reconnectOutputs(", Kind::outputRestart,
         "a device-list change, and the tick's retry of buses that failed to start"},
        {"src/Controller/Processing/StallMonitor.cpp", "stopStalledBus(", Kind::outputRestart,
         "a stall's rate recovery stops its bus"},
        {"src/Controller/Processing/StallMonitor.cpp", "restartStalledBus(", Kind::outputRestart,
         "and starts it again once the rate is back"},
        {"src/Controller/Buses/BusEditor.cpp", "retryBus(", Kind::outputRestart,
         "a bus added while processing joins the running session"},
        {"src/Controller/Processing/ProcessingControl.cpp", "router->start(", Kind::router, "processing start"},
        {"src/Controller/Processing/ProcessingControl.cpp", "router->stop(", Kind::router, "every stop and restart"},
        {"src/Controller/Processing/ProcessingControl.cpp", "processingLifecycle().stopped(", Kind::recordStop,
         "stopProcessing alone"},
    };
    return rows;
}

TEST(ProcessingRestart, EveryStopThatTheProgramStartsAgainGoesThroughTheRestart) {
    // The scan finds the kind: a stop followed by a start, and not a toggle or a stop before a quit.
    EXPECT_TRUE(stopsThenStarts("if (ctx_.isProcessing.get()) {\n  parts_.processing.stopProcessing(false);\n"
                                "  applyProfile(*profile, true);\n  parts_.processing.startProcessing();\n"
                                "} else {\n  applyProfile(*profile, true);\n}\n"));
    EXPECT_TRUE(stopsThenStarts("state.processing().stopProcessing(true);\nrebuild();\nstate.processing().toggleProcessing();"));
    EXPECT_FALSE(stopsThenStarts("if (ctx_.isProcessing.get()) stopProcessing(true);\nelse startProcessing();\n"));
    EXPECT_FALSE(stopsThenStarts("if (shownRunning) {\n  p.stopProcessing(true);\n} else {\n  p.startProcessing();\n}\n"));
    EXPECT_FALSE(stopsThenStarts("[&state] {\n  state.processing().stopProcessing(true);\n  shell->quitApplication();\n}"));
    EXPECT_FALSE(stopsThenStarts("p.stopProcessing(true);\np.restartProcessing(\"x\", change);"));

    std::map<std::pair<std::string, std::string>, int> found;
    const int scanned = test::forEachSourceFile([&](const std::string& path, const std::string& text) {
        const std::string code = withoutComments(text);
        EXPECT_FALSE(stopsThenStarts(code)) << path
                                            << " stops processing and starts it again: go through "
                                               "ProcessingControl::restartProcessing, so the record keeps running";
        // The router's own restarts of a bus are its business; its callers above it are listed.
        const bool routerItself = path.starts_with("src/Audio/");
        for (const char* call : {"stopProcessing(", "restartProcessing(", "reconnectOutputs(", "stopStalledBus(",
                                 "restartStalledBus(", "retryBus(", "rebuildOutputs(", "router->start(",
                                 "router->stop(", "router().start(", "router().stop(", "processingLifecycle().stopped(",
                                 "lifecycle.stopped("}) {
            if (routerItself && std::string(call) != "stopProcessing(") continue;
            if (const auto calls = callsOf(code, call); !calls.empty()) found[{path, call}] = static_cast<int>(calls.size());
        }
    });
    EXPECT_GT(scanned, 300) << "the source tree was not found";

    std::set<std::pair<std::string, std::string>> listed;
    for (const CallerRow& row : callerRows()) listed.insert({row.file, row.call});
    for (const auto& [where, count] : found)
        EXPECT_TRUE(listed.contains(where)) << where.first << " calls " << where.second
                                            << ": give it a row (a user's stop, or the program's own restart through "
                                               "restartProcessing)";
    for (const CallerRow& row : callerRows()) {
        const std::pair<std::string, std::string> where{row.file, row.call};
        EXPECT_TRUE(found.contains(where)) << row.file << " no longer calls " << row.call << ": drop its row";
        if (row.kind == Kind::recordStop) {
            EXPECT_EQ(found[where], 1) << "only stopProcessing writes a stop";
        }
    }
}

// --- what a restart does ---

struct RestartRig : ControllerFixture {
    AudioObjectID a = addDevice("sim:a");
    AudioObjectID b = addDevice("sim:b");

    static Profile profile(const std::string& name, const std::vector<std::string>& devices) {
        Profile p(name);
        for (const auto& uid : devices) p.outputBuses.push_back(bus("On " + uid, uid));
        return p;
    }
    ProcessingLifecycle::Record record() { return DspAppStateTestAccess::processingLifecycle(*state).record(); }
    // Runs the tick while a rate recovery is (`recovering`) or is not under way; false when that
    // did not change within 10 s.
    bool whileRecovering(bool recovering) {
        for (int i = 0; i < 200 && state->stalls().recovering() == recovering; ++i) executor.advance(50ms);
        return state->stalls().recovering() != recovering;
    }
};

struct OutcomeRow {
    const char* name;
    std::vector<std::string> devices;  // of the profile loaded
    std::function<void(RestartRig&)> before;
    std::optional<std::string> why;  // why processing is off afterwards; nothing: it runs
};

TEST(ProcessingRestart, ALoadKeepsTheRecordRunningAndSaysWhyProcessingDidNotStartAgain) {
    const std::string occasion = "Processing is off: it could not start again after loading the profile 'Next': ";
    const std::vector<OutcomeRow> rows{
        {"the start works", {"sim:b"}, nullptr, std::nullopt},
        {"no bus can play", {}, nullptr, occasion + ProcessingControl::kNoEnabledBuses},
        {"its device is not connected", {"sim:gone"}, nullptr, occasion + "On sim:gone: device 'sim:gone' is not connected"},
        {"the start fails", {"sim:b"},
         [](RestartRig& f) { f.hardware.injectFault(SimulatedFault::StartDevice, audiostatus::kIO, f.b); },
         occasion + "Audio format error: No output bus could start; capture was stopped (On sim:b: " +
             DSPError::deviceStartFailed(audiostatus::kIO).errorDescription() + ")"},
        {"a rate recovery is under way", {"sim:b"},
         [](RestartRig& f) {
             DspAppStateTestAccess::rateRecoveries(*f.state).insert_or_assign(Uuid::random(), StallRateRecovery(48000.0, 44100.0));
         },
         occasion + "a stalled output's device is being switched to another sample rate and back; start processing "
                    "again once that has ended"},
    };
    for (const OutcomeRow& row : rows) {
        SCOPED_TRACE(row.name);
        RestartRig f;
        DspAppState& s = f.makeController();
        ASSERT_TRUE(s.profileManager().save(RestartRig::profile("Next", row.devices)));
        TestWrite::set(s.buses().outputBusConfigs, {ControllerFixture::bus("A", "sim:a")});
        // The user stopped once: the reason stays theirs through the program's restart.
        s.processing().startProcessing();
        s.processing().stopProcessing(true);
        s.processing().startProcessing();
        ASSERT_TRUE(s.status().isProcessing.get());
        DspAppStateTestAccess::resumePending(s).set(true);
        if (row.before) row.before(f);
        const auto userStops = f.controllerLog(LogLevel::Notice, "Processing stopped (").size();

        std::string failure;
        EXPECT_TRUE(s.profiles().loadProfile("Next", &failure)) << "the profile is loaded either way";
        EXPECT_EQ(s.profiles().activeProfileName.get(), "Next");
        EXPECT_EQ(s.status().isProcessing.get(), !row.why.has_value());
        EXPECT_EQ(s.status().errorMessage.get(), row.why);
        const ProcessingLifecycle::Record kept = f.record();
        EXPECT_TRUE(kept.running) << "the user's wish";
        EXPECT_FALSE(kept.cleanStop);
        EXPECT_EQ(kept.reason, "user");
        EXPECT_EQ(s.processing().lastStopReason.get(), "user");
        EXPECT_EQ(f.controllerLog(LogLevel::Notice, "Processing stopped (").size(), userStops) << "no stop was recorded";
        EXPECT_EQ(f.controllerLog(LogLevel::Notice, "Processing stopped to start again after loading the profile 'Next'").size(), 1u);
        if (!row.why) {
            EXPECT_FALSE(DspAppStateTestAccess::resumePending(s).get()) << "consumed by the start, as any start does";
            continue;
        }
        EXPECT_EQ(f.controllerLog(LogLevel::Error, *row.why).size(), 1u);
        EXPECT_TRUE(DspAppStateTestAccess::resumePending(s).get()) << "no start consumed it";
        // Off, the wish stays until the user stops.
        f.executor.advance(2s);
        EXPECT_TRUE(f.record().running);
        s.processing().stopProcessing(true);
        EXPECT_FALSE(f.record().running);
        EXPECT_EQ(f.record().reason, "user");
    }
}

// --- every write of the settings during a restart, as a kill would leave it ---

struct RestartingRow {
    const char* name;
    // Brings the running controller to the moment before the restart.
    std::function<void(RestartRig&)> prepare;
    // The restart, with the time it takes.
    std::function<void(RestartRig&)> restart;
};

TEST(ProcessingRestart, EverySettingsFileWrittenDuringARestartResumesProcessingAsAfterACrash) {
    const auto load = [](const char* name) {
        return [name](RestartRig& f) {
            EXPECT_TRUE(f.state->profiles().loadProfile(name));
            f.executor.advance(1s);
        };
    };
    const std::vector<RestartingRow> rows{
        {"a profile load", nullptr, load("Second")},
        {"a profile load whose start fails",
         [](RestartRig& f) {
             f.hardware.injectFault(SimulatedFault::StartDevice, audiostatus::kIO, f.a);
             f.hardware.injectFault(SimulatedFault::StartDevice, audiostatus::kIO, f.b);
         },
         load("Second")},
        {"a profile load during a rate recovery",
         [](RestartRig& f) {
             f.hardware.stall(f.a);
             EXPECT_TRUE(f.whileRecovering(false));
         },
         load("Second")},
        {"a device lost and back", nullptr,
         [](RestartRig& f) {
             f.hardware.unplug(f.a);
             f.executor.advance(1s);
             f.a = f.hardware.replug(f.a);
             f.executor.advance(3s);
         }},
        {"a stall's rate recovery", nullptr,
         [](RestartRig& f) {
             f.hardware.stall(f.a);
             EXPECT_TRUE(f.whileRecovering(false));
             f.hardware.resume(f.a);
             EXPECT_TRUE(f.whileRecovering(true));
             f.executor.advance(1s);
         }},
        {"a bus joining the running session", nullptr,
         [](RestartRig& f) {
             for (const auto& device : f.state->deviceManager().devices())
                 if (device.uid == "sim:b") f.state->buses().addBus(device);
             f.executor.advance(1s);
         }},
    };
    for (const RestartingRow& row : rows) {
        SCOPED_TRACE(row.name);
        RestartRig f;
        const fs::path file = f.folders.path() / "settings.json";
        auto settings = std::make_unique<JsonFileSettings>(file);  // every change written at once
        const auto launch = [&](JsonFileSettings& on) -> DspAppState& {
            ControllerEnvironment env = f.environment();
            env.settings = &on;
            env.profileSettings = &on;
            return f.makeController(std::move(env));
        };
        DspAppState& s = launch(*settings);
        ASSERT_TRUE(s.profileManager().save(RestartRig::profile("First", {"sim:a"})));
        ASSERT_TRUE(s.profileManager().save(RestartRig::profile("Second", {"sim:b"})));
        ASSERT_TRUE(s.profiles().loadProfile("First"));
        s.processing().startProcessing();
        s.processing().stopProcessing(true);  // the reason a kill in the restart must not leave
        s.processing().startProcessing();
        ASSERT_TRUE(s.status().isProcessing.get());
        f.executor.advance(1s);
        if (row.prepare) row.prepare(f);

        std::vector<fs::path> copies;
        const auto keep = [&] {
            copies.push_back(f.folders.path() / ("copy-" + std::to_string(copies.size()) + ".json"));
            fs::copy_file(file, copies.back());
        };
        keep();
        {
            const auto writes = settings->changed.connect([&](const std::string&) { keep(); });
            row.restart(f);
        }
        keep();
        f.state.reset();  // killed
        f.hardware.clearFaults();
        f.hardware.resume(f.a);

        for (std::size_t i = 0; i < copies.size(); ++i) {
            SCOPED_TRACE("copy " + std::to_string(i) + " of " + std::to_string(copies.size()));
            f.state.reset();
            settings = std::make_unique<JsonFileSettings>(copies[i]);
            DspAppState& next = launch(*settings);
            EXPECT_TRUE(DspAppStateTestAccess::processingLifecycle(next).interrupted());
            EXPECT_EQ(next.processing().lastStopReason.get(), "crash");
            f.executor.advance(1s);
            EXPECT_TRUE(next.status().isProcessing.get()) << next.status().errorMessage.get().value_or("");
            EXPECT_EQ(next.processing().lastStopReason.get(), "crash");
            EXPECT_TRUE(next.processing().resumedFromUnclean.get());
        }
        EXPECT_GE(copies.size(), 2u);
        f.state.reset();
    }
}

}  // namespace
