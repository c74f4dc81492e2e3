#pragma once

#include <string>
#include <vector>

#include "Controller/Operator/OperatorTab.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Views/Support/Core/Theme.hpp"

// What the per-bus strip and the master strip show besides their controls: sizes, texts, the badges
// of one bus and the rule that tints a strip.
namespace veltro::mixerpages {

inline constexpr int kStripColumnWidth = 164;
inline constexpr int kStripSidePadding = 4;
inline constexpr int kStripSpacing = 4;
inline constexpr int kStripNameWidth = 152;
inline constexpr int kStripNameHeight = 36;
inline constexpr int kStripMeterWidth = 22;
inline constexpr int kStripMeterHeight = 80;
inline constexpr int kStripFaderHeight = 100;
inline constexpr float kStripFaderLower = -60.0f;
inline constexpr float kStripFaderUpper = 12.0f;
inline constexpr int kStripToggleWidth = 20;
inline constexpr int kStripToggleHeight = 16;
inline constexpr double kStripCornerRadius = 6.0;
inline constexpr double kStripSilencedTint = 0.06;
inline constexpr double kStripSoloOutlineWidth = 1.5;
inline constexpr double kStripSoloOutlineOpacity = 0.6;
inline constexpr double kStripSilencedReadoutOpacity = 0.6;

inline constexpr const char* kStripStalled = "Output stalled";
inline constexpr const char* kStripStalledSymbol = "exclamationmark.triangle.fill";
inline constexpr const char* kStripMute = "M";
inline constexpr const char* kStripSolo = "S";
inline constexpr const char* kStripEQ = "EQ";
inline constexpr const char* kStripEQHelp = "Open Operator ▸ Parametric EQ for this bus";
inline constexpr const char* kStripSettingsSymbol = "slider.horizontal.3";
inline constexpr const char* kStripSettingsHelp = "Configure DSP for this bus";
// The Operator window's parametric EQ tab.
inline constexpr OperatorTab kStripEQTab = OperatorTab::ParametricEQ;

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

}  // namespace veltro::mixerpages

namespace veltro::mixerpages {

inline constexpr int kMasterColumnWidth = 56;
inline constexpr int kMasterSidePadding = 6;
inline constexpr int kMasterSpacing = 4;
inline constexpr int kMasterMeterWidth = 22;
inline constexpr int kMasterMeterHeight = 80;
inline constexpr int kMasterFaderHeight = 100;
inline constexpr int kMasterMuteWidth = 24;
inline constexpr int kMasterMuteHeight = 20;
inline constexpr double kMasterCornerRadius = 6.0;
// The panel's opaque grey, 12 % white.
inline constexpr Rgba kMasterPanel{31, 31, 31, 255};

inline constexpr const char* kMasterTitle = "MASTER";
inline constexpr const char* kMasterMuted = "MUTED";
inline constexpr const char* kMasterMute = "M";

struct MasterReadout {
    std::string text;
    bool muted;
    friend bool operator==(const MasterReadout&, const MasterReadout&) = default;
};
// "MUTED" while muted, otherwise the level text.
MasterReadout masterReadout(float volumeDb, bool muted);

}  // namespace veltro::mixerpages
