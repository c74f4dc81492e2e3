/*
 * Holds the table of limits for stored numbers and applies it. A reader hands a number to check(),
 * which finds its row, asks refusal() for a reason to reject it, and otherwise stores what kept()
 * returns. Rows marked refuse fail the reader, while rows marked bound move the value into range.
 * The table is constant and is the only state, so a new stored number needs a row here before a
 * reader can accept it.
 */
#include "Models/StoredFields.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "Models/EQBand.hpp"
#include "Models/UserPreferences.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro::storedfields {

namespace {

using enum Outside;

// For fields without a narrower limit; the ends are finite, so an infinity still lies outside.
constexpr LevelRange kAnyFinite{-1.0e300, 1.0e300};

// The settings' ranges are their keys' own (UserPreferences::Range).
constexpr std::array kFields{
    Field{"bus", "deviceChannelOffset", levellimits::kDeviceChannelOffset, refuse, true},
    Field{"bus", "volumeDb", levellimits::kVolumeDb, bound, false, "dB"},
    Field{"bus", "outputCapDb", levellimits::kOutputCapDb, bound, false, "dB"},
    Field{"bus", "limiterThresholdDb", levellimits::kLimiterThresholdDb, bound, false, "dB"},
    Field{"bus", "delayMs", levellimits::kDelayMs, bound, false, "ms"},
    Field{"crossover", "frequency", levellimits::kCrossoverFrequencyHz, refuse, false, "Hz"},
    stepped("crossover", "order", levellimits::kCrossoverOrders),
    // Band frequencies stop below the top bound (eqlimits::kStored), which the refusal says.
    Field{"band", "freq", LevelRange{0.0, eqlimits::kStored.maxFrequencyHz}, refuse, false, "Hz"},
    Field{"band", "q", LevelRange{eqlimits::kStored.minQ, eqlimits::kStored.maxQ}, refuse},
    Field{"band", "gain", LevelRange{-eqlimits::kStored.maxGainDb, eqlimits::kStored.maxGainDb}, refuse, false, "dB"},
    Field{"correctionFIR", "taps", levellimits::kCorrectionTaps, refuse, true},
    Field{"correctionFIR", "sampleRate", levellimits::kDeviceRateHz, refuse, false, "Hz"},
    Field{"correctionFIR", "channels", LevelRange{1.0, 2.0}, refuse, true},
    Field{"correctionFIR", "arrival", LevelRange{0.0, levellimits::kCorrectionTaps.high - 1.0}, refuse, true},
    Field{"profile", "masterVolumeDb", levellimits::kVolumeDb, bound, false, "dB"},
    Field{"profile", "createdAt", kAnyFinite, refuse, false, "s"},
    Field{"settings", "lastMasterVolumeDb", UserPreferences::Range::lastMasterVolumeDb, bound, false, "dB"},
    Field{"settings", "latencyTargetMs", UserPreferences::Range::latencyTargetMs, refuse, false, "ms"},
    Field{"settings", "latencyMarginMs", UserPreferences::Range::latencyMarginMs, refuse, false, "ms"},
    stepped("settings", "ioBufferFrames", levellimits::kIoBufferFrames, "frames"),
    Field{"settings", "peakHoldSeconds", UserPreferences::Range::peakHoldSeconds, bound, false, "s"},
    Field{"settings", "clipLatchSeconds", UserPreferences::Range::clipLatchSeconds, bound, false, "s"},
    Field{"settings", "spectrumSmoothingAlpha", UserPreferences::Range::spectrumSmoothingAlpha, bound},
};

// Whole numbers without a fraction ("20", not "20.0"); a 32-bit float's value as the float reads
// ("0.001", not 0.0010000000474974513).
std::string number(double value) {
    // The size test keeps the cast to long long defined and sends infinities past this line; NaN
    // fails the first comparison.
    if (std::trunc(value) == value && std::fabs(value) < 1e15) return numtext::integer(static_cast<long long>(value));
    // A value that survives the trip through float is written with the float's digits. A widened
    // 0.1f gives "0.1", while the double 0.1 changes on the way and is written as a double.
    const auto narrow = static_cast<float>(value);
    if (std::isfinite(narrow) && static_cast<double>(narrow) == value) return numtext::floatShortest(narrow);
    return numtext::doubleShortest(value);
}

}  // namespace

