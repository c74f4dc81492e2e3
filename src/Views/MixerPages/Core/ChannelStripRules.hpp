#pragma once

#include <string>
#include <vector>

#include "Models/OutputBusConfig.hpp"
#include "Views/Support/Core/Theme.hpp"

// What the per-bus strip and the master strip show besides their controls: sizes, texts, the badges
// of one bus and the rule that tints a strip.
namespace veltro::channelstrip {

inline constexpr int kColumnWidth = 164;
inline constexpr int kSidePadding = 4;
inline constexpr int kSpacing = 4;
inline constexpr int kNameWidth = 152;
inline constexpr int kNameHeight = 36;
inline constexpr int kMeterWidth = 22;
inline constexpr int kMeterHeight = 80;
inline constexpr int kFaderHeight = 100;
inline constexpr float kFaderLower = -60.0f;
inline constexpr float kFaderUpper = 12.0f;
inline constexpr int kToggleWidth = 20;
inline constexpr int kToggleHeight = 16;
inline constexpr double kCornerRadius = 6.0;
inline constexpr double kSilencedTint = 0.06;
inline constexpr double kSoloOutlineWidth = 1.5;
inline constexpr double kSoloOutlineOpacity = 0.6;
inline constexpr double kSilencedReadoutOpacity = 0.6;

inline constexpr const char* kStalled = "Output stalled";
inline constexpr const char* kStalledSymbol = "exclamationmark.triangle.fill";
inline constexpr const char* kMute = "M";
inline constexpr const char* kSolo = "S";
inline constexpr const char* kEQ = "EQ";
inline constexpr const char* kEQHelp = "Open Operator ▸ Parametric EQ for this bus";
inline constexpr const char* kSettingsSymbol = "slider.horizontal.3";
inline constexpr const char* kSettingsHelp = "Configure DSP for this bus";
// The Operator window's parametric EQ tab.
inline constexpr int kEQTab = 1;

struct Badge {
    const char* text;
    ColorRole color;
    const char* help;
    friend bool operator==(const Badge&, const Badge&) = default;
};
inline constexpr Badge kCrossoverBadge{"XO", ColorRole::Blue,
                                       "Crossover: high-pass / low-pass filters protect this speaker’s frequency range"};
inline constexpr Badge kEQBadge{"EQ", ColorRole::Purple, "Parametric EQ: tone and room correction filters for this bus"};
inline constexpr Badge kDelayBadge{"Δ", ColorRole::Cyan, "Delay: time alignment for this speaker"};
inline constexpr Badge kPolarityBadge{"ø", ColorRole::Orange, "Polarity inverted: reverses this speaker’s signal phase"};
inline constexpr Badge kClipBadge{"CL", ColorRole::Orange, "Hard clip ceiling: clips samples above the configured dBFS cap"};

// The badges that apply to `bus`, in display order.
std::vector<Badge> badges(const OutputBusConfig& bus);

// True when any bus of the live list is soloed.
bool isSoloActive(const std::vector<OutputBusConfig>& liveBuses);
// The strip's copy is muted, or a solo is active elsewhere and the copy is not soloed. Whether the
// bus is enabled plays no part.
bool isSilenced(const OutputBusConfig& copy, bool soloActive);

// "Lim -0.1".
std::string limiterText(float thresholdDb);
// "Clip: -6 dBFS": the cap's whole part toward zero; "Clip: — dBFS" for a cap with no whole number.
std::string clipText(float capDb);

}  // namespace veltro::channelstrip

namespace veltro::masterstrip {

inline constexpr int kColumnWidth = 56;
inline constexpr int kSidePadding = 6;
inline constexpr int kSpacing = 4;
inline constexpr int kMeterWidth = 22;
inline constexpr int kMeterHeight = 80;
inline constexpr int kFaderHeight = 100;
inline constexpr int kMuteWidth = 24;
inline constexpr int kMuteHeight = 20;
inline constexpr double kCornerRadius = 6.0;
// The panel's opaque grey, 12 % white.
inline constexpr Rgba kPanel{31, 31, 31, 255};

inline constexpr const char* kTitle = "MASTER";
inline constexpr const char* kMuted = "MUTED";
inline constexpr const char* kMute = "M";

struct Readout {
    std::string text;
    bool muted;
    friend bool operator==(const Readout&, const Readout&) = default;
};
// "MUTED" while muted, otherwise the level text.
Readout readout(float volumeDb, bool muted);

}  // namespace veltro::masterstrip
