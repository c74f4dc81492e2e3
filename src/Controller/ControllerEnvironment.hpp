#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/LoginItem.hpp"
#include "Platform/Files/Paths.hpp"
#include "Profiles/Profile.hpp"
#include "Profiles/ProfileManager.hpp"

namespace veltro {

class AudioHardware;
class AudioInput;
class Clock;
class ControlServerHandle;
class DiagnosticsSessionPort;
class DspAppState;
class EQPresetLibrary;
class Executor;
class MediaKeys;
class NotificationCenter;
class Settings;
class TimerSource;
class WorkerPool;

// What the controller needs of the platform, handed to its constructor. The
// pointers marked required must be set and outlive the controller.
struct ControllerEnvironment {
    Executor* executor = nullptr;        // required: the main executor
    Clock* clock = nullptr;              // required
    Settings* settings = nullptr;        // required: the standard settings
    Settings* profileSettings = nullptr; // required: the profile store's settings (the same store in the program)
    AudioHardware* hardware = nullptr;   // required
    // Nothing: MediaKeys::createDefault() on the executor (the desktop's volume keys).
    MediaKeys* mediaKeys = nullptr;
    // Nothing: the XDG autostart entry in autostartDirectory.
    LoginItem* loginItem = nullptr;
    // Nothing: EQPresetLibrary::shared().
    const EQPresetLibrary* presets = nullptr;
    // Where the now-playing receiver listens; nothing: no receiver.
    NotificationCenter* notificationCenter = nullptr;
    // The microphones; nothing: no input-device list to follow and no diagnostics session.
    AudioInput* audioInput = nullptr;
    // Where the diagnostics session's own tasks run their heavy work; nothing: a pool of the controller's.
    WorkerPool* workerPool = nullptr;

    static constexpr std::uint16_t kDefaultAPIPort = 19877;
    // The control server's port; 0 asks for any free one.
    std::uint16_t apiPort = kDefaultAPIPort;
    // Called on the control server's thread with the bound port each time its listener is ready.
    std::function<void(std::uint16_t port)> onAPIReady;
    // Called on the control server's thread after each failed attempt to listen: why, and the wait
    // before the next attempt. The server retries for as long as it runs.
    std::function<void(const std::string& reason, std::chrono::milliseconds retryIn)> onAPIListenFailed;
    // Multiplies every wait of the listener's retry schedule (0 < scale <= 1).
    double apiRetryTimeScale = 1.0;
    // The control server's delayed calls (its listener's retries among them); nothing: steady timers.
    std::shared_ptr<TimerSource> apiTimers;

    // The audio backend the hardware comes from, "pipewire" or "simulated", as the API names it.
    std::string audioBackend = "simulated";
    // The devices are simulated because no PipeWire session answered: the windows say so.
    bool noAudioSession = false;

    // Replace what start-up creates (tests record the order of creation with them).
    // Nothing: the HTTP control server on apiPort, bound through ControlServerAdapter.
    std::function<std::unique_ptr<ControlServerHandle>(DspAppState&)> makeControlServer;
    // Nothing: a MeasurementSession on audioInput with the controller as its measurement delegate.
    std::function<std::unique_ptr<DiagnosticsSessionPort>(DspAppState&)> makeDiagnosticsSession;

    // Nothing: the profile store's default folder.
    std::optional<std::filesystem::path> profilesDirectory;
    // Where the working set (the buses as they are now) is kept between runs;
    // nothing: it is not kept.
    std::optional<std::filesystem::path> workingSetFile;
    // Where applied correction filters keep their taps; nothing: CorrectionFilterFiles::defaultFolder().
    std::optional<std::filesystem::path> correctionFiltersDirectory;
    // Replaces the profile store's atomic file write when set.
    ProfileManager::FileWriter profileWriter;
    std::filesystem::path autostartDirectory = XdgAutostartLoginItem::defaultFolder();
    std::filesystem::path executablePath = paths::executablePath();

    std::map<std::string, std::string> environment;  // the process environment
    std::vector<std::string> arguments;              // the command-line arguments, program name excluded
    std::string hostName = currentMachineName();
};

}  // namespace veltro
