#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Platform/Async/Connection.hpp"
#include "Platform/Files/Settings.hpp"

namespace veltro {

// One control bound to one stored setting of kind T (bool, std::int64_t, double or std::string).
// The control shows the stored value read with the kind's typed reader, or the default when the key
// is absent or holds another kind; `show` runs at once and again after every change of the key by
// any writer (it sets the control inside applyFromModel). Only `write`, called for a user's choice,
// stores anything: showing never writes, and a default is never written back. Owned by the page.
template <typename T>
class SettingBinding final : public QObject {
    static_assert(std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
                  std::is_same_v<T, std::string>);

public:
    using Show = std::function<void(const T& value)>;
    using Reaction = std::function<void(const std::optional<T>& stored)>;

    SettingBinding(QObject* owner, Settings& settings, std::string_view key, T defaultValue, Show show)
        : QObject(owner), settings_(settings), key_(key), default_(std::move(defaultValue)), show_(std::move(show)) {
        connection_ = settings_.changed.connect([this](const std::string& changedKey) {
            if (changedKey == key_) storedChanged();
        });
        show_(value());
    }
    SettingBinding(const SettingBinding&) = delete;
    SettingBinding& operator=(const SettingBinding&) = delete;

    const std::string& key() const { return key_; }
    const T& defaultValue() const { return default_; }

    // The stored value when it is of this kind.
    std::optional<T> stored() const {
        if constexpr (std::is_same_v<T, bool>) return settings_.getBool(key_);
        else if constexpr (std::is_same_v<T, std::int64_t>) return settings_.getInt(key_);
        else if constexpr (std::is_same_v<T, double>) return settings_.getDouble(key_);
        else return settings_.getString(key_);
    }
    // What the control shows.
    T value() const { return stored().value_or(default_); }

    // Stores the user's choice with the kind's writer.
    void write(const T& value) {
        if constexpr (std::is_same_v<T, bool>) settings_.setBool(key_, value);
        else if constexpr (std::is_same_v<T, std::int64_t>) settings_.setInt(key_, value);
        else if constexpr (std::is_same_v<T, double>) settings_.setDouble(key_, value);
        else settings_.setString(key_, value);
    }

    // Runs after the control was updated, at every later change of the key by any writer (never for
    // the value found at creation), with the stored value of this kind.
    void onChange(Reaction reaction) { reaction_ = std::move(reaction); }

    // Shows the stored value again (a control that may hold text the user typed).
    void reshow() { show_(value()); }

private:
    void storedChanged() {
        show_(value());
        if (reaction_) reaction_(stored());
    }

    Settings& settings_;
    std::string key_;
    T default_;
    Show show_;
    Reaction reaction_;
    Connection connection_;
};

}  // namespace veltro
