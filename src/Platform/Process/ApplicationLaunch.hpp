#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Process/CommandLine.hpp"
#include "Platform/Process/InstanceHandover.hpp"
#include "Platform/Process/SingleInstance.hpp"

namespace veltro {

// The version this build was made as ("0.0.0" when the build named none).
std::string applicationVersion();

// What every run of the program does before it touches audio or settings:
// reads the command line strictly, makes sure it is this user's only running
// instance (held until destruction; a later launch with windows hands over to it and ends
// with status 0 once it showed its window), and lets every ending signal end it the
// way it ends when asked. Whatever runs the program (the headless run, the
// application) starts with one of these and ends at once when exitStatus() is set.
class ApplicationLaunch {
public:
    ApplicationLaunch(int argc, const char* const* argv, std::FILE* out = stdout, std::FILE* err = stderr,
                      const std::filesystem::path& lockFile = SingleInstance::defaultLockFile());

    // Set when the program must end now with this status; what to say was said.
    std::optional<int> exitStatus() const { return exitStatus_; }
    const LaunchOptions& options() const { return options_; }
    // The instance lock this run holds (empty when it ended at once); later launches find the
    // running instance's handover socket beside it.
    const std::filesystem::path& lockFile() const { return lockFile_; }
    // True once an ending signal arrived.
    static bool endRequested();

    // A launch with windows listens for later launches from the moment it holds the lock, so one
    // that comes while this one still starts waits for it rather than giving up. Null for a
    // headless launch, or when the socket could not be made (handoverError() says why).
    HandoverListener* handover() { return handover_ ? &*handover_ : nullptr; }
    const std::string& handoverError() const { return handoverError_; }
    // Runs without windows after all: launches waiting now, and later ones, only hear who runs.
    void stopHandover() { handover_.reset(); }

private:
    std::optional<int> exitStatus_;
    LaunchOptions options_;
    std::optional<SingleInstance> instance_;
    std::filesystem::path lockFile_;
    std::optional<HandoverListener> handover_;
    std::string handoverError_;
};

}  // namespace veltro
