/*
 * Maps the interface text sizes to their stored text, display name and size factor, and reads the
 * chosen size back from the settings.
 */
#include "Models/FontScale.hpp"

#include "Models/UserPreferences.hpp"

namespace veltro {

std::string_view rawValue(FontScale scale) {
    switch (scale) {
        case FontScale::compact: return "compact";
        case FontScale::normal: return "normal";
        case FontScale::large: return "large";
    }
    // Reached only by a value outside the enum, such as one cast from an integer.
    return "normal";
}

std::string_view displayName(FontScale scale) {
    switch (scale) {
        case FontScale::compact: return "Compact";
        case FontScale::normal: return "Normal";
        case FontScale::large: return "Large";
    }
    return "Normal";
}

double multiplier(FontScale scale) {
    switch (scale) {
        case FontScale::compact: return 0.9;
        case FontScale::normal: return 1.0;
        case FontScale::large: return 1.15;
    }
    return 1.0;
}

std::optional<FontScale> fontScaleFromRawValue(std::string_view text) {
    // Searches by rawValue, so a new size can be read back only once it is also in kAllFontScales.
    // The match is exact: "Large" gives nothing.
    for (const auto scale : kAllFontScales)
        if (rawValue(scale) == text) return scale;
    return std::nullopt;
}

FontScale currentFontScale(const Settings& settings) {
    const auto stored = settings.getString(UserPreferences::Key::fontScale);
    if (!stored) return FontScale::normal;
    return fontScaleFromRawValue(*stored).value_or(FontScale::normal);
}

}  // namespace veltro
