/*
 * Runs the update check from start to published result: it decides whether a check is due, fetches
 * the record on a worker thread, and turns the answer into the observable fields.
 * `checkForUpdates` submits the request, the worker posts the outcome to the executor, and
 * `finish` compares versions there and writes the fields. A shared cancel flag links the object to
 * work still under way, so a result that arrives after destruction is dropped. The last check, the
 * skipped version and the auto-check switch are kept in the settings and shape later runs. The
 * rest parses versions, addresses and timestamps for these steps.
 */
#include "Network/UpdateChecker.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <utility>
#include <vector>

#include "Network/UpdateFetch.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Desktop/UrlOpener.hpp"
#include "Platform/Files/Settings.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

const Logger& logger() {
    static const Logger log("UpdateChecker");
    return log;
}

// An empty macro counts like a missing one, so the result is never empty. The fallback compares
// lower than a version with any positive number in it.
std::string buildVersion() {
#ifdef VELTRO_APP_VERSION
    const std::string version = VELTRO_APP_VERSION;
    if (!version.empty()) return version;
#endif
    return "0.0.0";
}

// The skip line is said once per process, however often an unconfigured check is asked for.
std::atomic<bool> endpointSkipLogged{false};

// Splits at the dots and keeps the pieces that are whole numbers. Other pieces are dropped, not
// counted as zero: "1..4" gives 1 and 4, and empty text gives an empty list.
std::vector<std::int64_t> versionNumbers(std::string_view text) {
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('.', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        // An optional sign, then one or more digits and nothing else, within 64 bits.
        std::string_view digits = piece;
        if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
        // `from_chars` reads a minus sign but rejects a plus, so the plus is cut off first.
        const std::string_view parsed = piece.front() == '+' ? digits : piece;
        std::int64_t value = 0;
        const auto [end2, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
        // A number too large for 64 bits fails here and is dropped like any other unreadable
        // piece.
        if (error != std::errc() || end2 != parsed.data() + parsed.size()) continue;
        numbers.push_back(value);
    }
    return numbers;
}

// Accepts the scheme in either case, requires something after it, and refuses spaces and control
// characters anywhere. The length test comes first because the loop indexes the whole scheme.
bool isHttpsAddress(const std::string& url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    for (const char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    return true;
}

// Reads exactly `count` digits starting at `at`, with no sign or blank allowed. "2027" builds up
// as 2, 20, 202, 2027. On failure `out` may hold a partial value, so callers must test the result
// first.
bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

// Defined here so that the header can name it without knowing `FetchOutcome`.
struct UpdateChecker::Outcome {
    FetchOutcome fetch;
};

UpdateChecker::UpdateChecker(Surroundings surroundings)
    : surroundings_(std::move(surroundings)),
      installedVersion_(buildVersion()),
      cancelled_(std::make_shared<std::atomic<bool>>(false)) {
    // `kEndpointPath` starts with a slash, so trailing ones are trimmed to avoid a double slash in
    // the joined address. A base made only of slashes becomes empty, which means no endpoint.
    std::string& base = surroundings_.baseURL;
    while (!base.empty() && base.back() == '/') base.pop_back();
    Settings& settings = *surroundings_.settings;
    // Restored quietly: the initial values are replaced before anyone observes them.
    if (const auto text = settings.getString(kLastCheckKey)) {
        // Unreadable text leaves `lastChecked` empty, and the next automatic check then counts as
        // due.
        if (const auto time = parseIsoTime(*text)) lastChecked.set(*time);
    }
    if (const auto stored = settings.getBool(kAutoCheckKey)) autoCheckOnStartup.set(*stored);
    // Connected after the restore above, so loading the stored switch does not write it straight
    // back.
    storingAutoCheck_ = autoCheckOnStartup.changed.connect([this](const bool& on) { surroundings_.settings->setBool(kAutoCheckKey, on); });
}

UpdateChecker::~UpdateChecker() {
    // Set before the worker is joined; in the other order the join could wait until the request
    // finished or timed out. The release store pairs with the acquire loads in the worker and in
    // the posted function.
    cancelled_->store(true, std::memory_order_release);
    worker_.reset();  // the request in flight ends soon after it sees the flag
}

std::string UpdateChecker::configuredBaseURL() {
#ifdef VELTRO_UPDATE_BASE_URL
    return VELTRO_UPDATE_BASE_URL;
#else
    return {};
#endif
}

// Two gates stand before the check: the user's switch, then the cooldown. With a limit of 43200
// seconds, a check 5 hours ago (18000) is skipped and one 13 hours ago (46800) runs again. No
// recorded check means one is due.
void UpdateChecker::checkForUpdatesIfNeeded() {
    if (!autoCheckOnStartup.get()) {
        logger().debug("Auto-check disabled by user preference");
        return;
    }
    if (const auto& last = lastChecked.get()) {
        const double elapsed = clock().wallSeconds() - *last;
        // A last check in the future (a clock once set ahead) counts as due, not as recent.
        if (elapsed >= 0.0 && elapsed < kCheckCooldownSeconds) {
            logger().debug("Skipping -- last checked " + numtext::fixed(elapsed / 3600.0, 1) + "h ago");
            return;
        }
    }
    logger().info("Starting automatic update check");
    checkForUpdates(true);
}

void UpdateChecker::checkForUpdates(bool /*silent*/) {
    // One check at a time: a call during a running check is ignored, not queued.
    if (isChecking.get()) return;
    if (surroundings_.baseURL.empty() || !surroundings_.executor) {
        if (!endpointSkipLogged.exchange(true)) logger().info("Update check skipped: no update endpoint configured");
        return;
    }
    isChecking.set(true);
    const std::string url = surroundings_.baseURL + kEndpointPath;
    logger().info("Fetching " + url);
    // Loads libcurl on the calling thread before the worker uses it. A failure is not handled
    // here; the fetch meets it again and reports it as its error.
    prepareUpdateTransport();
    if (!worker_) worker_ = std::make_unique<ThreadWorkerPool>(1);
    Executor* executor = surroundings_.executor;
    // A weak reference, so queued work does not keep the flag alive: an expired token means the
    // checker is gone, just as a set flag does.
    std::weak_ptr<std::atomic<bool>> token = cancelled_;
    // The worker uses only the captured copies and never touches `this`, which is merely passed on
    // to the posted function.
    worker_->submit([this, url, executor, token] {
        // Holding the locked pointer keeps the flag valid for the whole fetch, which reads it by
        // reference.
        const auto flag = token.lock();
        if (!flag || flag->load(std::memory_order_acquire)) return;
        auto outcome = std::make_shared<Outcome>(Outcome{fetchUpdateRecord(url, *flag)});
        executor->post([this, token, outcome] {
            // Tested again because the checker may have been destroyed while the result waited in
            // the queue. Destruction and this function share the main thread, so nothing can come
            // between the test and `finish`.
            const auto alive = token.lock();
            if (!alive || alive->load(std::memory_order_acquire)) return;
            finish(*outcome);
        });
    });
}

// Sorts the outcome in order: transport error, then a status other than 200, then a body that does
// not decode. Each of these is only logged and leaves the offer and `lastChecked` alone, so a
// failed check does not start the cooldown.
void UpdateChecker::finish(const Outcome& outcome) {
    const FetchOutcome& fetch = outcome.fetch;
    if (!fetch.error.empty()) {
        logger().error("Failed: " + fetch.error);
    } else if (fetch.status != 200) {
        logger().error("Server returned HTTP " + numtext::integer(fetch.status));
    } else if (auto decoded = VersionInfo::fromJSONText(fetch.body); !decoded) {
        logger().error("Failed: " + decoded.error());
    } else {
        const VersionInfo& record = *decoded;
        logger().info("Remote: " + record.version + ", local: " + installedVersion_);
        // Rounded to milliseconds, the precision of the stored text, so the published time matches
        // what the next launch reads back.
        const double now = std::round(clock().wallSeconds() * 1000.0) / 1000.0;
        lastChecked.set(now);
        surroundings_.settings->setString(kLastCheckKey, isoTimeText(now));
        // The minimum is tested before the skipped version, so a skip cannot hide a mandatory
        // update. Installed 1.4.0 with a minimum of 1.5.0 compares as -1 and lands here.
        if (record.minimumVersion && compareVersions(installedVersion_, *record.minimumVersion) < 0) {
            latestVersion.set(record);
            updateAvailable.set(true);
            requiresMandatoryUpdate.set(true);
            logger().error("Mandatory update required (minimum: " + *record.minimumVersion + ")");
        } else {
            requiresMandatoryUpdate.set(false);
            if (compareVersions(installedVersion_, record.version) >= 0) {
                latestVersion.set(std::nullopt);
                updateAvailable.set(false);
                // The skip is matched as exact text, not by `compareVersions`: a stored "1.5" does
                // not cover "1.5.0".
                logger().info("App is up to date");
            } else if (surroundings_.settings->getString(kSkipVersionKey) == record.version) {
                logger().debug("Version " + record.version + " skipped by user");
            } else {
                latestVersion.set(record);
                updateAvailable.set(true);
                logger().info("Update available: " + record.version);
            }
        }
    }
    // Reached on failures too; if it stayed true, the guard in `checkForUpdates` would refuse
    // every later check. Written last, after the result fields.
    isChecking.set(false);
}

// `latestVersion` stays, so `downloadUpdate` still works, and a later check can raise the notice
// again.
void UpdateChecker::dismissUpdateNotice() { updateAvailable.set(false); }

void UpdateChecker::setAutoCheckOnStartup(bool on) { autoCheckOnStartup.set(on); }

// Remembers the offered version so that `finish` does not offer it again, then withdraws the
// offer. A mandatory update cannot be skipped.
void UpdateChecker::skipVersion() {
    if (requiresMandatoryUpdate.get()) return;
    if (const auto& record = latestVersion.get()) {
        surroundings_.settings->setString(kSkipVersionKey, record->version);
        logger().info("User skipped version " + record->version);
    }
    updateAvailable.set(false);
    latestVersion.set(std::nullopt);
}

void UpdateChecker::downloadUpdate() {
    const auto& record = latestVersion.get();
    if (!record) return;
    // The address comes from the network: only a web address may reach the desktop's opener.
    if (!isHttpsAddress(record->downloadURL)) {
        logger().error("Download address ignored: not an https address: " + record->downloadURL);
        return;
    }
    if (!surroundings_.urlOpener) {
        logger().notice("Download address not opened (no desktop here): " + record->downloadURL);
        return;
    }
    (void)surroundings_.urlOpener->open(record->downloadURL);
}

// Compares number by number, with missing ones counted as 0: "1.2" equals "1.2.0", and "1.10" is
// above "1.9" because 10 > 9.
int UpdateChecker::compareVersions(std::string_view a, std::string_view b) {
    const auto left = versionNumbers(a);
    const auto right = versionNumbers(b);
    const std::size_t n = std::max(left.size(), right.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t x = i < left.size() ? left[i] : 0;
        const std::int64_t y = i < right.size() ? right[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::string UpdateChecker::isoTimeText(double wallSeconds) {
    const auto millis = static_cast<std::int64_t>(std::llround(wallSeconds * 1000.0));
    std::int64_t seconds = millis / 1000;
    std::int64_t fraction = millis % 1000;
    // Division truncates toward zero, so times before 1970 need a borrow: -0.25 s gives 0 and
    // -250, which become -1 and 750, or 23:59:59.750 on the last day of 1969.
    if (fraction < 0) {
        fraction += 1000;
        --seconds;
    }
    const auto time = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&time, &tm);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    std::string out(text, length);
    const std::string ms = numtext::integer(fraction);
    // Pads the milliseconds to three digits, 7 becoming "007", since `parseIsoTime` insists on the
    // fixed width.
    out += "." + std::string(3 - ms.size(), '0') + ms + "Z";
    return out;
}

std::optional<double> UpdateChecker::parseIsoTime(std::string_view text) {
    // Exactly "YYYY-MM-DDTHH:MM:SS.mmmZ", as written above.
    if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != '.' || text[23] != 'Z')
        return std::nullopt;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    if (!readDigits(text, 0, 4, year) || !readDigits(text, 5, 2, month) || !readDigits(text, 8, 2, day) ||
        !readDigits(text, 11, 2, hour) || !readDigits(text, 14, 2, minute) || !readDigits(text, 17, 2, second) ||
        !readDigits(text, 20, 3, millis))
        return std::nullopt;
    // A coarse range check; days are tested against the month's real length only after the
    // conversion.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // `timegm` reads the fields as UTC and normalises them in place: 31 February turns into a day
    // in early March, so the changed day gives it away.
    const std::time_t seconds = timegm(&tm);
    if (tm.tm_mday != day) return std::nullopt;  // 31 February and the like
    return static_cast<double>(seconds) + millis / 1000.0;
}

}  // namespace veltro
