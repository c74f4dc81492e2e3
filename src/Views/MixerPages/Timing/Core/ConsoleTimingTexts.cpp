/*
 * Turns timing records, timing events and stall recoveries into the strings of the timing page. An
 * absent figure becomes a dash, and an absent event field a zero, "unknown" or empty text, so a
 * partial record still gives a complete line.
 */
#include "Views/MixerPages/Timing/Core/ConsoleTimingTexts.hpp"

#include <cstdint>
#include <variant>

#include "Platform/Text/NumberText.hpp"
#include "Views/Support/Core/NumberFormat.hpp"

namespace veltro::mixerpages {

namespace {

const NumberFormat& twoDecimals() {
    static const NumberFormat format("%.2f");
    return format;
}

const NumberFormat& threeDecimals() {
    static const NumberFormat format("%.3f");
    return format;
}

std::string plainNumber(const TimingNumber& value) {
    // Whole numbers skip the double conversion, so a large count keeps all its digits.
    if (const auto* whole = std::get_if<std::int64_t>(&value)) return numtext::integer(static_cast<long long>(*whole));
    return numtext::doubleShortest(std::get<double>(value));
}

double asDouble(const TimingNumber& value) {
    return std::visit([](auto n) { return static_cast<double>(n); }, value);
}

}  // namespace

const TimingRecord& timingRecord(const TimingTable& timing, const Uuid& busId) {
    // Static, because the function returns a reference that must stay valid after the call.
    static const TimingRecord empty;
    const auto it = timing.find(busId);
    return it != timing.end() ? it->second : empty;
}

std::string metricValueText(const std::optional<TimingNumber>& value, std::string_view unit) {
    if (!value) return std::string(kMissing);
    if (unit.empty()) return plainNumber(*value);
    // A unit forces two decimals on whole numbers too: 3 with "ms" reads "3.00 ms".
    return twoDecimals()(asDouble(*value)) + " " + std::string(unit);
}

std::string recoveryText(const StallRecovery& entry) {
    return "LAST RECOVERY  \u00b7  at: " + entry.atText() + " \u00b7 result: " + entry.result;
}

std::string eventLabel(const TimingEvent& event) {
    static constexpr std::string_view kDot = "  \u00b7  ";
    std::string label = threeDecimals()(event.time.value_or(0.0));
    label += kDot;
    label += event.kind.value_or("unknown");
    label += "  /  ";
    label += event.reason.value_or("unknown");
    label += kDot;
    label += twoDecimals()(event.reasonValue.value_or(0.0));
    label += ' ';
    label += event.reasonValueUnit.value_or("");
    return label;
}

std::vector<TimingEvent> recentEvents(const TimingRecord& record) {
    const auto& events = record.events;
    // Compares before subtracting, since the unsigned difference would wrap for a short list. Six
    // events start at index 2, three at index 0.
    const std::size_t first = events.size() > kShownEvents ? events.size() - kShownEvents : 0;
    return {events.begin() + static_cast<std::ptrdiff_t>(first), events.end()};
}

}  // namespace veltro::mixerpages
