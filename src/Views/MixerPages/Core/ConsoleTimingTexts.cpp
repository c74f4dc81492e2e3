/*
 * Reads loosely typed JSON timing records and formats them as display text. record and field hand
 * out references, falling back to shared static values when something is absent or of the wrong
 * type, so lookups can be chained without checks between them. The text functions then replace
 * unusable values with a placeholder, "unknown" or zero rather than let a JSON conversion throw.
 */
#include "Views/MixerPages/Core/ConsoleTimingTexts.hpp"

#include <algorithm>
#include <climits>

#include <nlohmann/json.hpp>

#include "Platform/Text/NumberText.hpp"
#include "Views/Support/Core/NumberFormat.hpp"

namespace veltro::timingtext {

namespace {

const NumberFormat& twoDecimals() {
    static const NumberFormat format("%.2f");
    return format;
}

const NumberFormat& threeDecimals() {
    static const NumberFormat format("%.3f");
    return format;
}

const nlohmann::json& emptyObject() {
    // Returned by reference, so it has to outlive the call; a temporary would dangle.
    static const nlohmann::json empty = nlohmann::json::object();
    return empty;
}

const nlohmann::json& null() {
    static const nlohmann::json none;
    return none;
}

double numberOr(const nlohmann::json& value, double fallback) { return isNumber(value) ? value.get<double>() : fallback; }

std::string textOr(const nlohmann::json& value, std::string_view fallback) {
    return value.is_string() ? value.get<std::string>() : std::string(fallback);
}

// Expects a number, which metricValueText checks first. The unsigned test has to precede the
// integer test, because nlohmann's is_number_integer is also true for unsigned values. Values
// above LLONG_MAX would not fit the signed conversion and go through double instead.
std::string plainNumber(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<unsigned long long>();
        return n <= static_cast<unsigned long long>(LLONG_MAX) ? numtext::integer(static_cast<long long>(n))
                                                               : numtext::doubleShortest(static_cast<double>(n));
    }
    if (value.is_number_integer()) return numtext::integer(value.get<long long>());
    return numtext::doubleShortest(value.get<double>());
}

}  // namespace

bool isNumber(const nlohmann::json& value) { return value.is_number(); }

const nlohmann::json& record(const std::map<Uuid, nlohmann::json>& timing, const Uuid& busId) {
    const auto it = timing.find(busId);
    return it != timing.end() && it->second.is_object() ? it->second : emptyObject();
}

const nlohmann::json& field(const nlohmann::json& record, std::string_view key) {
    if (!record.is_object()) return null();
    const auto it = record.find(key);
    return it != record.end() ? *it : null();
}

std::string metricValueText(const nlohmann::json& value, std::string_view unit) {
    if (!isNumber(value)) return std::string(kMissing);
    if (unit.empty()) return plainNumber(value);
    return twoDecimals()(value.get<double>()) + " " + std::string(unit);
}

// An entry {a: 1, b: 2} gives "LAST RECOVERY  ·  a: 1 · b: 2"; an empty one leaves the heading
// alone.
std::string recoveryText(const std::map<std::string, std::string>& entry) {
    // std::string orders by unsigned bytes, so the map is already in plain byte order.
    std::string text = "LAST RECOVERY  \u00b7  ";
    bool first = true;
    for (const auto& [key, value] : entry) {
        if (!first) text += " \u00b7 ";
        first = false;
        text += key + ": " + value;
    }
    return text;
}

std::string eventLabel(const nlohmann::json& event) {
    static constexpr std::string_view kDot = "  \u00b7  ";
    std::string label = threeDecimals()(numberOr(field(event, "time"), 0.0));
    label += kDot;
    label += textOr(field(event, "kind"), "unknown");
    label += "  /  ";
    label += textOr(field(event, "reason"), "unknown");
    label += kDot;
    label += twoDecimals()(numberOr(field(event, "reasonValue"), 0.0));
    label += ' ';
    label += textOr(field(event, "reasonValueUnit"), "");
    return label;
}

std::vector<nlohmann::json> recentEvents(const nlohmann::json& record) {
    const nlohmann::json& events = field(record, "events");
    // One element that is not an object empties the whole result, not just its own place.
    if (!events.is_array() || !std::all_of(events.begin(), events.end(), [](const auto& e) { return e.is_object(); }))
        return {};
    // With 6 events first is 2, so events 2 to 5 are returned; with 4 or fewer it stays 0, which
    // also keeps the unsigned subtraction from wrapping.
    const std::size_t first = events.size() > kShownEvents ? events.size() - kShownEvents : 0;
    return {events.begin() + static_cast<std::ptrdiff_t>(first), events.end()};
}

}  // namespace veltro::timingtext
