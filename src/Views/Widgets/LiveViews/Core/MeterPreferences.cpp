#include "Views/Widgets/LiveViews/Core/MeterPreferences.hpp"

#include "Models/UserPreferences.hpp"
#include "Platform/Files/Settings.hpp"

namespace veltro {

double meterPeakHoldSeconds(const Settings& settings) {
    return settings.getDouble(UserPreferences::Key::peakHoldSeconds).value_or(UserPreferences::Default::peakHoldSeconds);
}

double meterClipLatchSeconds(const Settings& settings) {
    return settings.getDouble(UserPreferences::Key::clipLatchSeconds).value_or(UserPreferences::Default::clipLatchSeconds);
}

}  // namespace veltro
