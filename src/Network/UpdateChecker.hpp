#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Network/VersionInfo.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Observable.hpp"

namespace veltro {

class Executor;
class Settings;
class ThreadWorkerPool;
class UrlOpener;

// Asks the update endpoint whether a newer release exists and publishes the answer for the views:
// an optional or a mandatory offer, the time of the last check that received a record, and whether
// a check is in flight. It shows nothing and downloads nothing itself. Main thread only; the one
// request runs on the checker's own worker thread and its result comes back on the executor.
class UpdateChecker {
public:
    // What a checker works with; all must outlive it. With an empty base URL no request is ever
    // sent; without an executor nothing can be fetched either; without an opener no download opens.
    struct Surroundings {
        Settings* settings = nullptr;  // required
        Executor* executor = nullptr;
        Clock* clock = nullptr;  // nothing: Clock::shared()
        UrlOpener* urlOpener = nullptr;
        std::string baseURL;  // the record is at baseURL + kEndpointPath
    };

    static constexpr double kCheckCooldownSeconds = 43200.0;
    static constexpr const char* kLastCheckKey = "UpdateChecker.lastCheck";
    static constexpr const char* kSkipVersionKey = "UpdateChecker.skipVersion";
    static constexpr const char* kAutoCheckKey = "UpdateChecker.autoCheckOnStartup";
    static constexpr const char* kEndpointPath = "/api/dsp-version.json";

    explicit UpdateChecker(Surroundings surroundings);
    ~UpdateChecker();  // joins a request in flight and drops its result
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // Published; every assignment notifies, an equal value included. Views may assign
    // updateAvailable (closing the notice clears it) and autoCheckOnStartup, which stores itself.
    AlwaysNotifying<bool> updateAvailable{false};
    AlwaysNotifying<std::optional<VersionInfo>> latestVersion;
    AlwaysNotifying<std::optional<double>> lastChecked;  // wall-clock seconds since the epoch
    AlwaysNotifying<bool> isChecking{false};
    AlwaysNotifying<bool> requiresMandatoryUpdate{false};
    AlwaysNotifying<bool> autoCheckOnStartup{true};

    // The running version ("0.0.0" when the build names none).
    const std::string& installedVersion() const { return installedVersion_; }
    // The project's build-time endpoint base ("" when none was configured).
    static std::string configuredBaseURL();
    // Whether this checker has an endpoint to ask; without one no check ever runs.
    bool hasEndpoint() const { return !surroundings_.baseURL.empty(); }
    // The given clock, else the process's shared clock as it is now (not as it was when made).
    Clock& clock() const { return surroundings_.clock ? *surroundings_.clock : Clock::shared(); }

    // The automatic check at launch: runs a check unless switched off or the last one is recent.
    void checkForUpdatesIfNeeded();
    // One check; returns at once, the outcome arrives in the published fields. `silent` changes nothing.
    void checkForUpdates(bool silent = false);
    void skipVersion();
    // Opens the offered download address when it is an https one.
    void downloadUpdate();

    // −1 when a is the lower version, 0 when the same, +1 when higher.
    static int compareVersions(std::string_view a, std::string_view b);

    // "2027-01-15T08:00:00.000Z" and back; nothing for any other text.
    static std::string isoTimeText(double wallSeconds);
    static std::optional<double> parseIsoTime(std::string_view text);

private:
    struct Outcome;
    void finish(const Outcome& outcome);

    Surroundings surroundings_;
    std::string installedVersion_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    std::unique_ptr<ThreadWorkerPool> worker_;  // made for the first request
};

}  // namespace veltro
