#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/Async/Observable.hpp"

namespace veltro {

class Executor;

using SettingBytes = std::vector<std::uint8_t>;
using SettingValue = std::variant<bool, std::int64_t, double, std::string, SettingBytes>;

// Typed user defaults. An absent key is distinct from every value. The get*
// readers are strict about type, except that integers and doubles read as each
// other when exact; the *Reading readers are lenient, as a defaults store reads.
class Settings {
public:
    virtual ~Settings() = default;

    virtual std::optional<SettingValue> value(std::string_view key) const = 0;
    virtual void set(std::string_view key, SettingValue value) = 0;
    virtual void remove(std::string_view key) = 0;

    std::optional<bool> getBool(std::string_view key) const;
    std::optional<std::int64_t> getInt(std::string_view key) const;
    std::optional<double> getDouble(std::string_view key) const;
    std::optional<std::string> getString(std::string_view key) const;
    std::optional<SettingBytes> getBytes(std::string_view key) const;
    bool contains(std::string_view key) const { return value(key).has_value(); }

    void setBool(std::string_view key, bool v) { set(key, SettingValue{v}); }
    void setInt(std::string_view key, std::int64_t v) { set(key, SettingValue{v}); }
    void setDouble(std::string_view key, double v) { set(key, SettingValue{v}); }
    void setString(std::string_view key, std::string v) { set(key, SettingValue{std::move(v)}); }
    void setBytes(std::string_view key, SettingBytes v) { set(key, SettingValue{std::move(v)}); }

    // Lenient readings: a number as it is, true and false as 1 and 0, anything
    // else (absent, text, bytes) as 0. The integer reading truncates a
    // fractional number and saturates at the 64-bit limits (NaN reads as 0).
    double doubleReading(std::string_view key) const;
    std::int64_t integerReading(std::string_view key) const;
    // True for true and for a number other than 0; false for anything else.
    bool boolReading(std::string_view key) const;

    // Writes changes not yet stored now; false when they could not be saved.
    virtual bool flush() { return true; }

    // Why the stored settings could not be taken when the store was opened (the user is told;
    // the store then starts empty); nothing when they were, or when there were none.
    virtual std::optional<std::string> loadProblem() const { return std::nullopt; }
    // What `key` holds when the store keeps it without a value it can read ("a list", "bytes that
    // are not base64"); nothing when it holds a value, or nothing at all.
    virtual std::optional<std::string> unreadableForm(std::string_view) const { return std::nullopt; }

    // Emitted with the key after every set() or remove() that changed something.
    Signal<const std::string&> changed;
    // Why the newest write failed; nullopt from the next write that succeeds.
    // Told on the thread that wrote (the write executor's, or the caller's).
    Observable<std::optional<std::string>> writeFailure;
};

// In memory, for tests and offline mode; the base of the file-backed store.
class InMemorySettings : public Settings {
public:
    std::optional<SettingValue> value(std::string_view key) const override;
    void set(std::string_view key, SettingValue value) override;
    void remove(std::string_view key) override;

protected:
    using Values = std::map<std::string, SettingValue, std::less<>>;
    // Called with the lock held after every change: take a snapshot, do no I/O.
    virtual void changedValues(const Values&) {}
    // Called after every change once the lock is released: slow work on the snapshot.
    virtual void afterChange() {}
    Values& valuesForLoading() { return values_; }
    std::mutex& valuesMutex() const { return mutex_; }

private:
    mutable std::mutex mutex_;
    Values values_;
};

// A JSON object in one file, rewritten atomically. With an executor, the
// changes of a burst are written once, kWriteDelay after the first of them
// (and by flush() or on destruction); without one, after every change. A write
// that failed is tried again at the next change, by flush(), and with an
// executor every kRetryDelay, until it succeeds.
//
// The file is written indented, or compact when only that fits kMaxFileBytes.
// A file that cannot be read, is no JSON object, is larger than kMaxFileBytes
// or would be even when written back compact (numbers and escapes may come out
// longer) is moved aside to "<name>.unreadable-<UTC time>" before anything is written
// (when that fails, nothing is ever written over it). Values the store does not
// understand (lists, objects, null) are kept and written back unchanged until
// their key is set. A symbolic link keeps pointing at the file: its target is
// what is rewritten. Bytes are stored as {"base64": "<text>"}.
class JsonFileSettings final : public InMemorySettings {
public:
    static constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;
    static constexpr std::chrono::milliseconds kWriteDelay{250};
    static constexpr std::chrono::milliseconds kRetryDelay{5000};

    explicit JsonFileSettings(std::filesystem::path file, Executor* writeExecutor = nullptr);
    ~JsonFileSettings() override;
    JsonFileSettings(const JsonFileSettings&) = delete;
    JsonFileSettings& operator=(const JsonFileSettings&) = delete;
    // $XDG_CONFIG_HOME/veltro-dsp/settings.json
    static std::filesystem::path defaultFile();

    void set(std::string_view key, SettingValue value) override;
    bool flush() override;
    // False when the last write failed (writeFailure says why).
    bool lastWriteSucceeded() const { return lastWriteOk_; }
    // Where an unreadable file was moved at load; empty when none was.
    const std::filesystem::path& movedAsideTo() const { return movedAside_; }
    std::optional<std::string> loadProblem() const override { return loadProblem_; }
    std::optional<std::string> unreadableForm(std::string_view key) const override;

private:
    struct Owner;
    void load();
    // The file's text, indented by `indent` spaces or compact (-1); under the values lock, or at load.
    std::string documentText(int indent);
    void changedValues(const Values& values) override;
    void afterChange() override;
    // Posts one write `delay` from now unless one is scheduled.
    void scheduleWrite(std::chrono::milliseconds delay);
    std::filesystem::path file_;
    Executor* executor_;
    std::shared_ptr<Owner> owner_;  // lets a scheduled write find out the store is gone
    std::filesystem::path movedAside_;
    std::optional<std::string> loadProblem_;
    bool writable_ = true;  // false when an unreadable file could not be moved aside
    std::atomic<bool> lastWriteOk_{true};
    // Under the values lock: what the store keeps without understanding (as
    // JSON text), the numbers of the newest change and of the newest written,
    // and whether a write is scheduled.
    std::map<std::string, std::string, std::less<>> foreign_;
    std::uint64_t changeNumber_ = 0;
    std::uint64_t writtenNumber_ = 0;
    bool writeScheduled_ = false;
    // Writes run one at a time, each of the newest document not yet written.
    std::mutex writeMutex_;
};

}  // namespace veltro
