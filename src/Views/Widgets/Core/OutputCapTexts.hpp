#pragma once

// The limiter and hard clip controls of one bus: texts, slider scales and the ceiling a switch-on sends.
namespace veltro::widgets {

inline constexpr const char* kLimiterSection = "Peak limiter";
inline constexpr const char* kLimiterSwitch = "Look-ahead peak limiter";
inline constexpr const char* kLimiterCaption = "1.5 ms look-ahead, instant attack, linked stereo. This is the protection path.";
inline constexpr double kThresholdLower = -12.0;
inline constexpr double kThresholdUpper = 0.0;
inline constexpr double kThresholdStep = 0.1;

inline constexpr const char* kClipSection = "Hard clip ceiling";
inline constexpr const char* kClipSwitch = "Enable hard clipping";
inline constexpr const char* kClipCaption =
    "Optional last-resort clip. Distorts. The look-ahead limiter above is the protection path.";
inline constexpr double kCeilingLower = -60.0;
inline constexpr double kCeilingUpper = 0.0;
inline constexpr double kCeilingStep = 0.5;
// Every switch-on starts here; a ceiling chosen earlier is not remembered.
inline constexpr float kSwitchOnCeilingDb = -6.0f;

inline constexpr const char* kCapValueFormat = "%.1f dBFS";
inline constexpr int kCapValueWidth = 90;

}  // namespace veltro::widgets
