#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Models/Uuid.hpp"
#include "Views/Widgets/Controls/Core/ProfileNameText.hpp"

// The tray panel's texts and rules: slider snapping, level texts, how a bus row follows its bus,
// which sections show, and the profile picker's items.
namespace veltro::traypanel {

inline constexpr int kPanelWidth = 440;
inline constexpr int kSpectrumHeight = 40;
inline constexpr double kMeterHeight = 24.0;
inline constexpr int kMeterWidth = 14;
inline constexpr int kProfilePickerWidth = 100;
inline constexpr float kSliderMinimumDb = -60.0f;
inline constexpr float kSliderMaximumDb = 12.0f;
// Fine enough that a pointer cannot tell the slider from a continuous one.
inline constexpr double kSliderStepDb = 0.01;
// A bus row takes its bus's new level only when it moved by more than this.
inline constexpr float kRowFollowThresholdDb = 0.05f;

inline constexpr const char* kTitle = "Veltro DSP";
inline constexpr const char* kBypassBadge = "EQ BYPASSED";
inline constexpr const char* kActive = "Active";
inline constexpr const char* kInactive = "Inactive";
inline constexpr const char* kStallBanner = "Output stalled \u2014 check the affected bus";
inline constexpr const char* kMaster = "Master";
inline constexpr const char* kMuted = "Muted";
inline constexpr const char* kNoBuses = "No output buses configured";
inline constexpr const char* kOpenWebConsole = "Open web console";
inline constexpr const char* kCompareHelp =
    "Compare user EQ and room correction; keep crossover, level, and speaker controls";
inline constexpr const char* kProfilePlaceholder = widgets::kNoProfileText;
inline constexpr const char* kProfilePickerName = "Profile";
// The banners' "×" as a screen reader reads it, by banner: both dismiss the error text.
inline constexpr const char* kDismissErrorName = "Dismiss";
inline constexpr const char* kDismissFromStallName = "Stall banner dismiss";
inline constexpr const char* kSwitchProfileHelp = "Switch profile";
inline constexpr const char* kMixer = "Mixer";
inline constexpr const char* kOperator = "Operator";
inline constexpr const char* kQuit = "Quit";

// "http://127.0.0.1:<port>/console/"; empty while no port is known (0).
std::string webConsoleAddress(std::uint16_t port);
inline constexpr const char* kWebConsoleNotYet = "The control API is not listening yet.";
// Why "Open web console" is disabled: the listener's problem, or that it is not up yet; empty
// while it listens (a port that is not ours may lead to someone else's page).
std::string webConsoleUnavailableReason(bool ready, const std::optional<std::string>& problem);

// A slider position snapped to 0.5 dB: round(2 v) / 2 in single precision, halves away from zero.
float snapToHalfDb(float db);
// The level a slider's report sets: the level held (off the half-decibel grid or outside the
// slider's range) when a step came back to it, otherwise the report snapped to 0.5 dB.
float chosenLevel(double reported, float held);
// The sliders' keys and wheel step on round half decibels.
inline constexpr double kSliderKeyGridDb = 0.5;

// "Muted" while muted, "-∞ dB" at or below -60 dB, else "%.1f dB".
std::string masterLevelText(bool muted, float db);
// The bus's own mute only: "Muted", "-∞" at or below -60 dB, else "%.1f" without a unit.
std::string busLevelText(bool muted, float db);

// The level a shown bus row keeps when its bus now has `configDb`: the bus's level when the two
// differ by more than 0.05 dB, the row's own otherwise.
float followedRowLevel(float rowDb, float configDb);

enum class Section {
    Header,
    Divider,
    NoAudioSessionBanner,
    UnreadableWorkingSetBanner,
    UnreadableSettingsBanner,
    StallBanner,
    ErrorBanner,
    // While a panic holds: what it did and its clear.
    PanicBar,
    Master,
    Spectrum,
    NoBuses,
    BusRow,
    // The inset line after a bus row.
    RowDivider,
    WebConsole,
    Footer,
};

struct PanelConditions {
    bool stalled = false;
    bool hasError = false;
    bool processing = false;
    std::vector<Uuid> busIds;  // in list order
    bool noAudioSession = false;  // simulated devices because no PipeWire session answered
    bool unreadableWorkingSet = false;  // the start's working set could not be read, not yet dismissed
    bool unreadableSettings = false;    // settings the start could not take, not yet dismissed
    bool panic = false;  // a panic holds
};

// The panel's sections top to bottom; a bus row is followed by its inset line unless its id is the
// last bus's.
std::vector<Section> panelSections(const PanelConditions& conditions);
bool rowHasDivider(const std::vector<Uuid>& busIds, std::size_t index);

// The picker's items: "No profile" with the empty tag, then each name tagged with itself.
struct PickerItem {
    std::string text;
    std::string tag;
    friend bool operator==(const PickerItem&, const PickerItem&) = default;
};
std::vector<PickerItem> profilePickerItems(const std::vector<std::string>& names);
// Whether an item's tag names the active profile ("" stands for none), by the store's name rule.
bool isActiveTag(const std::string& tag, const std::optional<std::string>& activeName);
// The index of the item whose tag is the active name (or "" without one); nothing when none is.
std::optional<std::size_t> profilePickerSelection(const std::vector<PickerItem>& items,
                                                  const std::optional<std::string>& activeName);

}  // namespace veltro::traypanel
