#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Models/Uuid.hpp"

namespace veltro {

// A figure of a timing record: whole numbers stay whole, so that counts show without decimals.
using TimingNumber = std::variant<std::int64_t, double>;

// One event of a bus's recent timing events; a field is absent when the record has none of its kind.
struct TimingEvent {
    std::optional<double> time{};  // seconds
    std::optional<std::string> kind{};
    std::optional<std::string> reason{};
    std::optional<double> reasonValue{};
    std::optional<std::string> reasonValueUnit{};
    bool operator==(const TimingEvent&) const = default;
};

// What the console shows of one running bus's timing.
struct TimingRecord {
    std::optional<TimingNumber> latencyTargetMs{};
    std::optional<TimingNumber> latencyMeasuredMs{};
    std::optional<TimingNumber> latencyRelocks{};
    std::optional<TimingNumber> latencyUnderruns{};
    std::optional<TimingNumber> safetyRaises{};
    std::vector<TimingEvent> events{};  // oldest first
    bool operator==(const TimingRecord&) const = default;
};

using TimingTable = std::map<Uuid, TimingRecord>;

}  // namespace veltro
