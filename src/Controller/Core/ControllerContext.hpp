#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Audio/Router/AudioRouter.hpp"
#include "Controller/ControlServerHandle.hpp"
#include "Controller/ControllerEnvironment.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Core/StorageFailures.hpp"
#include "Network/DiagnosticsSessionPort.hpp"
#include "Network/Documents/DiagnosticsReadings.hpp"
#include "Controller/Core/OwnedObservable.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Files/Settings.hpp"
#include "Platform/Realtime/GivenBackArrayZeroing.hpp"

namespace veltro {

// What the controller's collaborators share: the environment with its defaults
// filled in, the router and its device manager, the log, the life token, the
// bound control server and diagnostics session, and the status several of them
// report to (ControllerStatus). The controller owns the one context. Main thread only.
struct ControllerContext : ControllerStatus, DiagnosticsReadings {
    // An offline context keeps its settings in memory and its profiles in a
    // private temporary folder. Throws std::invalid_argument when a required
    // pointer of the environment is missing.
    ControllerContext(ControllerEnvironment environment, bool offline);
    ControllerContext(const ControllerContext&) = delete;
    ControllerContext& operator=(const ControllerContext&) = delete;

    Settings& settings() const { return *env.settings; }
    // Wraps work for the executor or another object: it does nothing once the
    // controller is gone.
    template <typename Fn>
    std::function<void()> whileAlive(Fn fn) const {
        return [token = std::weak_ptr<const int>(alive), fn = std::move(fn)]() mutable {
            if (token.lock()) fn();
        };
    }

    ControllerEnvironment env;
    const bool offline;
    // The offline controller's settings in both roles.
    std::unique_ptr<InMemorySettings> offlineSettings;
    std::shared_ptr<const int> alive = std::make_shared<const int>(0);
    Logger logger{"AppState"};
    std::unique_ptr<AudioRouter> router;
    OutputDeviceManager* deviceManager = nullptr;  // the router's own
    // Nothing until start-up binds them.
    std::unique_ptr<DiagnosticsSessionPort> diagnosticSession;
    DiagnosticsSessionPort* diagnosticsSession() const override { return diagnosticSession.get(); }
    std::unique_ptr<ControlServerHandle> apiServer;
    // A stop's large arrays zeroed on the worker pool, not in the next start on the main thread.
    std::unique_ptr<GivenBackArrayZeroing> arrayZeroing;

    // The buses the router's last start or retry could not start, each with why.
    OwnedObservable<std::vector<AudioRouter::BusStartError>, ControllerContext, Notify::always> busErrors;
    // Takes busErrors from the router after it started, retried or reconnected buses.
    void takeBusStartErrors() { busErrors.set(router->busStartErrors()); }
    // Why stored settings could not be taken, read when the context was made: before any part
    // reads a setting or writes one back (the processing record is rewritten as it is read).
    std::vector<std::string> settingProblemsAtOpen;
    // The failed writes of the working set and the settings, kept in errorMessage until stored.
    StorageFailures storageFailures{*this};
};

// "true" or "false", for log lines.
inline const char* boolText(bool value) { return value ? "true" : "false"; }

inline std::chrono::nanoseconds secondsToNanos(double seconds) {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

}  // namespace veltro
