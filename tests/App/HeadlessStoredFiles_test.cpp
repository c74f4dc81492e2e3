// Stored files that would stop a start, and a kill right after processing starts.
#include <sys/stat.h>

#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "HeadlessRunFixture.hpp"

using namespace veltro;
using namespace veltro::test;

namespace {

namespace Key = UserPreferences::Key;

std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The peak resident memory of a running process in KiB, from /proc; 0 when unknown.
long peakMemoryKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

class HeadlessStoredFiles : public HeadlessRun {
protected:
    void clearFolders() {
        fs::remove_all(config());
        fs::remove_all(data());
        fs::remove_all(dir.path() / "runtime");
    }
    // Starts, checks the API answers, ends with TERM; the peak memory while it ran.
    long startAnswerAndEnd(const std::string& name) {
        auto program = start();
        const auto port = program->waitForAPIPort();
        EXPECT_TRUE(port.has_value()) << name << "\n" << program->errText();
        if (!port) return 0;
        EXPECT_EQ(httpRequest(*port, "GET", "/health").status, 200) << name;
        EXPECT_EQ(httpRequest(*port, "GET", "/profiles").status, 200) << name;
        const long peak = peakMemoryKiB(program->pid());
        program->signal(SIGTERM);
        EXPECT_EQ(program->exitStatus(), 0) << name << "\n" << program->errText();
        return peak;
    }
};

TEST_F(HeadlessStoredFiles, DeeplyNestedFilesAreRefusedAndEveryStartSucceeds) {
    const long baseline = startAnswerAndEnd("no stored files");
    struct Case {
        const char* name;
        bool profile;  // the text is the last-used profile's, else the settings file's
        std::string text;
        bool movedAside;
    };
    const std::string deepProfile = R"({"name":"Deep","outputBuses":)" + nested(100'000) + "}";
    const Case cases[] = {
        {"settings nested 100 levels", false, R"({"a":)" + nested(99) + "}", true},
        {"settings nested 1,000 levels", false, R"({"a":)" + nested(999) + "}", true},
        {"settings nested 100,000 levels", false, nested(100'000), true},
        {"nested inside a kept unknown key", false,
         R"({"ioBufferFrames":256,"keptUnknown":{"list":)" + nested(100'000) + "}}", true},
        {"a nested last-used profile", true, deepProfile, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearFolders();
        if (!c.profile) {
            writeText(settingsFile(), c.text);
        } else {
            writeText(profiles() / "Deep.json", c.text);
            writeText(settingsFile(), R"({"lastUsedProfile":"Deep"})");
        }
        const long peak = startAnswerAndEnd(c.name);
        // Refusing the file costs no more than a few MB over a start without it.
        if (baseline > 0 && peak > 0) {
            EXPECT_LT(peak - baseline, 8 * 1024) << "KiB";
        }
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(settingsFile().parent_path()))
            if (entry.path().filename().string().rfind("settings.json.unreadable-", 0) == 0) aside.push_back(entry.path());
        if (c.movedAside) {
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(readWholeText(aside[0]), c.text);
            // The settings written since are a readable object again.
            EXPECT_TRUE(nlohmann::json::parse(readWholeText(settingsFile()), nullptr, false).is_object());
        } else {
            EXPECT_TRUE(aside.empty());
            EXPECT_EQ(readWholeText(profiles() / "Deep.json"), c.text);  // listed as unreadable, never removed
            JsonFileSettings settings(settingsFile());
            ProfileManager store(settings, profiles());
            const auto summaries = store.listProfileSummaries();
            ASSERT_EQ(summaries.size(), 1u);
            EXPECT_FALSE(summaries[0].unreadable.empty());
        }
    }
}

TEST_F(HeadlessStoredFiles, FoldersAndFilesArePrivateAndLeftoverWritesAreRemovedAtStart) {
    storeStereoProfile();
    ::chmod(settingsFile().parent_path().c_str(), 0755);  // as an earlier version left it
    ::chmod(profiles().c_str(), 0755);
    writeText(settingsFile().parent_path() / ".veltro-write-k1ll3d", "{");
    writeText(profiles() / ".veltro-write-Ab12Cd", "{");
    writeText(profiles() / "notes.txt", "kept");
    startAnswerAndEnd("private folders");
    const auto mode = [](const fs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 0777;
    };
    EXPECT_EQ(mode(settingsFile().parent_path()), 0700u);
    EXPECT_EQ(mode(profiles()), 0700u);
    EXPECT_EQ(mode(settingsFile()), 0600u);
    EXPECT_FALSE(fs::exists(settingsFile().parent_path() / ".veltro-write-k1ll3d"));
    EXPECT_FALSE(fs::exists(profiles() / ".veltro-write-Ab12Cd"));
    EXPECT_TRUE(fs::exists(profiles() / "notes.txt"));
}

// A profile with a field outside the table of stored fields: loading it is refused with the file,
// the bus and the field named, or the value is bounded, and the buses go on playing; a channel offset
// that fits no pair of its device stops that bus alone at the start, and the other one plays.
TEST_F(HeadlessStoredFiles, AProfileFieldOutsideItsRangeIsRefusedOrBoundedAndTheOtherBusesPlay) {
    storeStereoProfile();
    const nlohmann::json good = nlohmann::json::parse(readWholeText(profiles() / "Stereo.json"));
    auto program = start();
    const auto port = program->waitForAPIPort();
    ASSERT_TRUE(port.has_value()) << program->errText();
    const auto status = [&] { return nlohmann::json::parse(httpRequest(*port, "GET", "/status").body, nullptr, false); };
    const auto bothPlay = [&] {
        return waitUntil([&] {
            const auto s = status();
            return s.is_object() && s.value("processing", false) && renderingBuses(s) == 2;
        }, 30s);
    };
    ASSERT_TRUE(bothPlay()) << status().dump();

    using Edit = std::function<void(nlohmann::json& profile, nlohmann::json& left)>;
    struct Case {
        const char* what;
        Edit edit;
        const char* field;         // named in the refusal; nothing: bounded
        const char* member = "";   // the bounded member of the left bus in /status ("" for the master)
        double bounded = 0.0;
    };
    const auto crossover = [](double frequency, int order) {
        return nlohmann::json{{"type", "low_pass"}, {"frequency", frequency}, {"order", order}};
    };
    const Case cases[] = {
        {"an EQ band at +60 dB", [](auto&, auto& l) { l["peqJSON"] = R"([{"type":"peaking","freq":1000,"q":1,"gain":60}])"; }, "peqJSON: band 0 'gain'"},
        {"a band at 30 kHz", [](auto&, auto& l) { l["peqJSON"] = R"([{"type":"high_shelf","freq":30000,"q":1,"gain":3}])"; }, "peqJSON: band 0 'freq'"},
        {"a band of Q 500", [](auto&, auto& l) { l["peqJSON"] = R"([{"type":"notch","freq":100,"q":500,"gain":0}])"; }, "peqJSON: band 0 'q'"},
        {"a crossover at 1e9 Hz", [&](auto&, auto& l) { l["crossover"] = crossover(1e9, 4); }, "crossover.frequency"},
        {"a crossover at -100 Hz", [&](auto&, auto& l) { l["crossover"] = crossover(-100, 4); }, "crossover.frequency"},
        {"a crossover of order 100", [&](auto&, auto& l) { l["crossover"] = crossover(80, 100); }, "crossover.order"},
        {"a channel offset of -2", [](auto&, auto& l) { l["deviceChannelOffset"] = -2; }, "deviceChannelOffset"},
        {"a channel offset of 1,000,000", [](auto&, auto& l) { l["deviceChannelOffset"] = 1000000; }, "deviceChannelOffset"},
        {"a filter rate of 1 Hz", [](auto&, auto& l) {
             l["correctionFIR"] = {{"source", "room"}, {"taps", 512}, {"sampleRate", 1}, {"file", "x.fir"}};
         }, "correctionFIR.sampleRate"},
        {"a level of +60 dB", [](auto&, auto& l) { l["volumeDb"] = 60; }, nullptr, "volumeDb", 12.0},
        {"a cap of -200 dB", [](auto&, auto& l) { l["outputCapDb"] = -200; }, nullptr, "outputCapDb", -60.0},
        {"a threshold of +6 dB", [](auto&, auto& l) { l["limiterThresholdDb"] = 6; }, nullptr, "limiterThresholdDb", 0.0},
        {"a delay of 10 s", [](auto&, auto& l) { l["delayMs"] = 10000; }, nullptr, "delayMs", 100.0},
        {"a master of +50 dB", [](auto& p, auto&) { p["masterVolumeDb"] = 50; }, nullptr, "", 12.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nlohmann::json bad = good;
        bad["name"] = "Bad";
        c.edit(bad, bad["outputBuses"][0]);
        writeText(profiles() / "Bad.json", bad.dump());
        const auto reply = httpRequest(*port, "POST", "/profile/load", R"({"name":"Bad"})");
        if (c.field) {
            EXPECT_EQ(reply.status, 422) << reply.body;
            for (const char* part : {"Bad.json", "(bus 'Left')", c.field})
                EXPECT_TRUE(contains(reply.body, part)) << part << " in " << reply.body;
        } else {
            EXPECT_EQ(reply.status, 200) << reply.body;
            const auto s = status();
            const double value = *c.member ? s["buses"][0][c.member].get<double>() : s["masterVolumeDb"].get<double>();
            EXPECT_DOUBLE_EQ(value, c.bounded);
        }
        EXPECT_TRUE(bothPlay()) << status().dump();
    }

    // An offset that no file check can refuse: the device has only its first pair.
    nlohmann::json third = good;
    third["name"] = "Third";
    third["outputBuses"][0]["deviceChannelOffset"] = 3;
    writeText(profiles() / "Third.json", third.dump());
    EXPECT_EQ(httpRequest(*port, "POST", "/profile/load", R"({"name":"Third"})").status, 200);
    EXPECT_TRUE(waitUntil([&] {
        const auto s = status();
        return s.is_object() && s.value("processing", false) && renderingBuses(s) == 1 && s["buses"][1].value("rendering", false);
    }, 30s)) << status().dump();
    // The right bus alone, named apart from the left one that could not start.
    const auto s = status();
    EXPECT_TRUE(contains(s.value("error", ""), "1 bus(es) failed to start (Left: ")) << s.dump();
    EXPECT_TRUE(contains(s.value("error", ""), "offset 3")) << s.dump();
    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
}

// Settings that cannot be taken as stored are reported with their reasons whatever their form, and
// the report outlives the start that resumes processing (which clears the error banner).
TEST_F(HeadlessStoredFiles, UnreadableSettingsAreReportedWithTheirReasonsAndStayReported) {
    storeStereoProfile();
    std::string text = readWholeText(settingsFile());
    text.insert(text.rfind('}'), R"(, "lastMasterVolumeIsSet": true, "lastMasterVolumeDb": "NaN", "peakHoldSeconds": NaN, )"
                                 R"("latencyTargetMs": 5000, "processingLifecycle.v1": "not a record")");
    writeText(settingsFile(), text);
    auto program = start();
    const auto port = program->waitForAPIPort();
    ASSERT_TRUE(port.has_value()) << program->errText();
    const auto status = [&] { return nlohmann::json::parse(httpRequest(*port, "GET", "/status").body, nullptr, false); };
    ASSERT_TRUE(waitUntil([&] { return status().value("processing", false); }, 30s)) << status().dump();
    const auto report = status().value("unreadableSettings", "");
    for (const char* part : {"Some settings could not be read: ", "peakHoldSeconds is NaN",
                             "\"lastMasterVolumeDb\" holds the text \"NaN\", not a number (-80 to 12 dB); it was not used",
                             "\"latencyTargetMs\" must be 10 to 1000 ms, not 5000; it was not used",
                             "\"processingLifecycle.v1\" cannot be read as the record of whether processing was on"})
        EXPECT_TRUE(contains(report, part)) << part << "\nin: " << report;
    EXPECT_DOUBLE_EQ(status()["masterVolumeDb"].get<double>(), -6.0) << "the profile's master, not 0 dB unsaid";
    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
}

// The kill comes at a chosen moment after the start was logged: the delays are
// the moments under test, nothing waits for them to have an effect.
TEST_F(HeadlessStoredFiles, AKillRightAfterProcessingStartsAlwaysResumesAtTheNextStart) {
    for (const int delayMs : {0, 10, 50, 100, 200, 300}) {
        SCOPED_TRACE("killed " + std::to_string(delayMs) + " ms after the start");
        clearFolders();
        storeStereoProfile();
        auto env = environment();
        env["VELTRO_LOG_LEVEL"] = "info";
        {
            ProgramRun program(VELTRO_PROGRAM_PATH, {}, dir.path(), env);
            ASSERT_TRUE(waitUntil([&] { return contains(program.errText(), "Processing started") || program.poll(); }, 30s))
                << program.errText();
            ASSERT_TRUE(program.running()) << program.errText();
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            program.signal(SIGKILL);
            EXPECT_EQ(program.exitStatus(), -SIGKILL);
        }
        {
            // Only the record may start it now.
            JsonFileSettings settings(settingsFile());
            settings.setBool(Key::autoStartOnLaunch, false);
            ASSERT_TRUE(settings.flush());
            EXPECT_TRUE(ProcessingLifecycle(settings).interrupted());
        }
        ProgramRun again(VELTRO_PROGRAM_PATH, {}, dir.path(), env);
        ASSERT_TRUE(waitUntil([&] { return contains(again.errText(), "resumedFromUnclean=true") || again.poll(); }, 30s))
            << again.errText();
        const auto line = again.waitForLine(statusLineWith("processing: on"), 30s);
        EXPECT_TRUE(line.has_value()) << again.outText();
        again.signal(SIGTERM);
        EXPECT_EQ(again.exitStatus(), 0) << again.errText();
    }
}

// Signals whose default action would end the process without its clean stop.
TEST_F(HeadlessStoredFiles, UserTimerAndLimitSignalsEndTheRunCleanlyAndAPipeSignalIsIgnored) {
    for (const int signal : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGRTMIN}) {
        SCOPED_TRACE(signal);
        auto program = start();
        ASSERT_TRUE(program->waitForAPIPort().has_value()) << program->errText();
        program->signal(SIGPIPE);
        program->signal(signal);
        EXPECT_EQ(program->exitStatus(), 0) << program->errText();
        JsonFileSettings settings(settingsFile());
        EXPECT_TRUE(ProcessingLifecycle(settings).record().cleanStop);
        ProcessingLifecycle(settings).started();  // the next run has to record its own
        ASSERT_TRUE(settings.flush());
    }
}

// An ending signal that comes before the launch's own start resumed processing keeps the intent: the
// next start resumes, however often that happens.
TEST_F(HeadlessStoredFiles, ATermBeforeProcessingResumedKeepsItForTheNextStart) {
    clearFolders();
    storeStereoProfile();
    {
        // Stored on by a clean end, and only the record may start it.
        JsonFileSettings settings(settingsFile());
        settings.setBool(Key::autoStartOnLaunch, false);
        ProcessingLifecycle lifecycle(settings);
        lifecycle.started();
        lifecycle.terminated(true);
        ASSERT_TRUE(settings.flush());
    }
    auto env = environment();
    env["VELTRO_LOG_LEVEL"] = "info";
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        ProgramRun program(VELTRO_PROGRAM_PATH, {}, dir.path(), env);
        // The address line comes before the resume, which waits half a second after the start.
        ASSERT_TRUE(program.waitForAPIPort().has_value()) << program.errText();
        program.signal(SIGTERM);
        EXPECT_EQ(program.exitStatus(), 0) << program.errText();
        if (contains(program.errText(), "Processing started")) continue;  // the resume came first after all
        JsonFileSettings settings(settingsFile());
        const ProcessingLifecycle lifecycle(settings);
        EXPECT_TRUE(lifecycle.record().running);
        EXPECT_TRUE(lifecycle.record().cleanStop);
    }
    ProgramRun again(VELTRO_PROGRAM_PATH, {}, dir.path(), env);
    EXPECT_TRUE(again.waitForLine(statusLineWith("processing: on"), 30s).has_value()) << again.outText();
    again.signal(SIGTERM);
    EXPECT_EQ(again.exitStatus(), 0) << again.errText();
}

}  // namespace