std::span<const Field> all() { return kFields; }

// Returns a pointer into the table itself, so a row can be recognised by its address, as
// rangeText() and refusal() do for the band frequency. A copy of that row would not be recognised.
const Field* find(std::string_view object, std::string_view key) {
    for (const Field& field : kFields)
        if (field.object == object && field.key == key) return &field;
    return nullptr;
}

std::string rangeText(const Field& field) {
    std::string text = number(field.range.low) + " to " + number(field.range.high);
    if (!field.steps.empty()) {
        text.clear();
        for (std::size_t i = 0; i < field.steps.size(); ++i) {
            // Two steps read "2 or 4", three read "2, 4, or 8": the comma is used only for more
            // than two, and "or " goes before the last.
            if (i > 0) text += field.steps.size() > 2 ? ", " : " ";
            if (i > 0 && i + 1 == field.steps.size()) text += "or ";
            text += numtext::integer(static_cast<long long>(field.steps[i]));
        }
    }
    // Both ends of this range are excluded, which "to" would not tell.
    if (&field == find("band", "freq")) text = "above 0 and below " + number(field.range.high);
    if (!field.unit.empty()) text += " " + std::string(field.unit);
    return text;
}

// The order of the tests matters. NaN and fractions in whole-number fields are refused even where
// the row bounds, since only the later tests concern the range. For the channels row, 1 to 2, the
// value 1.5 gives "must be a whole number (1 to 2)" and 3 gives "must be 1 to 2, not 3".
std::optional<std::string> refusal(const Field& field, double value) {
    if (std::isnan(value)) return "must be a number (" + rangeText(field) + ")";
    if (field.integer && std::trunc(value) != value) return "must be a whole number (" + rangeText(field) + ")";
    // Out of range is no refusal here; kept() moves the value afterwards.
    if (field.outside == bound) return std::nullopt;
    bool inside = field.range.contains(value);
    // A band's frequency lies strictly between its bounds.
    if (&field == find("band", "freq")) inside = value > field.range.low && value < field.range.high;
    // Inside the range first: the cast is defined there.
    if (!field.steps.empty() && inside)
        inside = std::find(field.steps.begin(), field.steps.end(), static_cast<std::int64_t>(value)) != field.steps.end();
    if (inside) return std::nullopt;
    return "must be " + rangeText(field) + ", not " + number(value);
}

void check(JsonObjectReader& reader, std::string_view object, std::string_view key, double& value) {
    // After an earlier failure nothing more is checked, so the first reason stands and the value
    // stays untouched.
    if (!reader.ok()) return;
    const Field* field = find(object, key);
    if (!field) return reader.fail(key, "no stored field of that name has limits");
    if (const auto why = refusal(*field, value)) return reader.fail(key, *why);
    value = kept(*field, value);
}

// The float is checked as a double, which holds it exactly; when the check fails, wide is
// unchanged and the same float is written back.
void check(JsonObjectReader& reader, std::string_view object, std::string_view key, float& value) {
    double wide = value;
    check(reader, object, key, wide);
    value = static_cast<float>(wide);
}

void check(JsonObjectReader& reader, std::string_view object, std::string_view key, std::int64_t& value) {
    double wide = static_cast<double>(value);
    check(reader, object, key, wide);
    value = static_cast<std::int64_t>(wide);
}

// Where the range yields no bounded value, the input is returned unchanged. check() calls this
// only after refusal() has passed the value, as rows that refuse are not corrected here.
double kept(const Field& field, double value) {
    return field.outside == bound ? field.range.bound(value).value_or(value) : value;
}

}  // namespace veltro::storedfields
