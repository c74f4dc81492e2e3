/*
 * Carries a launch through its opening steps in the constructor: read the command line, take the
 * instance lock, open the handover socket, install the signal handling. Every early return sets
 * exitStatus_ first, so the caller gets either a status to end with or a launch that holds the
 * lock. The order matters: help, version and usage errors return before the lock file is touched,
 * so they work beside a running instance. The socket is opened after the lock is held, because
 * listening replaces the file already there.
 */
#include "Platform/Process/ApplicationLaunch.hpp"

#include <cstdlib>
#include <string>
#include <utility>

#include "Platform/Core/ApplicationIdentity.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Process/InstanceHandover.hpp"
#include "Platform/Process/TerminationSignals.hpp"

namespace veltro {

std::string applicationVersion() {
#ifdef VELTRO_APP_VERSION
    return VELTRO_APP_VERSION;
#else
    return "0.0.0";
#endif
}

ApplicationLaunch::ApplicationLaunch(int argc, const char* const* argv, std::FILE* out, std::FILE* err,
                                     const std::filesystem::path& lockFile) {
    const std::string program = argc > 0 && argv[0] ? std::filesystem::path(argv[0]).filename().string() : "";
    const CommandLine line = CommandLine::parse(argc, argv);
    if (line.action == CommandLine::Action::ShowHelp) {
        std::fputs(CommandLine::usage(program).c_str(), out);
        exitStatus_ = 0;
        return;
    }
    if (line.action == CommandLine::Action::ShowVersion) {
        std::fputs((std::string(kApplicationName) + " " + applicationVersion() + "\n").c_str(), out);
        exitStatus_ = 0;
        return;
    }
    // Status 2 marks a wrong command line; 1 is used below when the lock could not be had.
    if (line.action == CommandLine::Action::Error) {
        std::fputs((line.error + "\n" + CommandLine::usage(program)).c_str(), err);
        exitStatus_ = 2;
        return;
    }
    options_ = line.options;

    SingleInstance instance = SingleInstance::acquire(lockFile);
    // Two cases arrive here: error text means the lock could not be tried at all, while an empty
    // error means another process holds it.
    if (!instance.acquired()) {
        if (!instance.error().empty()) {
            std::fputs((std::string(kApplicationName) + " cannot make sure it runs only once: " + instance.error() +
                        "\n").c_str(), err);
            exitStatus_ = 1;
            return;
        }
        std::string text = std::string(kApplicationName) + " is already running";
        if (const auto pid = instance.runningProcess())
            text += " (process id " + numtext::integer(static_cast<long long>(*pid)) + ")";
        // A launch with windows hands over to the running instance, which brings its mixer window
        // forward; one without windows, or an instance that has none, only says who runs.
        if (!options_.headless) {
            const char* startupId = std::getenv("DESKTOP_STARTUP_ID");
            const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
            // This can block for askToShow's default timeout, 30 seconds, while the running
            // instance is still starting. Null environment values are replaced first, since a
            // std::string must not be built from a null pointer.
            if (instancehandover::askToShow(instancehandover::socketFor(lockFile), startupId ? startupId : "",
                                            token ? token : "") == instancehandover::Outcome::Shown) {
                std::fputs((text + ": its mixer window was brought forward.\n").c_str(), err);
                exitStatus_ = 0;
                return;
            }
        }
        std::fputs((text + ".\n").c_str(), err);
        exitStatus_ = 1;
        return;
    }
    // The move hands the lock's descriptor to the member; the local, left without one, releases
    // nothing when it goes out of scope.
    instance_ = std::move(instance);
    lockFile_ = lockFile;
    if (!options_.headless) {
        // A failure here does not end the launch: the reason stays in handoverError_ and the run
        // goes on without a listener.
        if (auto listener = HandoverListener::listen(instancehandover::socketFor(lockFile), &handoverError_))
            handover_.emplace(std::move(*listener));
    }
    terminationsignals::install();
}

bool ApplicationLaunch::endRequested() { return terminationsignals::received() != 0; }

}  // namespace veltro
