/*
 * Reads the two meter times from the settings, each through the same helper with its own key,
 * range and default, so the meter code needs to know none of these. LevelBarBallistics narrows the
 * results to float.
 */
#include "Views/Widgets/LiveViews/Core/MeterPreferences.hpp"

#include "Models/UserPreferences.hpp"
#include "Platform/Files/Settings.hpp"

namespace veltro {

double meterPeakHoldSeconds(const Settings& settings) {
    return UserPreferences::boundedReading(settings, UserPreferences::Key::peakHoldSeconds, UserPreferences::Range::peakHoldSeconds,
                                          UserPreferences::Default::peakHoldSeconds);
}

double meterClipLatchSeconds(const Settings& settings) {
    return UserPreferences::boundedReading(settings, UserPreferences::Key::clipLatchSeconds, UserPreferences::Range::clipLatchSeconds,
                                          UserPreferences::Default::clipLatchSeconds);
}

}  // namespace veltro
