/*
 * Breaks a duration down by a table of units, starting at the largest that fits and passing each
 * remainder to the next.
 */
#include "Views/Support/Core/RelativeTimeText.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

struct Unit {
    std::int64_t seconds;
    const char* one;
    const char* many;
};

constexpr std::int64_t kDay = 86400;
// Must stay in descending order and end with one second, where the search for the first unit
// stops.
constexpr std::array<Unit, 7> kUnits{{
    {365 * kDay, "yr", "yr"},
    {30 * kDay, "mo", "mo"},
    {7 * kDay, "wk", "wk"},
    {kDay, "day", "days"},
    {3600, "hr", "hr"},
    {60, "min", "min"},
    {1, "sec", "sec"},
}};

// Far beyond any date a view shows, and well inside the 64-bit range.
constexpr double kLargest = 1e15;

}  // namespace

std::string relativeTimeText(double seconds, int maxUnits) {
    if (!std::isfinite(seconds) || seconds < 0.0) return "0 sec";
    // Capped before the cast, since converting a double outside the integer's range is undefined.
    auto rest = static_cast<std::int64_t>(std::min(seconds, kLargest));
    std::size_t first = 0;
    while (first + 1 < kUnits.size() && rest < kUnits[first].seconds) ++first;

    std::string text;
    // The limit spans table rows, not printed units: 3605 seconds with two units covers hours and
    // minutes, so it reads "1 hr" without the 5 seconds.
    const std::size_t end = std::min(kUnits.size(), first + static_cast<std::size_t>(std::max(maxUnits, 1)));
    for (std::size_t i = first; i < end; ++i) {
        const std::int64_t count = rest / kUnits[i].seconds;
        rest %= kUnits[i].seconds;
        if (count == 0 && i != first) continue;
        if (!text.empty()) text += ", ";
        text += numtext::integer(count);
        text += ' ';
        text += count == 1 ? kUnits[i].one : kUnits[i].many;
    }
    return text;
}

}  // namespace veltro
