#pragma once

namespace veltro {

class Clock;
class DialogService;
class Executor;
class Settings;
class ShellActions;
class UrlOpener;

// Where every widget finds the main executor, the standard settings and the seams to the desktop,
// without going through the controller. The application installs it once; the test harness installs
// a fresh one for each test. Views that hold the controller use the same instances.
struct ViewServices {
    Executor* executor = nullptr;
    Settings* settings = nullptr;
    DialogService* dialogs = nullptr;
    UrlOpener* urlOpener = nullptr;
    ShellActions* shell = nullptr;

    // The installed services; throws std::logic_error when none are.
    static const ViewServices& current();
    static bool installed();
    // Replaces the installed services (nothing installed after `uninstall()`).
    static void install(const ViewServices& services);
    static void uninstall();

    // The executor's clock: wall time for dates, monotonic time for durations.
    Clock& clock() const;
};

// The installed services' monotonic clock, in seconds.
double viewUptimeSeconds();

// Installs services for its lifetime and restores the ones before.
class ScopedViewServices {
public:
    explicit ScopedViewServices(const ViewServices& services);
    ~ScopedViewServices();
    ScopedViewServices(const ScopedViewServices&) = delete;
    ScopedViewServices& operator=(const ScopedViewServices&) = delete;

private:
    ViewServices previous_;
    bool hadPrevious_;
};

}  // namespace veltro
