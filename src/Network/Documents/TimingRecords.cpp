/*
 * Reads measurement text back into a table of timing records by bus id, plus a sample rate. The
 * outer shape is checked first, and a failure there returns both results absent. After that the
 * reading is lenient: a field of the wrong kind becomes an absent value and the rest of its record
 * is kept.
 */
#include "Network/Documents/TimingRecords.hpp"

#include <algorithm>
#include <climits>

#include <nlohmann/json.hpp>

namespace veltro {

namespace {

// The pointer refers into the object and lasts only as long as it does. Null stands for a missing
// key, and the timing readers below accept it.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<double> timingDouble(const nlohmann::json* value) {
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

std::optional<std::string> timingText(const nlohmann::json* value) {
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<TimingNumber> timingNumber(const nlohmann::json* value) {
    if (!value || !value->is_number()) return std::nullopt;
    // The unsigned test has to come first, because is_number_integer is also true for unsigned
    // values. The parser stores 5 as unsigned and -5 as signed. An unsigned value above LLONG_MAX
    // does not fit int64 and is kept as a double, with some precision lost.
    if (value->is_number_unsigned()) {
        const auto n = value->get<unsigned long long>();
        if (n <= static_cast<unsigned long long>(LLONG_MAX)) return TimingNumber(static_cast<std::int64_t>(n));
        return TimingNumber(static_cast<double>(n));
    }
    if (value->is_number_integer()) return TimingNumber(value->get<std::int64_t>());
    return TimingNumber(value->get<double>());
}

TimingRecord timingRecord(const nlohmann::json& object) {
    TimingRecord record;
    record.latencyTargetMs = timingNumber(member(object, "latencyTargetMs"));
    record.latencyMeasuredMs = timingNumber(member(object, "latencyMeasuredMs"));
    record.latencyRelocks = timingNumber(member(object, "latencyRelocks"));
    record.latencyUnderruns = timingNumber(member(object, "latencyUnderruns"));
    record.safetyRaises = timingNumber(member(object, "safetyRaises"));
    const nlohmann::json* events = member(object, "events");
    // One entry that is not an object drops the whole event list, while the numbers read above
    // stay in the record.
    if (!events || !events->is_array() ||
        !std::all_of(events->begin(), events->end(), [](const nlohmann::json& e) { return e.is_object(); }))
        return record;
    for (const auto& e : *events) {
        record.events.push_back({timingDouble(member(e, "time")), timingText(member(e, "kind")),
                                 timingText(member(e, "reason")), timingDouble(member(e, "reasonValue")),
                                 timingText(member(e, "reasonValueUnit"))});
    }
    return record;
}

}  // namespace

TimingRecords TimingRecords::read(const std::string& measurement) {
    TimingRecords read;
    // With exceptions turned off, malformed text gives a discarded value instead of a throw.
    const nlohmann::json document = nlohmann::json::parse(measurement, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return read;
    const auto buses = document.find("buses");
    if (buses == document.end() || !buses->is_array()) return read;
    if (!std::all_of(buses->begin(), buses->end(), [](const nlohmann::json& r) { return r.is_object(); })) return read;

    // From here the table is present, even if it stays empty: an empty "buses" array gives an
    // empty table, not an absent one.
    auto& timing = read.timing.emplace();
    for (const auto& record : *buses) {
        const auto id = record.find("id");
        if (id == record.end() || !id->is_string()) continue;
        if (const auto uuid = Uuid::parse(id->get_ref<const std::string&>()))
            timing.insert_or_assign(*uuid, timingRecord(record));
    }

    if (buses->empty()) return read;
    // The first record supplies the rate even when its id was skipped above.
    const auto rate = timingDouble(member(buses->front(), "sourceRate"));
    if (rate && *rate > 0.0) read.sampleRate = *rate;
    return read;
}

}  // namespace veltro
