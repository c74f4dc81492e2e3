// The start command on a private PipeWire session, run as a user runs it: one
// instance at a time, every ending signal putting the default output back, and
// the crash record that lets the next start repair a crashed run (kept in the
// runtime folder and in the settings file; with neither, the default is left
// alone). The program path comes from the build.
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
#include "Platform/AudioBackend.hpp"
#include "Platform/Paths.hpp"
#include "Platform/PipeWire/PipeWireAudioHardware.hpp"
#include "Platform/PipeWire/PipeWireCrashRecord.hpp"
#include "Platform/Settings.hpp"

extern char** environ;

using namespace veltro;
using namespace veltro::testing;

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool isOwnSink(const std::optional<std::string>& name) {
    return name && name->rfind(PipeWireAudioHardware::kOwnSinkPrefix, 0) == 0;
}

// The program, started with the session's environment and a configuration folder of the test's.
class Program {
public:
    Program(const std::vector<std::string>& args, const fs::path& folder, const std::map<std::string, std::string>& env) {
        static int count = 0;
        const std::string tag = std::to_string(++count);
        out_ = folder / ("out-" + tag);
        err_ = folder / ("err-" + tag);
        std::vector<std::string> argv{VELTRO_PROGRAM_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!env.count(entry.substr(0, entry.find('=')))) envText.push_back(entry);
        }
        for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
        std::vector<char*> argp, envp;
        for (auto& a : argv) argp.push_back(a.data());
        for (auto& e : envText) envp.push_back(e.data());
        argp.push_back(nullptr);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !status_; }
    // Waits (bounded) for the program to end; its exit status, or -signal, or none.
    std::optional<int> exitStatus(std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        waitFor([&] { return poll(); }, timeout);
        return status_;
    }
    bool poll() {
        if (status_ || pid_ <= 0) return true;
        int raw = 0;
        if (::waitpid(pid_, &raw, WNOHANG) != pid_) return false;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
        return true;
    }
    void signal(int s) { ::kill(pid_, s); }
    std::string errText() const { return readText(err_); }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    fs::path out_, err_;
};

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

    std::unique_ptr<Program> start(const std::vector<std::string>& args = {}) {
        return std::make_unique<Program>(
            args, dir.path(),
            std::map<std::string, std::string>{{"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                                               {kAudioBackendVariable, "pipewire"}});
    }
    std::optional<std::string> defaultSink() { return hw->currentDefaultSinkName(); }
    // Waits until a sink of ours is the default output; its name.
    std::optional<std::string> waitForOwnDefault(Program& program) {
        std::optional<std::string> name;
        waitFor([&] { return isOwnSink(name = defaultSink()) || program.poll(); }, std::chrono::seconds(20));
        return isOwnSink(name) ? name : std::nullopt;
    }
    static std::string configuredDefault() {
        const auto out = runTool("pw-metadata -n default 0 default.configured.audio.sink");
        const auto at = out.find("value:'");
        if (at == std::string::npos) return {};
        return out.substr(at + 7, out.find('\'', at + 7) - at - 7);
    }
    static void setConfiguredDefault(const std::string& name) {
        runTool("pw-metadata -n default 0 default.configured.audio.sink '{\"name\":\"" + name + "\"}' Spa:String:JSON");
    }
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
        const auto sink = waitForOwnDefault(*program);
        ASSERT_TRUE(sink.has_value()) << program->errText();
        program->signal(s);
        expectCleanEnd(*program, *sink, kLeftSpeaker);
    }
}

TEST_F(StartCommand, NoPlaceForTheCrashRecordLeavesTheDefaultAloneAndEndsWithAClearMessage) {
    // The settings folder is a file, and a folder stands where the runtime record would be written.
    fs::create_directories(dir.path() / "config");
    std::ofstream(dir.path() / "config" / "veltro-dsp") << "not a folder";
    fs::create_directories(runtimeRecord());
    const auto defaultBefore = defaultSink();

    auto program = start();
    EXPECT_EQ(program->exitStatus(), 1);
    const std::string err = program->errText();
    EXPECT_NE(err.find("System audio is not captured"), std::string::npos) << err;
    EXPECT_NE(err.find("the default output was left as it is"), std::string::npos) << err;
    EXPECT_EQ(configuredDefault(), configuredBefore);
    EXPECT_EQ(defaultSink(), defaultBefore);
    const auto devices = hw->devices();
    ASSERT_TRUE(devices.ok());
    for (AudioObjectID d : devices.value) EXPECT_FALSE(isOwnSink(hw->deviceUID(d).value));
}

TEST_F(StartCommand, RuntimeRecordAloneRepairsACrashWhenTheSettingsCannotBeWritten) {
    fs::create_directories(dir.path() / "config");
    std::ofstream(dir.path() / "config" / "veltro-dsp") << "not a folder";
    setConfiguredDefault(std::string(kRightSpeaker));
    ASSERT_TRUE(waitFor([&] { return defaultSink() == kRightSpeaker; }));

    auto crashed = start();
    const auto sink = waitForOwnDefault(*crashed);
    ASSERT_TRUE(sink.has_value()) << crashed->errText();
    EXPECT_EQ(runtimeRecordSink(), *sink);
    crashed->signal(SIGKILL);
    EXPECT_EQ(crashed->exitStatus(), -SIGKILL);
    EXPECT_EQ(configuredDefault(), "{\"name\":\"" + *sink + "\"}");  // left on a sink that is gone

    // The next start puts the user's default back first, then takes it over again.
    auto next = start();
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
