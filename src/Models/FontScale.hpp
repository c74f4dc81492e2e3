#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "Platform/Files/Settings.hpp"

namespace veltro {

// The interface text sizes offered by the settings tab.
enum class FontScale { compact, normal, large };

inline constexpr std::array<FontScale, 3> kAllFontScales = {FontScale::compact, FontScale::normal, FontScale::large};

// "compact", "normal", "large"; also the identity used in lists.
std::string_view rawValue(FontScale scale);
std::string_view displayName(FontScale scale);
double multiplier(FontScale scale);  // 0.9, 1.0, 1.15
std::optional<FontScale> fontScaleFromRawValue(std::string_view text);
// The stored "fontScale", or normal when absent or naming no case.
FontScale currentFontScale(const Settings& settings);

}  // namespace veltro
