#pragma once

#include <optional>
#include <string>

#include "Models/PlaybackState.hpp"
#include "Views/Support/Core/DesktopTexts.hpp"
#include "Views/Support/Core/Theme.hpp"
#include "Views/Support/Core/ToolbarTexts.hpp"

// What the Operator window's toolbar shows for the controller's state: its texts, symbols, colours
// and sizes. Everything is derived anew from the values the toolbar watches.
namespace veltro::operatorwindow {

// The row, in logical pixels.
inline constexpr int kToolbarRowSpacing = 12;
inline constexpr int kHorizontalPadding = 16;
inline constexpr int kVerticalPadding = 8;
// The status pill: dot, glow around it while running, text.
inline constexpr int kPillSpacing = 5;
inline constexpr int kPillHorizontalPadding = 10;
inline constexpr int kPillVerticalPadding = 5;
inline constexpr int kPillCornerRadius = 6;
inline constexpr double kPillFillOpacity = 0.08;
inline constexpr int kStatusDotSize = 7;
inline constexpr int kGlowSize = 14;
inline constexpr double kGlowOpacity = 0.3;
inline constexpr int kStatusPixelSize = 11;
// The master group.
inline constexpr int kMasterSpacing = 8;
inline constexpr int kMuteSymbolPixelSize = 14;
inline constexpr int kSliderWidth = 220;
// The master slider gives way down to this where the row is short, before the profile name is cut.
inline constexpr int kSliderLeastWidth = 100;
inline constexpr int kLevelWidth = 60;
inline constexpr int kLevelPixelSize = 12;
// The dividers after the loudness readout and before the profile name.
inline constexpr int kLoudnessDividerHeight = 18;
inline constexpr int kProfileDividerHeight = 16;

// The page's fixed texts.
struct OperatorToolbarTexts {
    const char* capturing = "Capturing system audio";
    const char* stopped = "Stopped";
    const char* muteHelp = "Toggle master mute";
    // The words it shares with the mixer window's toolbar and the desktop's shortcut wording.
    const support::ToolbarTexts& toolbar = support::kToolbarTexts;
    const support::DesktopTexts& desktop = support::kDesktopTexts;
};
inline constexpr OperatorToolbarTexts kOperatorToolbarTexts{};

// The start/stop help texts and the A/B help, each naming its shortcut.
std::string startStopHelp(bool processing, const OperatorToolbarTexts& texts = kOperatorToolbarTexts);
std::string abHelp(const OperatorToolbarTexts& texts = kOperatorToolbarTexts);

// "-∞ dB" at −60 dB and below, otherwise one decimal and " dB", with no plus sign.
std::string levelText(float db);

// The controller values the toolbar reads.
struct ToolbarState {
    bool processing = false;
    bool comparing = false;
    bool muted = false;
    float masterDb = 0.0f;
    std::optional<std::string> profile;
    bool profileModified = false;
    PlaybackState playback{};
};

struct ToolbarLook {
    std::string startStopText;
    std::string startStopSymbol;
    std::string startStopHelp;
    ColorRole startStopTint = ColorRole::Accent;
    std::string statusText;
    ColorRole statusDot = ColorRole::Grey;
    bool glows = false;
    bool showsAB = false;
    std::string abText;
    std::optional<ColorRole> abTint;
    bool showsLoudness = false;
    std::string muteSymbol;
    ColorRole muteRole = ColorRole::Primary;
    std::string levelText;
    // With the modified mark while the buses differ from the profile.
    std::optional<std::string> profileName;
    std::string profileHelp;
    // Why processing waits or stalled, on the status pill.
    std::string statusHelp;
    friend bool operator==(const ToolbarLook&, const ToolbarLook&) = default;
};

ToolbarLook toolbarLook(const ToolbarState& state, const OperatorToolbarTexts& texts = kOperatorToolbarTexts);

}  // namespace veltro::operatorwindow
