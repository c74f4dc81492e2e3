#include "App/HeadlessRun.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Controller/ControllerEnvironment.hpp"
#include "Controller/DspAppState.hpp"
#include "Platform/Process/ApplicationLaunch.hpp"
#include "Platform/Audio/AudioBackend.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Desktop/DBusNotificationCenter.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Files/Settings.hpp"
#include "Platform/Process/TerminationSignals.hpp"
#include "Platform/Async/ThreadExecutor.hpp"

extern char** environ;

namespace veltro {

namespace {

// The settings folder is private, and the temporary files of writes an earlier
// run did not finish go (the profiles folder does the same for itself). Runs
// once this is the only instance, before anything is written.
void prepareOwnFolders() {
    std::string error;
    if (!makeOwnFolderPrivate(paths::appConfigDir(), &error)) std::fprintf(stderr, "%s\n", error.c_str());
    removeStaleAtomicWriteFiles(paths::appConfigDir());
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        removeStaleAtomicWriteFiles(runtime);
}

constexpr const char* kAPIPortVariable = "VELTRO_API_PORT";

std::string readMachineDescription(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        out.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return out;
}

// Waits on the signals' self-pipe and hands the end to the main loop; ends
// itself when stopped.
class SignalWatcher {
public:
    SignalWatcher(Executor& executor, std::function<void()> onSignal) {
        if (::pipe2(quit_, O_CLOEXEC) != 0) quit_[0] = quit_[1] = -1;
        thread_ = std::thread([this, &executor, onSignal = std::move(onSignal)] {
            pollfd fds[2] = {{terminationsignals::wakeDescriptor(), POLLIN, 0}, {quit_[0], POLLIN, 0}};
            for (;;) {
                if (::poll(fds, 2, -1) < 0) {
                    if (errno == EINTR) continue;
                    return;
                }
                if (fds[1].revents != 0) return;
                if (fds[0].revents != 0) {
                    char drain[16];
                    while (::read(fds[0].fd, drain, sizeof drain) > 0) {
                    }
                    executor.post(onSignal);
                }
            }
        });
    }
    ~SignalWatcher() {
        if (quit_[1] >= 0) {
            const char byte = 1;
            (void)!::write(quit_[1], &byte, 1);
        }
        if (thread_.joinable()) thread_.join();
        for (int fd : quit_)
            if (fd >= 0) ::close(fd);
    }
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    int quit_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace

std::optional<std::uint16_t> apiPortFromEnvironment(const char* value) {
    if (!value) return ControllerEnvironment::kDefaultAPIPort;
    const std::string text(value);
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned long port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + static_cast<unsigned long>(c - '0');
    }
    if (port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::string controlAPIAddressLine(std::uint16_t port) {
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    return "Control API: " + base + " (console: " + base + "console/)";
}

std::string headlessStatusLine(DspAppState& state, double elapsedSeconds) {
    const auto& buses = state.outputBusConfigs().get();
    std::size_t rendering = 0;
    for (const auto& bus : buses)
        if (state.busRendering(bus.id)) ++rendering;
    auto& router = state.router();
    std::string line = "[" + std::to_string(static_cast<long long>(std::floor(elapsedSeconds))) + "s] processing: ";
    line += state.isProcessing().get() ? "on" : "off";
    line += ", buses: " + std::to_string(rendering) + " of " + std::to_string(buses.size()) + " rendering";
    line += ", target: ";
    if (!router.isRunning())
        line += "-";
    else if (router.acquisitionComplete())
        line += "published " + numtext::fixed(router.latencyTargetMs(), 1) + " ms";
    else
        line += "acquiring";
    line += ", master: " + numtext::fixed(state.masterVolumeDb().get(), 1) + " dB";
    if (state.isMasterMuted().get()) line += " (muted)";
    if (state.isPanicActive().get()) line += ", panic: on (every bus silent until it is cleared)";
    if (const auto& banner = state.deviceChangeBanner().get()) line += ", devices: " + *banner;
    const auto& error = state.errorMessage().get();
    line += ", error: " + (error ? *error : std::string("none"));
    return line;
}

int runHeadless(int argc, char** argv) {
    // The command line, the single instance and the ending signals come first:
    // nothing below runs for a second instance or a bad argument.
    ApplicationLaunch launch(argc, argv);
    if (const auto status = launch.exitStatus()) return *status;
    prepareOwnFolders();
    const double seconds = launch.options().seconds;

    const char* portText = std::getenv(kAPIPortVariable);
    const auto port = apiPortFromEnvironment(portText);
    if (!port) {
        std::fprintf(stderr, "%s must be a port number from 0 to 65535 (0: any free port), not '%s'\n",
                     kAPIPortVariable, portText);
        return 2;
    }

    ThreadExecutor executor;
    JsonFileSettings settings(JsonFileSettings::defaultFile(), &executor);
    const auto machineFile = paths::executableDir() / "resources" / "simulated-devices.json";
    const std::string machine = readMachineDescription(machineFile);
    if (machine.empty()) std::fprintf(stderr, "no simulated devices: %s cannot be read\n", machineFile.c_str());
    AudioBackend backend = makeAudioBackend(executor, &settings, machine);
    std::fprintf(stderr, "%s\n", backend.choice.reason.c_str());
    if (!backend.hardware) return 1;

    auto notifications = std::make_unique<DBusNotificationCenter>();
    if (!notifications->isConnected()) {
        std::fprintf(stderr, "no session bus: now-playing notifications are not received\n");
        notifications.reset();
    }

    // The address line comes first on standard output; status lines wait for it.
    bool addressShown = false;
    auto started = std::chrono::steady_clock::now();

    ControllerEnvironment env;
    env.executor = &executor;
    env.clock = &Clock::shared();
    env.settings = &settings;
    env.profileSettings = &settings;
    env.hardware = backend.hardware.get();
    env.audioInput = backend.input.get();
    env.notificationCenter = notifications.get();
    env.apiPort = *port;
    env.onAPIReady = [&executor, &addressShown](std::uint16_t bound) {
        executor.post([&addressShown, bound] {
            if (addressShown) return;
            std::printf("%s\n", controlAPIAddressLine(bound).c_str());
            std::fflush(stdout);
            addressShown = true;
        });
    };
    // While the port is retried the user hears it at once, and the status lines begin.
    bool listenerRetrying = false;
    env.onAPIListenFailed = [&executor, &listenerRetrying, port = *port](const std::string& reason,
                                                                        std::optional<long> retryIn) {
        executor.post([&listenerRetrying, port, reason, retryIn] {
            std::string line = "Control API: port " + numtext::integer(port) + " cannot be used (" + reason + "); ";
            line += retryIn ? "trying again in " + numtext::integer(*retryIn) + " s" : std::string("gave up");
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
            listenerRetrying = true;
        });
    };
    env.environment = processEnvironment();
    for (int i = 1; i < argc; ++i) env.arguments.emplace_back(argv[i]);

    // The controller is made, runs and ends on the loop's thread, its main thread.
    std::unique_ptr<DspAppState> state;
    bool ending = false;
    auto end = [&] {
        if (ending || !state) return;
        ending = true;
        state->handleWillTerminate();
        executor.stop();
    };
    std::function<void()> report = [&] {
        if (ending) return;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (addressShown || listenerRetrying) {
            std::printf("%s\n", headlessStatusLine(*state, elapsed).c_str());
            std::fflush(stdout);
        }
        executor.postAfter(std::chrono::seconds(1), report);
    };
    executor.post([&] {
        state = std::make_unique<DspAppState>(std::move(env));
        if (ApplicationLaunch::endRequested()) executor.post(end);
        if (seconds > 0)
            executor.postAfter(std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9))), end);
        executor.postAfter(std::chrono::seconds(1), report);
    });
    SignalWatcher watcher(executor, end);
    executor.run();

    state.reset();
    settings.flush();
    return 0;
}

}  // namespace veltro
