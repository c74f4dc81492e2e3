/*
 * Turns a frequency response into the figures, texts and coloured verdict of the review step, and
 * words the position, sample, save and load messages. `summarizeResponse` runs the chain:
 * `responseStats` reduces the bins to numbers, then the text helpers and `responseVerdict` format
 * them. The functions keep no state, so they can be called in any order.
 */
#include "Views/RoomWizard/Core/RoomWizardReviewTexts.hpp"

#include <algorithm>

#include "Measurement/Session/MeasurementSessionCore.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Views/Support/Core/QuantityText.hpp"

namespace veltro::roomwizard {

namespace {

constexpr float kLowestHz = 20.0f;
constexpr float kHighestHz = 20000.0f;
constexpr float kSilentDb = -60.0f;
constexpr float kHighSpreadDb = 12.0f;
constexpr float kModerateSpreadDb = 6.0f;

}  // namespace

// Bins of 3, -5 and 2 dB give average 0, peak 3, valley -5 and spread 8. The average is taken over
// the dB values themselves, not over power.
ResponseStats responseStats(const FrequencyResponse& response) {
    ResponseStats stats;
    const std::size_t n = std::min(response.frequencies.size(), response.magnitudesDb.size());
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float f = response.frequencies[i];
        // Written as a negated range test so that a NaN frequency is skipped too. Bins the
        // response does not count as measured stay out of every figure.
        if (!(f >= kLowestHz && f <= kHighestHz) || !response.measuredAt(f)) continue;
        const float db = response.magnitudesDb[i];
        // The first accepted bin seeds both extremes; starting from the default 0 would report a
        // peak of 0 for a response wholly below 0 dB.
        if (stats.binCount == 0) {
            stats.peak = db;
            stats.valley = db;
        } else {
            stats.peak = std::max(stats.peak, db);
            stats.valley = std::min(stats.valley, db);
        }
        sum += db;
        ++stats.binCount;
    }
    if (stats.binCount > 0) stats.average = sum / static_cast<float>(stats.binCount);
    stats.spread = stats.peak - stats.valley;
    return stats;
}

// Both limits are exclusive: a spread of exactly 12 is moderate and exactly 6 is good.
ResponseVerdict responseVerdict(float spread) {
    if (spread > kHighSpreadDb)
        return {"High variance (" + support::levelText(static_cast<double>(spread), 0) + ") -- room has significant resonances",
                "exclamationmark.triangle", ColorRole::Orange};
    if (spread > kModerateSpreadDb)
        return {"Moderate variance -- correction should improve clarity", "info.circle", ColorRole::Yellow};
    return {"Good -- room response is relatively flat", "checkmark.circle", ColorRole::Green};
}

std::string levelText(float db) { return db <= kSilentDb ? std::string("-inf dB") : support::gainText(static_cast<double>(db)); }

std::string spreadText(float spread) { return support::levelText(static_cast<double>(spread)); }

ResponseSummary summarizeResponse(const FrequencyResponse& response) {
    const ResponseStats stats = responseStats(response);
    return {levelText(stats.average), levelText(stats.peak), levelText(stats.valley), spreadText(stats.spread),
            responseVerdict(stats.spread)};
}

std::string positionCountText(std::size_t count) {
    return numtext::integer(static_cast<long long>(count)) + " position(s)";
}

std::string sampleCountText(std::size_t count) { return numtext::integer(static_cast<long long>(count)) + " samples"; }

// `prefix` must not be null, since a `std::string` is built from it.
std::string folderFailureText(const char* prefix, const std::exception_ptr& error) {
    return std::string(prefix) + MeasurementSessionCore::describe(error);
}

std::string loadProgressText(std::size_t done, std::size_t total) {
    // `done` counts finished files, so the one in progress is `done + 1`: 2 of 10 reads "3 of 10".
    // The cap keeps the last step at "10 of 10" rather than 11.
    return "Loading impulse response " + numtext::integer(static_cast<long long>(std::min(done + 1, total))) +
           " of " + numtext::integer(static_cast<long long>(total)) + "\u2026";
}

}  // namespace veltro::roomwizard
