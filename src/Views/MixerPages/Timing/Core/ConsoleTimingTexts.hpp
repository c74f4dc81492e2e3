#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Models/StallRecovery.hpp"
#include "Models/TimingReadout.hpp"
#include "Models/Uuid.hpp"

// The texts of the timing page, from the controller's timing records and stall-recovery outcomes.
namespace veltro::mixerpages {

inline constexpr std::string_view kMissing = "\u2014";
inline constexpr std::size_t kShownEvents = 4;

// The bus's record, or an empty record when the table has none.
const TimingRecord& timingRecord(const TimingTable& timing, const Uuid& busId);

// "—" when absent; with a unit the number as "%.2f", a space and the unit; without one its plain
// decimal text (3 as "3", 2.5 as "2.5").
std::string metricValueText(const std::optional<TimingNumber>& value, std::string_view unit);

// "LAST RECOVERY  ·  at: " the entry's time, " · result: " and its result.
std::string recoveryText(const StallRecovery& entry);

// time ("%.3f", else 0), kind and reason (else "unknown"), value ("%.2f", else 0) and unit (else
// empty), always with the space before the unit.
std::string eventLabel(const TimingEvent& event);

// The last four of the record's events (oldest first).
std::vector<TimingEvent> recentEvents(const TimingRecord& record);

}  // namespace veltro::mixerpages
