#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Network/VersionInfo.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Connection.hpp"
#include "Platform/Async/ReadOnlyObservable.hpp"

namespace veltro {

class Executor;
class Settings;
class ThreadWorkerPool;
class UrlOpener;

// A field the update checker publishes: everyone reads it and hears every write, an equal value
// included; only the checker writes it (tests through UpdateCheckerTestAccess).
template <typename T>
class UpdateCheckerField final : public ReadOnlyObservable<T> {
public:
    UpdateCheckerField() = default;
    explicit UpdateCheckerField(T initial) : ReadOnlyObservable<T>(std::move(initial)) {}

private:
    friend class UpdateChecker;
    friend struct UpdateCheckerTestAccess;
    void set(T value) { this->setAlways(std::move(value)); }
};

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

    // Published; every write notifies, an equal value included. Views change them only through
    // dismissUpdateNotice() and setAutoCheckOnStartup().
    UpdateCheckerField<bool> updateAvailable{false};
    UpdateCheckerField<std::optional<VersionInfo>> latestVersion;
    UpdateCheckerField<std::optional<double>> lastChecked;  // wall-clock seconds since the epoch
    UpdateCheckerField<bool> isChecking{false};
    UpdateCheckerField<bool> requiresMandatoryUpdate{false};
    UpdateCheckerField<bool> autoCheckOnStartup{true};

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
    // The notice of the offer was closed: the offer is no longer shown.
    void dismissUpdateNotice();
    // Stored, and read by the next launch's automatic check.
    void setAutoCheckOnStartup(bool on);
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
    Connection storingAutoCheck_;
};

}  // namespace veltro
