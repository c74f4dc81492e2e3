#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Platform/Observable.hpp"

namespace veltro {

using SettingValue = std::variant<bool, std::int64_t, double, std::string>;

// Typed user defaults. An absent key is distinct from every value. Readers are
// strict about type, except that integers and doubles read as each other when exact.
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
    bool contains(std::string_view key) const { return value(key).has_value(); }

    void setBool(std::string_view key, bool v) { set(key, SettingValue{v}); }
    void setInt(std::string_view key, std::int64_t v) { set(key, SettingValue{v}); }
    void setDouble(std::string_view key, double v) { set(key, SettingValue{v}); }
    void setString(std::string_view key, std::string v) { set(key, SettingValue{std::move(v)}); }

    // Emitted with the key after every set() or remove() that changed something.
    Signal<const std::string&> changed;
};

// In memory, for tests and offline mode.
class InMemorySettings final : public Settings {
public:
    std::optional<SettingValue> value(std::string_view key) const override;
    void set(std::string_view key, SettingValue value) override;
    void remove(std::string_view key) override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, SettingValue, std::less<>> values_;
};

// A JSON object in one file, rewritten atomically after every change. A file
// that cannot be read or parsed starts empty (and is not overwritten until a change).
class JsonFileSettings final : public Settings {
public:
    explicit JsonFileSettings(std::filesystem::path file);
    // $XDG_CONFIG_HOME/veltro-dsp/settings.json
    static std::filesystem::path defaultFile();

    std::optional<SettingValue> value(std::string_view key) const override;
    void set(std::string_view key, SettingValue value) override;
    void remove(std::string_view key) override;
    // False when the last write failed.
    bool lastWriteSucceeded() const { return lastWriteOk_; }

private:
    void save();
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::map<std::string, SettingValue, std::less<>> values_;
    bool lastWriteOk_ = true;
};

}  // namespace veltro
