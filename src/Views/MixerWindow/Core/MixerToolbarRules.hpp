#pragma once

#include <optional>
#include <string>

#include "Models/PlaybackState.hpp"
#include "Views/Support/Core/Theme.hpp"
#include "Views/Support/Core/ToolbarTexts.hpp"

// What the mixer window's toolbar shows for the controller's state: texts, symbols, colours,
// and sizes (the words, symbols and master scale it shares with the Operator toolbar are in
// Views/Support/Core/ToolbarTexts.hpp). Everything is derived anew from the five values it watches.
namespace veltro::mixerwindow {

// Layout, in logical pixels.
inline constexpr int kItemSpacing = 10;
inline constexpr int kGroupSpacing = 12;
inline constexpr int kStartLabelMinWidth = 64;
inline constexpr int kStatusDotSize = 8;
inline constexpr int kSliderWidth = 100;
// The master slider gives way down to this where the row is short.
inline constexpr int kSliderLeastWidth = 60;
inline constexpr int kReadoutWidth = 44;
inline constexpr int kReadoutPixelSize = 10;
inline constexpr int kTitlePixelSize = 13;
inline constexpr int kTitleTracking = 3;
inline constexpr int kProfileSymbolPixelSize = 11;
inline constexpr int kMuteSymbolPixelSize = 12;
inline constexpr int kPanicSymbolPixelSize = 14;
inline constexpr int kOperatorPixelSize = 12;
// A profile name wider than this is cut with an ellipsis on the button (its tooltip holds it whole),
// so that no name widens the window beyond its minimum.
inline constexpr int kProfileNameMaxWidth = 180;

inline constexpr const char* kToolbarTitle = "VELTRO DSP";
inline constexpr const char* kProfileSymbol = "square.stack.3d.up";
inline constexpr const char* kPanicSymbol = "exclamationmark.octagon.fill";
inline constexpr const char* kPanicName = "Panic, mute all outputs";
inline constexpr const char* kOperator = "Operator";
inline constexpr const char* kOperatorSymbol = "slider.horizontal.3";
inline constexpr const char* kOperatorHelp = "Routing, parametric EQ, Measure, profiles and settings";

// The controller values the toolbar reads.
struct ToolbarState {
    bool processing = false;
    bool comparing = false;
    std::optional<std::string> profile;
    float masterDb = 0.0f;
    bool muted = false;
    bool profileModified = false;
    PlaybackState playback{};
};

struct ToolbarLook {
    std::string startStopText;
    std::string startStopSymbol;
    ColorRole startStopTint = ColorRole::Accent;
    ColorRole statusDot = ColorRole::Grey;
    bool showsAB = false;
    std::string abText;
    ColorRole abTextRole = ColorRole::Primary;
    std::optional<ColorRole> abTint;
    std::string profileText;
    // The modified mark follows the (possibly shortened) name.
    std::string profileMark;
    std::string muteSymbol;
    ColorRole muteRole = ColorRole::Primary;
    std::string readout;
    ColorRole readoutRole = ColorRole::Primary;
    // Why processing waits or stalled, on the status dot.
    std::string statusHelp;
    friend bool operator==(const ToolbarLook&, const ToolbarLook&) = default;
};

ToolbarLook toolbarLook(const ToolbarState& state, const support::ToolbarTexts& texts = support::kToolbarTexts);

}  // namespace veltro::mixerwindow
