// The start command on a private PipeWire session, run as a user runs it: one
// instance at a time, every ending signal putting the default output back, and
// the crash record that lets the next start repair a crashed run (kept in the
// runtime folder and in the settings file; with neither, the default is left
// alone). Processing is started over the control API with one bus on the left
// speaker. The program path comes from the build.
#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PipeWireTestSession.hpp"
#include "integration/x11/XvfbTestSession.hpp"
#include "Platform/Audio/AudioBackend.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Audio/PipeWire/PipeWireAudioHardware.hpp"
#include "Platform/Audio/PipeWire/PipeWireCrashRecord.hpp"
#include "Platform/Files/Settings.hpp"
#include "support/ProgramRun.hpp"

extern char** environ;

using namespace veltro;
using namespace veltro::testing;
using veltro::test::httpRequest;
using Program = veltro::test::ProgramRun;

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool isOwnSink(const std::optional<std::string>& name) {
    return name && name->rfind(PipeWireAudioHardware::kOwnSinkPrefix, 0) == 0;
}

// A configuration folder of its own, the session's runtime folder, and a view of the session.
class StartCommand : public ::testing::Test {
protected:
    void SetUp() override {
        VELTRO_REQUIRE_PIPEWIRE_SESSION();
        hw = connectToSession(executor, observerSettings);
        ASSERT_NE(hw, nullptr);
        configuredBefore = configuredDefault();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(runtimeRecord(), ec);
        if (configuredBefore.empty()) runTool("pw-metadata -n default -d 0 default.configured.audio.sink");
        else runTool("pw-metadata -n default 0 default.configured.audio.sink '" + configuredBefore + "' Spa:String:JSON");
    }

