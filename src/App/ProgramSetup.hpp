#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Controller/ControllerEnvironment.hpp"
#include "Platform/Audio/AudioBackend.hpp"
#include "Platform/Desktop/DBusNotificationCenter.hpp"
#include "Platform/Files/Settings.hpp"

namespace veltro {

class Executor;

// What the controller is built on, the same whichever executor runs it (the
// headless loop or the application's): the settings file on that executor, the
// audio backend, the notification centre, and the environment with the process's
// variables and arguments. The API's address line goes to standard output once,
// first, from the executor's thread.
struct ProgramSetup {
    std::unique_ptr<JsonFileSettings> settings;
    AudioBackend backend;
    std::unique_ptr<DBusNotificationCenter> notifications;
    ControllerEnvironment environment;
    bool addressShown = false;      // main thread
    bool listenerRetrying = false;  // main thread
};

// Nothing when the program cannot run (what was wrong is said on standard error).
std::unique_ptr<ProgramSetup> prepareProgram(Executor& executor, std::uint16_t apiPort, int argc, char** argv);

// Run once this is the only instance, before anything is written: the settings
// folder is private and the leftovers of unfinished writes go.
void prepareOwnFolders();

// The API port from VELTRO_API_PORT; nothing (and the message said) for a text that is no port.
std::optional<std::uint16_t> apiPortOfProcess();

}  // namespace veltro
