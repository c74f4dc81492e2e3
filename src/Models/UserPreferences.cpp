#include "Models/UserPreferences.hpp"

#include <cmath>

#include "Models/StoredFields.hpp"
#include "Platform/Text/Utf8.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro::UserPreferences {

double boundedReading(const Settings& settings, std::string_view key, const LevelRange& range, double fallback) {
    const std::optional<double> stored = settings.getDouble(key);
    return stored ? range.bound(*stored).value_or(fallback) : fallback;
}

std::vector<std::string> settingProblems(const Settings& settings) {
    std::vector<std::string> problems;
    for (const storedfields::Field& row : storedfields::all()) {
        if (row.object != "settings") continue;
        const auto stored = settings.value(row.key);
        if (!stored) continue;
        const std::string key = "\"" + std::string(row.key) + "\"";
        const auto number = settings.getDouble(row.key);
        if (!number) {
            const auto* text = std::get_if<std::string>(&*stored);
            problems.push_back(key + " holds " + (text ? "the text \"" + printableText(*text) + "\"" : std::string("no number")) +
                               ", not a number (" + storedfields::rangeText(row) + "); it was not used");
        } else if (const auto why = storedfields::refusal(row, *number)) {
            problems.push_back(key + " " + *why + "; it was not used");
        }
    }
    return problems;
}

std::string formatDelayDistance(double ms, bool useImperialUnits) {
    static constexpr std::string_view kApprox = "\u2248 ";
    std::string out(kApprox);
    if (useImperialUnits) {
        const double inches = ms / 1000.0 * 13500.0;
        if (std::fabs(inches) < 12.0)
            out += numtext::fixed(inches, 1) + " in";
        else
            out += numtext::fixed(inches / 12.0, 1) + " ft";
    } else {
        const double cm = ms / 1000.0 * 34300.0;
        if (std::fabs(cm) < 100.0)
            out += numtext::fixed(cm, 0) + " cm";
        else
            out += numtext::fixed(cm / 100.0, 2) + " m";
    }
    return out;
}

std::string formatDelayDistance(double ms, const Settings& settings) {
    return formatDelayDistance(ms, settings.getBool(Key::useImperialUnits).value_or(Default::useImperialUnits));
}

}  // namespace veltro::UserPreferences
