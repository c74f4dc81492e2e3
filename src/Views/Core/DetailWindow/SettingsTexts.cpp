/*
 * Replaces a stored number that is not finite or lies outside its row's inclusive bounds; nullopt
 * keeps it.
 */
#include "Views/Core/DetailWindow/SettingsTexts.hpp"

#include <cmath>

namespace veltro::settingspage {

std::optional<double> replacementFor(const NumberRow& row, double stored) {
    if (std::isfinite(stored) && stored >= row.lower && stored <= row.upper) return std::nullopt;
    return row.defaultValue;
}

}  // namespace veltro::settingspage
