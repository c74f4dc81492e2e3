#pragma once

#include "Views/Support/Core/QuantityText.hpp"

// The limiter and hard clip controls of one bus: texts, slider scales and the ceiling a switch-on sends.
namespace veltro::routing {

// The page's fixed texts.
struct OutputCapTexts {
    const char* limiterSection = "Peak limiter";
    const char* limiterSwitch = "Look-ahead peak limiter";
    const char* limiterCaption = "1.5 ms look-ahead, instant attack, linked stereo. This is the protection path.";
    const char* clipSection = "Hard clip ceiling";
    const char* clipSwitch = "Enable hard clipping";
    const char* clipCaption =
        "Optional last-resort clip. Distorts. The look-ahead limiter above is the protection path.";
    const char* capValueFormat = support::kFullScaleFormat;
};
inline constexpr OutputCapTexts kOutputCapTexts{};
inline constexpr double kThresholdLower = -12.0;
inline constexpr double kThresholdUpper = 0.0;
inline constexpr double kThresholdStep = 0.1;

inline constexpr double kCeilingLower = -60.0;
inline constexpr double kCeilingUpper = 0.0;
inline constexpr double kCeilingStep = 0.5;
// Every switch-on starts here; a ceiling chosen earlier is not remembered.
inline constexpr float kSwitchOnCeilingDb = -6.0f;

inline constexpr int kCapValueWidth = 90;

}  // namespace veltro::routing
