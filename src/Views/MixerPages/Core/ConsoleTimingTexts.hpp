#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Models/Uuid.hpp"

// The texts of the timing page, from the controller's timing records and stall-recovery outcomes.
namespace veltro::timingtext {

inline constexpr std::string_view kMissing = "\u2014";
inline constexpr std::size_t kShownEvents = 4;

// Integers and floating-point values; booleans, text, lists, maps and null (absent) are not.
bool isNumber(const nlohmann::json& value);

// The bus's record, or an empty object when the map has none (or holds something else than a map).
const nlohmann::json& record(const std::map<Uuid, nlohmann::json>& timing, const Uuid& busId);
// The value under `key`, null when the record has none.
const nlohmann::json& field(const nlohmann::json& record, std::string_view key);

// "—" for anything but a number; with a unit the number as "%.2f", a space and the unit; without
// one its plain decimal text (3 as "3", 2.5 as "2.5").
std::string metricValueText(const nlohmann::json& value, std::string_view unit);

// "LAST RECOVERY  ·  " and the entry's "key: value" pieces in byte order of the keys, joined by " · ".
std::string recoveryText(const std::map<std::string, std::string>& entry);

// time ("%.3f", else 0), kind and reason (else "unknown"), value ("%.2f", else 0) and unit (else
// empty), always with the space before the unit.
std::string eventLabel(const nlohmann::json& event);

// The last four of the record's "events" (oldest first); none unless it is a list of maps.
std::vector<nlohmann::json> recentEvents(const nlohmann::json& record);

}  // namespace veltro::timingtext
