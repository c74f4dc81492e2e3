/*
 * Keeps typed settings in memory under a lock and mirrors them to a JSON file. Construction loads
 * the file; entries that fit no setting type are kept as text and written back until a setting
 * replaces them. A change is counted under the lock, then, with the lock released, written at once
 * or, with an executor, by one delayed task that gathers the changes made meanwhile. flush
 * compares the count of changes with the count last dealt with, so it skips needless writes. Locks
 * are taken in the order owner, write, values; the other way round could deadlock.
 */
#include "Platform/Files/Settings.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cmath>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <type_traits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Platform/Async/Executor.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Core/StopRequest.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Files/StoredFile.hpp"
#include "Platform/Text/Base64.hpp"
#include "Platform/Text/JsonText.hpp"

namespace veltro {

namespace {

// Why a text is no JSON: where the parser stopped.
std::string notJsonReason(const storedfile::JsonReading& reading) {
    if (reading.failureByte == 0) return "it is not JSON: " + reading.failure;
    return "it is not JSON: syntax error at byte " + std::to_string(reading.failureByte);
}

}  // namespace

std::optional<bool> Settings::getBool(std::string_view key) const {
    auto v = value(key);
    if (v && std::holds_alternative<bool>(*v)) return std::get<bool>(*v);
    return std::nullopt;
}

std::optional<std::int64_t> Settings::getInt(std::string_view key) const {
    auto v = value(key);
    if (!v) return std::nullopt;
    if (std::holds_alternative<std::int64_t>(*v)) return std::get<std::int64_t>(*v);
    if (std::holds_alternative<double>(*v)) {
        const double d = std::get<double>(*v);
        // Only whole numbers pass: 3.0 gives 3, 3.5 gives nullopt. The bound stays below 2^63,
        // about 9.22e18, from where the cast would be undefined.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e18) return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<double> Settings::getDouble(std::string_view key) const {
    auto v = value(key);
    if (!v) return std::nullopt;
    if (std::holds_alternative<double>(*v)) return std::get<double>(*v);
    if (std::holds_alternative<std::int64_t>(*v)) return static_cast<double>(std::get<std::int64_t>(*v));
    return std::nullopt;
}

std::optional<std::string> Settings::getString(std::string_view key) const {
    auto v = value(key);
    if (v && std::holds_alternative<std::string>(*v)) return std::get<std::string>(*v);
    return std::nullopt;
}

std::optional<SettingBytes> Settings::getBytes(std::string_view key) const {
    auto v = value(key);
    if (v && std::holds_alternative<SettingBytes>(*v)) return std::get<SettingBytes>(*v);
    return std::nullopt;
}

// Missing settings, text and bytes read as 0.0, so a caller that must tell absence from zero uses
// getDouble. The text "12" is not parsed.
double Settings::doubleReading(std::string_view key) const {
    auto v = value(key);
    if (!v) return 0.0;
    if (const auto* d = std::get_if<double>(&*v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
    if (const auto* b = std::get_if<bool>(&*v)) return *b ? 1.0 : 0.0;
    return 0.0;
}

std::int64_t Settings::integerReading(std::string_view key) const {
    auto v = value(key);
    if (!v) return 0;
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return *i;
    if (const auto* b = std::get_if<bool>(&*v)) return *b ? 1 : 0;
    if (const auto* d = std::get_if<double>(&*v)) {
        // NaN and values outside the range are dealt with before the cast, which is undefined for
        // them. The rest is cut toward zero, so -2.7 gives -2.
        if (std::isnan(*d)) return 0;
        // 2^63 is the first double above the range.
        if (*d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
        if (*d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(*d);
    }
    return 0;
}

bool Settings::boolReading(std::string_view key) const {
    auto v = value(key);
    if (!v) return false;
    if (const auto* b = std::get_if<bool>(&*v)) return *b;
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return *i != 0;
    // NaN compares unequal to 0.0, so without the second test it would read as true.
    if (const auto* d = std::get_if<double>(&*v)) return *d != 0.0 && !std::isnan(*d);
    return false;
}

std::optional<SettingValue> InMemorySettings::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void InMemorySettings::set(std::string_view key, SettingValue value) {
    {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        // Setting an equal value causes no write and no signal. The type counts too: integer 1
        // replaced by double 1.0 is a change, since variants holding different alternatives are
        // unequal.
        if (it != values_.end() && it->second == value) return;
        values_.insert_or_assign(std::string(key), std::move(value));
        changedValues(values_);
    }
    // The lock is released by now because afterChange may lead to flush, which locks the values
    // again, and observers may read settings. Without an executor the write has been tried before
    // observers are told.
    afterChange();
    changed.emit(std::string(key));
}

void InMemorySettings::remove(std::string_view key) {
    {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        if (it == values_.end()) return;
        values_.erase(it);
        changedValues(values_);
    }
    afterChange();
    changed.emit(std::string(key));
}

namespace {

constexpr const char* kBytesMember = "base64";

nlohmann::json toJson(const SettingValue& v) {
    return std::visit(
        [](const auto& x) -> nlohmann::json {
            // JSON has no byte type, so bytes are wrapped in an object: 1, 2, 3 become {"base64":
            // "AQID"}. fromJson accepts exactly this shape back.
            if constexpr (std::is_same_v<std::decay_t<decltype(x)>, SettingBytes>) {
                return nlohmann::json::object({{kBytesMember, base64::encode(x)}});
            } else {
                return x;
            }
        },
        v);
}

std::optional<SettingValue> fromJson(const nlohmann::json& j) {
    if (j.is_boolean()) return SettingValue{j.get<bool>()};
    if (j.is_number_integer()) return SettingValue{j.get<std::int64_t>()};
    if (j.is_number_float()) return SettingValue{j.get<double>()};
    if (j.is_string()) return SettingValue{j.get<std::string>()};
    if (j.is_object() && j.size() == 1 && j.contains(kBytesMember) && j[kBytesMember].is_string()) {
        if (auto bytes = base64::decode(j[kBytesMember].get_ref<const std::string&>())) return SettingValue{std::move(*bytes)};
    }
    // load keeps what ends here as foreign text, so it is not lost at the next save.
    return std::nullopt;
}

// How a value the store keeps without understanding it reads in a sentence.
std::string foreignForm(const nlohmann::json& j) {
    if (j.is_null()) return "null";
    if (j.is_array()) return "a list";
    if (j.is_object() && j.contains(kBytesMember))
        return j.size() == 1 && j[kBytesMember].is_string() ? "bytes that are not base64" : "an object that is no bytes";
    if (j.is_object()) return "an object";
    return "a value no setting holds";
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// The file a path names once symbolic links are followed (the path itself when
// it is no link); a dangling link gives the path it points at.
fs::path followLinks(fs::path path) {
    for (int depth = 0; depth < 40; ++depth) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec)) || ec) return path;
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) return path;
        // A relative target counts from the link's own folder: /etc/a pointing at b gives /etc/b.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

std::string utcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
    return text;
}

// Renames without replacing anything; false (with errno set) when that failed.
bool renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: look first.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

// Shared by the settings object and the tasks it posts, so a task may run after the object is
// gone. settings is null from then on; a task holds the mutex while it uses the pointer, which
// makes the destructor wait for it.
struct JsonFileSettings::Owner {
    std::mutex mutex;
    JsonFileSettings* settings = nullptr;
};

JsonFileSettings::JsonFileSettings(std::filesystem::path file, Executor* writeExecutor)
    : file_(std::move(file)), executor_(writeExecutor), owner_(std::make_shared<Owner>()) {
    owner_->settings = this;
    // load takes no lock for the maps, which holds only while no other thread can see the object.
    load();
}

JsonFileSettings::~JsonFileSettings() {
    {
        std::lock_guard lock(owner_->mutex);  // waits for a scheduled write that is running
        owner_->settings = nullptr;
    }
    // Changes still waiting for a delayed write are written here, since its task will find a null
    // pointer and do nothing. A failed write may post a retry, so the executor has to outlive this
    // object.
    flush();
}

std::optional<std::string> JsonFileSettings::unreadableForm(std::string_view key) const {
    std::lock_guard lock(valuesMutex());
    const auto it = foreign_.find(key);
    if (it == foreign_.end()) return std::nullopt;
    return foreignForm(jsontext::parse(it->second));
}

std::filesystem::path JsonFileSettings::defaultFile() { return paths::appConfigDir() / "settings.json"; }

// Ends in one of three ways: the settings are in the maps, or the file was renamed aside and the
// run starts empty, or the file stays put and writable_ is false so that flush does not overwrite
// it. why holds the reason for rejecting the whole file and stays empty while it is usable. A
// missing file is no problem.
void JsonFileSettings::load() {
    Logger logger("Settings");
    const fs::path real = followLinks(file_);
    std::error_code ec;
    const auto status = fs::status(real, ec);
    if (ec || !fs::exists(status)) return;  // nothing stored yet

    std::string why;
    nlohmann::json doc;
    const auto size = fs::is_regular_file(status) ? fs::file_size(real, ec) : 0;
    if (!fs::is_regular_file(status)) {
        why = "it is not a regular file";
    } else if (ec) {
        why = "its size cannot be read";
    } else if (size > kMaxFileBytes) {
        why = "it is larger than 1 MiB";
    } else {
        std::string error;
        const auto file = storedfile::readRegular(real, kMaxFileBytes, &error);
        if (stoprequest::requested()) {
            // The program ends before it ran: nothing is read, and nothing is written over the file.
            writable_ = false;
            return;
        }
        if (!file) {
            why = "it cannot be read";
        } else {
            storedfile::JsonReading reading = storedfile::parseJson(file->bytes);
            if (reading.stopped) {
                writable_ = false;
                return;
            }
            if (!jsontext::nestedWithin(file->bytes)) why = "it nests values deeper than 64 levels";
            else if (reading.value.is_discarded()) why = notJsonReason(reading);
            else if (!reading.value.is_object()) why = "it holds no JSON object";
            doc = std::move(reading.value);
            // A value no number can hold is left out with its reason; every other setting is kept.
            if (doc.is_object())
                for (const storedfile::NonNumber& bad : reading.nonNumbers) doc.erase(bad.topKey);
            // These entries were erased from doc and do not go to foreign_, so the next save drops
            // them for good; why stays empty because the rest is used.
            if (why.empty() && !reading.nonNumbers.empty()) {
                const std::string reasons = storedfile::nonNumberReasons(reading.nonNumbers);
                logger.error("Settings file " + real.string() + ": " + reasons + "; left out");
                loadProblem_ = "The settings file " + real.string() + " holds a value that cannot be read as a number (" + reasons +
                               "); each reads as its default, and every other setting was kept";
            }
        }
    }
    if (why.empty()) {
        Values& values = valuesForLoading();
        for (auto it = doc.begin(); it != doc.end(); ++it) {
            if (auto v = fromJson(it.value())) values.emplace(it.key(), std::move(*v));
            else foreign_.emplace(it.key(), it.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
        // What is read has to fit when written back (numbers and escapes may come out longer).
        if (documentText(-1).size() <= kMaxFileBytes) return;
        // A half-loaded state must not remain: both maps are emptied, and the notice about single
        // values gives way to the one about the whole file.
        values.clear();
        foreign_.clear();
        loadProblem_.reset();
        why = "it would be larger than 1 MiB when saved";
    }
    if (!fs::is_regular_file(status)) {
        // A folder or a device is nothing to move aside; it is never written over either.
        writable_ = false;
        logger.error("Settings file " + real.string() + " is unusable (" + why + "); settings will not be saved");
        loadProblem_ = "The settings file " + real.string() + " is unusable (" + why +
                       "); the program runs with default settings and saves none";
        return;
    }
    fs::path aside = real;
    aside += ".unreadable-" + utcStamp();
    bool moved = renameNoReplace(real, aside);
    // Only a taken name is worth another try. After the plain stamp the suffixes -1 to -99 are
    // tried; another error ends the loop with errno kept for the message.
    for (int n = 1; !moved && errno == EEXIST && n < 100; ++n) {
        aside = real;
        aside += ".unreadable-" + utcStamp() + "-" + std::to_string(n);
        moved = renameNoReplace(real, aside);
    }
    if (!moved) {
        writable_ = false;
        logger.error("Settings file " + real.string() + " is unreadable (" + why + ") and could not be moved aside (" +
                     std::strerror(errno) + "); settings will not be saved");
        loadProblem_ = "The settings file " + real.string() + " is unreadable (" + why +
                       "); the program runs with default settings and saves none";
        return;
    }
    movedAside_ = aside;
    loadProblem_ = "The settings file " + real.string() + " was unreadable (" + why + "); it was moved aside to " +
                   aside.string() + " and the program started with default settings";
    logger.error("Settings file " + real.string() + " was unreadable (" + why + "); moved it aside to " +
                 aside.string() + " and started with empty settings");
}

void JsonFileSettings::set(std::string_view key, SettingValue value) {
    {
        std::lock_guard lock(valuesMutex());
        // Without this, unreadableForm would go on calling the key unreadable after a good value
        // was set.
        if (auto it = foreign_.find(key); it != foreign_.end()) {
            foreign_.erase(it);
        }
    }
    InMemorySettings::set(key, std::move(value));
}

void JsonFileSettings::changedValues(const Values&) { ++changeNumber_; }

void JsonFileSettings::afterChange() {
    if (!executor_) {
        flush();
        return;
    }
    scheduleWrite(kWriteDelay);
}

void JsonFileSettings::scheduleWrite(std::chrono::milliseconds delay) {
    {
        std::lock_guard lock(valuesMutex());
        // One task at a time: ten changes within the delay share a single write, since the nine
        // later calls stop here.
        if (writeScheduled_ || changeNumber_ == writtenNumber_) return;
        writeScheduled_ = true;
    }
    executor_->postAfter(delay, [owner = owner_] {
        std::lock_guard lock(owner->mutex);
        if (!owner->settings) return;
        {
            std::lock_guard values(owner->settings->valuesMutex());
            // Cleared before flush, because a failed write schedules its retry from inside flush,
            // and that call would stop at the flag if it were still set.
            owner->settings->writeScheduled_ = false;
        }
        owner->settings->flush();
    });
}

std::string JsonFileSettings::documentText(int indent) {
    // The caller holds the values lock, or is load. An indent of -1 gives one line. Settings are
    // added after the foreign entries and would win on an equal key.
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [k, json] : foreign_) doc[k] = jsontext::parse(json);
    for (const auto& [k, v] : valuesForLoading()) doc[k] = toJson(v);
    // Text that is not valid UTF-8 is written with replacement characters rather than throwing.
    return doc.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool JsonFileSettings::flush() {
    std::string error;
    bool ok = false;
    {
        std::lock_guard write(writeMutex_);
        std::string text;
        std::uint64_t number = 0;
        {
            // A scheduled write stays scheduled: the changes after this write wait for it, so a
            // flush between them never makes writes more frequent than one per delay.
            std::lock_guard lock(valuesMutex());
            // The earlier result is repeated, so a save given up for its size still answers false
            // without a new attempt.
            if (changeNumber_ == writtenNumber_) return lastWriteOk_;  // nothing new
            // The count belongs to the text made here. If it is 7 and a change makes it 8 during
            // the write, writtenNumber_ becomes 7 and the next flush sees the 8 as unsaved.
            number = changeNumber_;
            // Indented to be read by people; compact where that alone fits the limit.
            text = documentText(2);
            if (text.size() > kMaxFileBytes) text = documentText(-1);
        }
        // Only a write the file system refused may succeed later without a change.
        bool retry = false;
        if (!writable_) {
            error = "the settings file is unreadable and was kept as it is";
        } else if (text.size() > kMaxFileBytes) {
            error = "the settings would be larger than 1 MiB";
        } else {
            // The link is resolved afresh and the write goes to its target, since the rename would
            // otherwise replace the link with a plain file.
            const fs::path real = followLinks(file_);
            ok = createPrivateDirectories(real.parent_path(), &error) && writeFileAtomically(real, text, &error);
            retry = !ok;
        }
        // Success, an unusable file and an oversized text all count as dealt with, so they wait
        // for the next change. A refused write leaves writtenNumber_ behind, and even without an
        // executor the next flush tries again.
        if (!retry) {
            std::lock_guard lock(valuesMutex());
            writtenNumber_ = number;
        }
        lastWriteOk_ = ok;
        if (retry && executor_) scheduleWrite(kRetryDelay);
    }
    if (!ok) Logger("Settings").error("Could not save settings: " + error);
    // Told with no lock held: an observer may change a setting.
    writeFailure.set(ok ? std::nullopt : std::optional<std::string>(error));
    return ok;
}

}  // namespace veltro
