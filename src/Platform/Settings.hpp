#pragma once

#include <atomic>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/Observable.hpp"

namespace veltro {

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

    // Emitted with the key after every set() or remove() that changed something.
    Signal<const std::string&> changed;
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

// A JSON object in one file, rewritten atomically after every change. A file
// that cannot be read or parsed starts empty (and is not overwritten until a
// change). Bytes are stored as {"base64": "<text>"} so they read back as bytes.
class JsonFileSettings final : public InMemorySettings {
public:
    explicit JsonFileSettings(std::filesystem::path file);
    // $XDG_CONFIG_HOME/veltro-dsp/settings.json
    static std::filesystem::path defaultFile();

    // False when the last write failed.
    bool lastWriteSucceeded() const { return lastWriteOk_; }

private:
    void changedValues(const Values& values) override;
    void afterChange() override;
    std::filesystem::path file_;
    std::atomic<bool> lastWriteOk_{true};
    // Under the values lock: the newest document and its number.
    std::string pending_;
    std::uint64_t pendingNumber_ = 0;
    // Writes run one at a time, each of the newest document not yet written.
    std::mutex writeMutex_;
    std::uint64_t writtenNumber_ = 0;
};

}  // namespace veltro
