#include "Platform/Settings.hpp"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Platform/Logger.hpp"
#include "Platform/Paths.hpp"

namespace veltro {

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
        if (it != values_.end() && it->second == value) return;
        values_.insert_or_assign(std::string(key), std::move(value));
        changedValues(values_);
    }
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
    changed.emit(std::string(key));
}

namespace {

nlohmann::json toJson(const SettingValue& v) {
    return std::visit([](const auto& x) { return nlohmann::json(x); }, v);
}

std::optional<SettingValue> fromJson(const nlohmann::json& j) {
    if (j.is_boolean()) return SettingValue{j.get<bool>()};
    if (j.is_number_integer()) return SettingValue{j.get<std::int64_t>()};
    if (j.is_number_float()) return SettingValue{j.get<double>()};
    if (j.is_string()) return SettingValue{j.get<std::string>()};
    return std::nullopt;
}

}  // namespace

JsonFileSettings::JsonFileSettings(std::filesystem::path file) : file_(std::move(file)) {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return;
    std::stringstream ss;
    ss << in.rdbuf();
    auto doc = nlohmann::json::parse(ss.str(), nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) {
        Logger("Settings").error("Ignoring unreadable settings file " + file_.string());
        return;
    }
    Values& values = valuesForLoading();
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (auto v = fromJson(it.value())) values.emplace(it.key(), std::move(*v));
    }
}

std::filesystem::path JsonFileSettings::defaultFile() { return paths::appConfigDir() / "settings.json"; }

void JsonFileSettings::changedValues(const Values& values) {
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [k, v] : values) doc[k] = toJson(v);
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    std::string error;
    // Text that is not valid UTF-8 is written with replacement characters rather than throwing.
    lastWriteOk_ = writeFileAtomically(
        file_, doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", &error);
    if (!lastWriteOk_) Logger("Settings").error("Could not save settings: " + error);
}

}  // namespace veltro
