/*
 * Checks how the audio backend is chosen and what the program gets when no PipeWire daemon
 * answers. The choice itself is tested as a pure function of an environment variable and a probe
 * callback. The fixture then points the process environment at an empty folder and builds real
 * backends, which either fall back to the simulated machine or, when PipeWire is forced, carry no
 * hardware and a reason. The last test also watches whether the PipeWire library gets loaded into
 * the process.
 */
#include "Platform/Audio/AudioBackend.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Platform/Async/Clock.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "Platform/Async/ThreadExecutor.hpp"

using namespace veltro;

TEST(AudioBackend, ChoiceByDaemonAndVariable) {
    struct Case {
        const char* variable;
        bool reachable;
        AudioBackendKind kind;
        bool forced;
        // Matched as a substring, so the rest of the wording can change freely.
        const char* reasonHas;
    };
    // An empty variable counts as unset. An unknown value such as "alsa" does not force anything:
    // the probe still decides, and the reason names the rejected value.
    const Case cases[] = {
        {nullptr, true, AudioBackendKind::PipeWire, false, "PipeWire"},
        {nullptr, false, AudioBackendKind::Simulated, false, "no PipeWire daemon"},
        {"", false, AudioBackendKind::Simulated, false, "no PipeWire daemon"},
        {"simulated", true, AudioBackendKind::Simulated, true, "forced"},
        {"pipewire", false, AudioBackendKind::PipeWire, true, "forced"},
        {"alsa", true, AudioBackendKind::PipeWire, false, "alsa is not pipewire or simulated"},
    };
    for (const Case& c : cases) {
        // Counts the calls of the probe, to show that a forced choice is made without it.
        int probes = 0;
        const auto choice = chooseAudioBackend(c.variable, [&] {
            ++probes;
            return c.reachable;
        });
        const std::string label = c.variable ? c.variable : "(unset)";
        EXPECT_EQ(choice.kind, c.kind) << label;
        EXPECT_EQ(choice.forced, c.forced) << label;
        EXPECT_NE(choice.reason.find(c.reasonHas), std::string::npos) << label << ": " << choice.reason;
        if (c.forced) {
            EXPECT_EQ(probes, 0) << label;  // a forced choice does not touch the daemon
        }
    }
}

// Saves and clears the variables that could lead to a daemon, then restores them, because the
// environment is shared by the tests of the process.
class AudioBackendWithoutDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty runtime folder: no daemon can answer there.
        for (const char* name : {"XDG_RUNTIME_DIR", "PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_REMOTE", kAudioBackendVariable}) {
            // Copied into strings before unsetenv, which may invalidate the pointer from getenv.
            // Variables that were not set are not saved.
            if (const char* v = ::getenv(name)) saved_.emplace_back(name, v);
            ::unsetenv(name);
        }
        ::setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
    }
    void TearDown() override {
        // Clearing first removes what the test itself set, so a variable that was unset before
        // ends up unset again.
        for (const char* name : {"XDG_RUNTIME_DIR", "PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_REMOTE", kAudioBackendVariable})
            ::unsetenv(name);
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    // Outlives TearDown, so the folder is removed only once the environment no longer points to
    // it.
    TemporaryDirectory folder_;
    std::vector<std::pair<std::string, std::string>> saved_;
    ThreadExecutor executor_;
};

TEST_F(AudioBackendWithoutDaemon, FallsBackToTheSimulatedMachine) {
    const auto backend = makeAudioBackend(executor_, nullptr,
                                          R"({"devices": [{"uid": "sim:a", "name": "A"}], "defaultOutput": "sim:a",
                                              "inputs": [{"uid": "sim:mic", "name": "Mic",
                                                          "room": [{"device": "sim:a"}]}]})");
    ASSERT_NE(backend.hardware, nullptr);
    EXPECT_EQ(backend.choice.kind, AudioBackendKind::Simulated);
    // `simulated` is a second view of the object that `hardware` owns, not a second machine.
    ASSERT_EQ(backend.simulated, backend.hardware.get());
    EXPECT_TRUE(backend.simulated->deviceWithUID("sim:a").has_value());
    // The microphone input of the same simulated machine.
    ASSERT_NE(backend.input, nullptr);
    ASSERT_EQ(backend.simulatedInput, backend.input.get());
    EXPECT_TRUE(backend.simulatedInput->deviceWithUID("sim:mic").has_value());
}

TEST_F(AudioBackendWithoutDaemon, ForcedPipeWireWithoutDaemonGivesNoHardware) {
    ::setenv(kAudioBackendVariable, "pipewire", 1);
    const auto backend = makeAudioBackend(executor_, nullptr, "");
    // A forced choice does not fall back to the simulation: both pointers stay null and callers
    // must check them.
    EXPECT_EQ(backend.hardware, nullptr);
    EXPECT_EQ(backend.input, nullptr);
    EXPECT_EQ(backend.choice.kind, AudioBackendKind::PipeWire);
    // The reason depends on the build: without PipeWire support there is no library that could
    // look for a daemon.
    const char* why = pipeWireBackendBuilt() ? "no daemon" : "no PipeWire support";
    EXPECT_NE(backend.choice.reason.find(why), std::string::npos) << backend.choice.reason;
}

namespace {

bool pipeWireLibraryMapped() {
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so asking does
    // not load it. A successful call adds a reference, which dlclose gives back.
    void* library = dlopen("libpipewire-0.3.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (library != nullptr) dlclose(library);
    return library != nullptr;
}

// A socket file nothing listens on any more, as a daemon that ended leaves it.
void leaveStaleSocket(const std::filesystem::path& path) {
    // bind creates the socket file and close does not remove it; with no listen in between, a
    // later connect finds the file but is refused.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address and a copy one byte short of the array keep the path terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::close(fd);
}

}  // namespace

// Without a daemon's socket where the library would look, the library is not even loaded; with one
// (here a stale one), the daemon is asked, and the program falls back all the same.
TEST_F(AudioBackendWithoutDaemon, TheLibraryIsLoadedOnlyWhereADaemonCanAnswer) {
    if (!pipeWireBackendBuilt()) GTEST_SKIP() << "built without PipeWire";
    // A socket in the system-wide folder would count as a possible daemon even with the empty
    // runtime folder.
    if (std::filesystem::exists("/run/pipewire/pipewire-0")) GTEST_SKIP() << "a system-wide daemon's socket is there";
    // If something loaded the library earlier in this process, the case without a socket can prove
    // nothing about loading and is skipped below.
    const bool mappedBefore = pipeWireLibraryMapped();
    // The order matters: once the stale socket has caused a load, the library is expected to be
    // mapped, so the case without a socket has to come first.
    for (const bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "a stale socket" : "no socket");
        if (socket) leaveStaleSocket(folder_.path() / "pipewire-0");
        const auto backend = makeAudioBackend(executor_, nullptr, "");
        EXPECT_EQ(backend.choice.kind, AudioBackendKind::Simulated);
        EXPECT_NE(backend.choice.reason.find("no PipeWire daemon answers"), std::string::npos) << backend.choice.reason;
        if (socket || !mappedBefore) {
            EXPECT_EQ(pipeWireLibraryMapped(), socket);
        }
    }
}
