#pragma once
// A private PipeWire session per test program (scripts/pipewire-session.sh):
// its own runtime folder, D-Bus, pipewire, wireplumber and two null sinks
// "veltro-test-speaker-left/right" (see sinksOwnedBySessionManager()). A guardian process started with it stops
// the daemons by their process ids when this program ends, however it ends
// (its end of a pipe closes even on a crash or a kill).

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Audio/PipeWire/PipeWireAudioHardware.hpp"
#include "Platform/Files/Settings.hpp"
#include "support/SourceTree.hpp"

namespace veltro::testing {

// The two sinks every session starts with.
inline constexpr const char* kLeftSpeaker = "veltro-test-speaker-left";
inline constexpr const char* kRightSpeaker = "veltro-test-speaker-right";

inline bool commandOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':'))
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

// How long a wait on the session manager may last before it counts as never answering. It answers
// in milliseconds on an idle machine; a busy one may delay it by seconds, which fails no test.
inline constexpr std::chrono::seconds kSessionManagerDeadline{120};

// Runs a command of the session (pw-cli, pw-metadata) and returns its output.
inline std::string runTool(const std::string& command) {
    std::string out;
    if (FILE* f = ::popen((command + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, f)) out += buf;
        ::pclose(f);
    }
    return out;
}

// The configured default sink as pw-metadata prints its value; empty when none.
inline std::string configuredDefaultSink() {
    const auto out = runTool("pw-metadata -n default 0 default.configured.audio.sink");
    const auto at = out.find("value:'");
    if (at == std::string::npos) return {};
    return out.substr(at + 7, out.find('\'', at + 7) - at - 7);
}

// Makes the sink with this node.name the configured default, as a user's choice is kept.
inline void setConfiguredDefaultSink(const std::string& name) {
    runTool("pw-metadata -n default 0 default.configured.audio.sink '{\"name\":\"" + name + "\"}' Spa:String:JSON");
}

// The process id of one of the session's daemons ("pipewire", "wireplumber"); 0 when unknown.
inline pid_t sessionDaemonPid(const std::string& daemon) {
    const char* dir = std::getenv("VELTRO_PW_SESSION");
    if (!dir) return 0;
    std::ifstream in(std::string(dir) + "/" + daemon + ".pid");
    pid_t pid = 0;
    in >> pid;
    return pid;
}

// Makes the sinks of a session started after this the session manager's own
// nodes, as a desktop's sound cards are: they go when it is killed and come
// back, with the same names, when it starts again. Without it they are made
// through the server and outlive the manager. The first session of the
// program decides.
inline void sinksOwnedBySessionManager() { ::setenv("VELTRO_PW_SINKS", "manager", 1); }

// Whether the running session's sinks belong to its session manager.
inline bool sessionSinksOwnedByManager() {
    const char* dir = std::getenv("VELTRO_PW_SESSION");
    return dir && std::filesystem::exists(std::filesystem::path(dir) / "config" / "wireplumber" / "scripts" /
                                          "veltro-test-sinks.lua");
}

// Starts a killed "daemon" (the server with the session manager and the two
// sinks) or "manager" again in the running session.
inline void restartSessionPart(const std::string& part) {
    runTool("bash '" + (veltro::test::sourceRoot() / "scripts" / "pipewire-session.sh").string() + "' " + part + " '" +
            std::getenv("VELTRO_PW_SESSION") + "'");
}

class PipeWireTestSession {
public:
    // Starts the session once per program. False (with the reason) when the
    // daemons are not installed or the session did not come up.
    static bool ensure(std::string* why) {
        static PipeWireTestSession session;
        if (!session.tried_) session.start();
        *why = session.why_;
        return session.ok_;
    }

private:
    static std::filesystem::path scriptPath() {
        return veltro::test::sourceRoot() / "scripts" / "pipewire-session.sh";
    }

