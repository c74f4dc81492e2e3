/*
 * Collects what the controller needs to run and wires it into one ControllerEnvironment.
 * prepareProgram() creates the settings first, then the audio backend that uses them, then the
 * notification centre, and finally fills the environment with raw pointers to these parts, which
 * ProgramSetup owns. Audio hardware is the one part it cannot do without; a missing bus or device
 * description is reported and the start goes on. The API callbacks post their work to the
 * executor, so the two flags in ProgramSetup are touched on its thread alone.
 */
#include "App/ProgramSetup.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "App/HeadlessRun.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Core/TerminalLine.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Profiles/WorkingSetFile.hpp"

extern char** environ;

namespace veltro {

namespace {

constexpr const char* kAPIPortVariable = "VELTRO_API_PORT";
constexpr const char* kAPIRetryScaleVariable = "VELTRO_API_RETRY_SCALE";

// The factor for the listener's retry waits: a number above 0 and at most 1; anything else is
// said and the waits stay as they are.
double apiRetryTimeScale() {
    // Unset and empty both mean the normal waits, without a message.
    const char* text = std::getenv(kAPIRetryScaleVariable);
    if (!text || !*text) return 1.0;
    const auto scale = numtext::parseDouble(text);
    // A NaN fails both comparisons and so falls through to the message.
    if (scale && *scale > 0.0 && *scale <= 1.0) return *scale;
    writeTerminalLine(stderr, std::string(kAPIRetryScaleVariable) + " must be a number above 0 and at most 1, not '" +
                                  text + "'; the retry waits stay as they are");
    return 1.0;
}

// A wait in seconds as the user reads it: whole seconds as they are, a shortened one to the millisecond.
std::string waitText(std::chrono::milliseconds wait) {
    if (wait.count() % 1000 == 0) return numtext::integer(static_cast<long long>(wait.count() / 1000));
    // 1500 ms becomes "1.500" and then "1.5". The trimming stops before the decimal point, because
    // whole seconds have returned above and some fraction digit is not zero.
    std::string text = numtext::fixed(static_cast<double>(wait.count()) / 1000.0, 3);
    while (text.back() == '0') text.pop_back();
    return text;
}

std::string readMachineDescription(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened gives the same empty text as an empty file; the caller treats
    // both as no description.
    if (!in) return {};
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        // Split at the first equals sign, so a value may contain more of them: "A=b=c" gives A and
        // "b=c". With a repeated name the first entry stays, as emplace() does not overwrite.
        out.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return out;
}

}  // namespace

void prepareOwnFolders() {
    std::string error;
    // A failure is reported but does not stop the start, and the clean-up below still runs.
    if (!makeOwnFolderPrivate(paths::appConfigDir(), &error)) writeTerminalLine(stderr, error);
    removeStaleAtomicWriteFiles(paths::appConfigDir());
    // A relative path is skipped, as it would point the clean-up at a folder under the current
    // directory.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        removeStaleAtomicWriteFiles(runtime);
}

std::optional<std::uint16_t> apiPortOfProcess() {
    const char* portText = std::getenv(kAPIPortVariable);
    const auto port = apiPortFromEnvironment(portText);
    // An unset variable is a null pointer, which must not reach std::string; the message shows it
    // as empty text.
    if (!port)
        writeTerminalLine(stderr, std::string(kAPIPortVariable) +
                                      " must be a port number from 0 to 65535 (0: any free port), not '" +
                                      (portText ? portText : "") + "'");
    return port;
}

std::unique_ptr<ProgramSetup> prepareProgram(Executor& executor, std::uint16_t apiPort, int argc, char** argv) {
    auto setup = std::make_unique<ProgramSetup>();
    // The backend receives this pointer. Settings are the first member of ProgramSetup and so are
    // destroyed after the backend.
    setup->settings = std::make_unique<JsonFileSettings>(JsonFileSettings::defaultFile(), &executor);
    const auto machineFile = paths::resourceDir() / "simulated-devices.json";
    const std::string machine = readMachineDescription(machineFile);
    if (machine.empty()) writeTerminalLine(stderr, "no simulated devices: " + machineFile.string() + " cannot be read");
    setup->backend = makeAudioBackend(executor, setup->settings.get(), machine);
    writeTerminalLine(stderr, setup->backend.choice.reason);
    // The reason was written just above, so the caller gets null without a further message.
    if (!setup->backend.hardware) return nullptr;

    setup->notifications = std::make_unique<DBusNotificationCenter>();
    if (!setup->notifications->isConnected()) {
        writeTerminalLine(stderr, "no session bus: now-playing notifications are not received");
        // Leaves the pointer null, and with it the environment's notificationCenter below.
        setup->notifications.reset();
    }

    // The callbacks keep this address. It stays valid when the unique_ptr is moved, but the setup
    // must outlive every task they post.
    ProgramSetup* self = setup.get();
    ControllerEnvironment& env = setup->environment;
    env.executor = &executor;
    env.clock = &Clock::shared();
    env.settings = setup->settings.get();
    env.profileSettings = setup->settings.get();
    env.hardware = setup->backend.hardware.get();
    env.audioInput = setup->backend.input.get();
    env.notificationCenter = setup->notifications.get();
    env.workingSetFile = paths::appConfigDir() / WorkingSetFile::kFileName;
    env.apiPort = apiPort;
    env.apiRetryTimeScale = apiRetryTimeScale();
    const bool simulated = setup->backend.choice.kind == AudioBackendKind::Simulated;
    env.audioBackend = simulated ? "simulated" : "pipewire";
    // A simulated backend that was explicitly forced does not count as a missing audio session.
    env.noAudioSession = simulated && !setup->backend.choice.forced;
    env.onAPIReady = [&executor, self](std::uint16_t bound) {
        executor.post([self, bound] {
            // The listener may report ready more than once; the address line is printed for the
            // first report only.
            if (self->addressShown) return;
            writeTerminalLine(stdout, controlAPIAddressLine(bound));
            self->addressShown = true;
        });
    };
    // While the port is retried the user hears it at once, on standard error.
    env.onAPIListenFailed = [&executor, self, apiPort](const std::string& reason, std::chrono::milliseconds retryIn) {
        // The reason is copied into the task, because the reference may be gone by the time it
        // runs.
        executor.post([self, apiPort, reason, retryIn] {
            const std::string line = "Control API: port " + numtext::integer(apiPort) + " cannot be used (" + reason +
                                     "); trying again in " + waitText(retryIn) + " s";
            writeTerminalLine(stderr, line);
            self->listenerRetrying = true;
        });
    };
    env.environment = processEnvironment();
    // Starts at 1 to leave out the program's own name.
    for (int i = 1; i < argc; ++i) env.arguments.emplace_back(argv[i]);
    return setup;
}

}  // namespace veltro