    // Without a display the program runs headless; with one it runs the application.
    std::unique_ptr<Program> start(const std::vector<std::string>& args = {}, const std::string& display = "") {
        return std::make_unique<Program>(
            VELTRO_PROGRAM_PATH, args, dir.path(),
            std::map<std::string, std::string>{{"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                                               {"XDG_DATA_HOME", (dir.path() / "data").string()},
                                               {"VELTRO_API_PORT", "0"},
                                               {"DISPLAY", display},
                                               {"WAYLAND_DISPLAY", ""},
                                               {"QT_QPA_PLATFORM", ""},
                                               {kAudioBackendVariable, "pipewire"}});
    }
    // Adds a bus on the left speaker and starts processing over the control API.
    static void play(Program& program) {
        const auto port = program.waitForAPIPort();
        ASSERT_TRUE(port.has_value()) << program.outText() << program.errText();
        const auto added = httpRequest(*port, "POST", "/bus/add",
                                       std::string(R"({"deviceUID": ")") + kLeftSpeaker + R"("})");
        ASSERT_EQ(added.status, 200) << added.body;
        ASSERT_EQ(httpRequest(*port, "POST", "/processing/start").status, 200);
    }
    std::optional<std::string> defaultSink() { return hw->currentDefaultSinkName(); }
    // Waits until a sink of ours is the default output; its name.
    std::optional<std::string> waitForOwnDefault(Program& program) {
        std::optional<std::string> name;
        waitFor([&] { return isOwnSink(name = defaultSink()) || program.poll(); }, std::chrono::seconds(20));
        return isOwnSink(name) ? name : std::nullopt;
    }
    static std::string configuredDefault() { return configuredDefaultSink(); }
    static void setConfiguredDefault(const std::string& name) { setConfiguredDefaultSink(name); }
    fs::path settingsFile() const { return dir.path() / "config" / "veltro-dsp" / "settings.json"; }
    static fs::path runtimeRecord() { return PipeWireCrashRecord::defaultRuntimeFile(); }
    // The sink the settings file's record names.
    std::optional<std::string> settingsRecord() const {
        const auto doc = nlohmann::json::parse(readText(settingsFile()), nullptr, false);
        const auto it = doc.is_object() ? doc.find(PipeWireAudioHardware::kCaptureSinkKey) : doc.end();
        if (it == doc.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    }
    std::optional<std::string> runtimeRecordSink() const {
        return PipeWireCrashRecord(nullptr, runtimeRecord()).read().value_or(PipeWireCrashRecord::Entry{}).sink;
    }
    // The program ends as asked: status 0, its sink gone, the default back, no record left.
    void expectCleanEnd(Program& program, const std::string& sink, const std::string& defaultAfter) {
        EXPECT_EQ(program.exitStatus(), 0) << program.errText();
        EXPECT_FALSE(hw->deviceWithUID(sink).has_value());
        EXPECT_TRUE(waitFor([&] { return defaultSink() == defaultAfter; })) << defaultSink().value_or("none");
        EXPECT_FALSE(fs::exists(runtimeRecord()));
        EXPECT_EQ(settingsRecord(), std::nullopt);
    }

    TemporaryDirectory dir;
    VirtualClock clock;
    ManualExecutor executor{clock};
    InMemorySettings observerSettings;
    std::unique_ptr<PipeWireAudioHardware> hw;
    std::string configuredBefore;
};

}  // namespace

TEST_F(StartCommand, SecondStartSaysTheFirstRunsAndLeavesItsSinkDefaultAndRecordAlone) {
    auto first = start();
    play(*first);
    const auto sink = waitForOwnDefault(*first);
    ASSERT_TRUE(sink.has_value()) << first->errText();
    ASSERT_TRUE(waitFor([&] { return settingsRecord() == sink; }));
    ASSERT_EQ(runtimeRecordSink(), *sink);

    auto second = start({"--seconds", "1"});
    EXPECT_EQ(second->exitStatus(), 1);
    EXPECT_EQ(second->errText(), "Veltro DSP is already running (process id " + std::to_string(first->pid()) + ").\n");
    EXPECT_TRUE(first->running() && !first->poll());
    EXPECT_EQ(defaultSink(), sink);
    EXPECT_TRUE(hw->deviceWithUID(*sink).has_value());
    EXPECT_EQ(settingsRecord(), sink);
    EXPECT_EQ(runtimeRecordSink(), *sink);

    first->signal(SIGTERM);
    expectCleanEnd(*first, *sink, kLeftSpeaker);
}

TEST_F(StartCommand, TwoStartsAtOnceLeaveOneRunningAndTheOtherEndsWithStatusOne) {
    auto a = start();
    auto b = start();
    ASSERT_TRUE(waitFor([&] { return a->poll() || b->poll(); }, std::chrono::seconds(20)));
    Program& ended = a->running() ? *b : *a;
    Program& survivor = a->running() ? *a : *b;
    EXPECT_EQ(ended.exitStatus(), 1);
    EXPECT_EQ(ended.errText(), "Veltro DSP is already running (process id " + std::to_string(survivor.pid()) + ").\n");
    play(survivor);
    const auto sink = waitForOwnDefault(survivor);
    ASSERT_TRUE(sink.has_value()) << survivor.errText();
    EXPECT_TRUE(waitFor([&] { return settingsRecord() == sink; }));
    EXPECT_EQ(runtimeRecordSink(), *sink);
    survivor.signal(SIGTERM);
    expectCleanEnd(survivor, *sink, kLeftSpeaker);
}

TEST_F(StartCommand, HangupAndQuitEndTheRunAsTermDoes) {
    for (int s : {SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(s);
        auto program = start();
        play(*program);
        const auto sink = waitForOwnDefault(*program);
        ASSERT_TRUE(sink.has_value()) << program->errText();
        program->signal(s);
        expectCleanEnd(*program, *sink, kLeftSpeaker);
    }
}

// The application with windows ends as the headless run does: our sink goes and the default comes back.
TEST_F(StartCommand, TheApplicationOnADisplayPutsTheDefaultBackWhenTermEndsIt) {
    VELTRO_REQUIRE_XVFB();
    auto program = start({}, std::getenv("DISPLAY"));
    play(*program);
    const auto sink = waitForOwnDefault(*program);
    ASSERT_TRUE(sink.has_value()) << program->errText();
    program->signal(SIGTERM);
    expectCleanEnd(*program, *sink, kLeftSpeaker);
    // The application prints the address line and no status lines, and found the display.
    EXPECT_EQ(program->outLines().size(), 1u) << program->outText();
    EXPECT_EQ(program->errText().find("No display"), std::string::npos) << program->errText();
}

TEST_F(StartCommand, NoPlaceForTheCrashRecordLeavesTheDefaultAloneAndSaysWhy) {
    // The settings folder is a file, and a folder stands where the runtime record would be written.
    fs::create_directories(dir.path() / "config");
    std::ofstream(dir.path() / "config" / "veltro-dsp") << "not a folder";
    fs::create_directories(runtimeRecord());
    const auto defaultBefore = defaultSink();

    auto program = start();
    play(*program);
    // The start fails and says why; the program keeps running.
    EXPECT_TRUE(waitFor([&] { return program->errText().find("System audio is not captured") != std::string::npos; }))
        << program->errText();
    const std::string err = program->errText();
    EXPECT_NE(err.find("the default output was left as it is"), std::string::npos) << err;
    EXPECT_TRUE(program->running());
    EXPECT_EQ(configuredDefault(), configuredBefore);
    EXPECT_EQ(defaultSink(), defaultBefore);
    const auto devices = hw->devices();
    ASSERT_TRUE(devices.ok());
    for (AudioObjectID d : devices.value) EXPECT_FALSE(isOwnSink(hw->deviceUID(d).value));
    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
}

TEST_F(StartCommand, RuntimeRecordAloneRepairsACrashWhenTheSettingsCannotBeWritten) {
    fs::create_directories(dir.path() / "config");
    std::ofstream(dir.path() / "config" / "veltro-dsp") << "not a folder";
    setConfiguredDefault(std::string(kRightSpeaker));
    ASSERT_TRUE(waitFor([&] { return defaultSink() == kRightSpeaker; }));

    auto crashed = start();
    play(*crashed);
    const auto sink = waitForOwnDefault(*crashed);
    ASSERT_TRUE(sink.has_value()) << crashed->errText();
    EXPECT_EQ(runtimeRecordSink(), *sink);
    crashed->signal(SIGKILL);
    EXPECT_EQ(crashed->exitStatus(), -SIGKILL);
    EXPECT_EQ(configuredDefault(), "{\"name\":\"" + *sink + "\"}");  // left on a sink that is gone

    // The next start puts the user's default back first, then takes it over again.
    auto next = start();
    play(*next);
    const auto nextSink = waitForOwnDefault(*next);
    ASSERT_TRUE(nextSink.has_value()) << next->errText();
    EXPECT_NE(*nextSink, *sink);
    EXPECT_EQ(runtimeRecordSink(), *nextSink);
    const auto record = PipeWireCrashRecord(nullptr, runtimeRecord()).read();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->previousDefault, std::string(kRightSpeaker));
    next->signal(SIGTERM);
    EXPECT_EQ(next->exitStatus(), 0) << next->errText();
    EXPECT_TRUE(waitFor([&] { return defaultSink() == kRightSpeaker; }));
    EXPECT_EQ(configuredDefault(), "{\"name\":\"" + std::string(kRightSpeaker) + "\"}");
    EXPECT_FALSE(fs::exists(runtimeRecord()));
}