    void start() {
        tried_ = true;
        for (const char* tool : {"pipewire", "wireplumber", "pw-cli", "dbus-daemon"}) {
            if (!commandOnPath(tool)) {
                why_ = std::string(tool) + " is not installed";
                return;
            }
        }
        const auto script = scriptPath();
        if (!std::filesystem::exists(script)) {
            why_ = "missing " + script.string();
            return;
        }
        char folder[] = "/tmp/veltro-pwtest-XXXXXX";
        if (!::mkdtemp(folder)) {
            why_ = "no temporary folder";
            return;
        }
        const std::string envFile = std::string(folder) + "/env";
        int lifeline[2];
        int ready[2];
        if (::pipe2(lifeline, O_CLOEXEC) != 0 || ::pipe2(ready, O_CLOEXEC) != 0) {
            why_ = "no pipe";
            return;
        }
        const pid_t guardian = ::fork();
        if (guardian < 0) {
            why_ = "no fork";
            return;
        }
        if (guardian == 0) {
            ::setsid();
            // The daemons outlive the script that starts them: adopt them so they are reaped here.
            ::prctl(PR_SET_CHILD_SUBREAPER, 1);
            ::signal(SIGINT, SIG_IGN);
            ::signal(SIGTERM, SIG_IGN);
            ::close(lifeline[1]);
            ::close(ready[0]);
            const std::string startCommand = "bash '" + script.string() + "' > '" + envFile + "' 2>/dev/null";
            const int rc = std::system(startCommand.c_str());
            const char status = rc == 0 ? 1 : 0;
            (void)!::write(ready[1], &status, 1);
            ::close(ready[1]);
            char c;
            while (::read(lifeline[0], &c, 1) > 0) {
            }
            std::ifstream in(envFile);
            std::string line, dir;
            std::getline(in, line);
            const auto pos = line.find("VELTRO_PW_SESSION=");
            if (pos != std::string::npos) dir = line.substr(pos + 18);
            while (!dir.empty() && (dir.back() == '\n' || dir.back() == ' ')) dir.pop_back();
            if (!dir.empty()) {
                const std::string stopCommand = "bash '" + script.string() + "' stop '" + dir + "' >/dev/null 2>&1";
                (void)!std::system(stopCommand.c_str());
            }
            ::alarm(10);  // never outlive a daemon that will not die
            while (::waitpid(-1, nullptr, 0) > 0) {
            }
            std::filesystem::remove_all(folder);
            ::_exit(0);
        }
        ::close(lifeline[0]);
        ::close(ready[1]);
        lifeline_ = lifeline[1];  // open until this program ends
        char status = 0;
        const bool answered = ::read(ready[0], &status, 1) == 1;
        ::close(ready[0]);
        if (!answered || status != 1) {
            why_ = "the session script failed";
            return;
        }
        std::ifstream in(envFile);
        std::string line;
        std::getline(in, line);
        std::stringstream words(line);
        std::string word;
        while (words >> word) {
            const auto eq = word.find('=');
            if (eq == std::string::npos) continue;
            ::setenv(word.substr(0, eq).c_str(), word.substr(eq + 1).c_str(), 1);
        }
        if (!std::getenv("VELTRO_PW_SESSION")) {
            why_ = "the session script printed no environment";
            return;
        }
        // The session manager publishes the default sink a moment after the sinks appear.
        const auto deadline = std::chrono::steady_clock::now() + kSessionManagerDeadline;
        while (runTool("pw-metadata -n default 0 default.audio.sink").find("veltro-test-speaker") == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) {
                why_ = "the session manager published no default sink";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ok_ = true;
    }

    bool tried_ = false;
    bool ok_ = false;
    std::string why_;
    int lifeline_ = -1;
};

// Runs the executor's work until `done` holds or `timeout` passes; true when it held.
inline bool pumpUntil(ManualExecutor& executor, const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        executor.runPending();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Waits, running no executor, until `done` holds or `timeout` passes; true when it held.
inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The PipeWire hardware on the session, with `settings` as its store.
inline std::unique_ptr<PipeWireAudioHardware> connectToSession(ManualExecutor& executor, Settings& settings) {
    PipeWireAudioHardware::Options options;
    options.settings = &settings;
    options.timeout = std::chrono::seconds(10);  // a loaded test machine answers slowly
    return PipeWireAudioHardware::connect(executor, options);
}

}  // namespace veltro::testing

#define VELTRO_REQUIRE_PIPEWIRE_SESSION()                                         \
    do {                                                                          \
        std::string why_;                                                         \
        if (!::veltro::testing::PipeWireTestSession::ensure(&why_)) {             \
            if (why_.find("is not installed") != std::string::npos)               \
                GTEST_SKIP() << why_;                                             \
            FAIL() << "no PipeWire test session: " << why_;                       \
        }                                                                         \
    } while (0)

namespace veltro::testing {

// A test on the session's hardware, connected in SetUp (skipped or failed
// when there is no session).
class PipeWireHardwareTest : public ::testing::Test {
protected:
    void SetUp() override {
        VELTRO_REQUIRE_PIPEWIRE_SESSION();
        hw = connectToSession(executor, settings);
        ASSERT_NE(hw, nullptr);
    }

    VirtualClock clock;
    ManualExecutor executor{clock};
    InMemorySettings settings;
    std::unique_ptr<PipeWireAudioHardware> hw;
};

}  // namespace veltro::testing
