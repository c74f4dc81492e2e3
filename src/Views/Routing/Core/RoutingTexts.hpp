#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"
#include "Views/Routing/Core/OutputCapTexts.hpp"

namespace veltro {

class Settings;

// The Routing tab of the Operator window: its texts and sizes, what its editor pane shows, what the
// add-bus popover offers, and the figures of the bus editor.
namespace routing {

// The page's fixed texts.
struct RoutingTexts {
    // The tab: bus list beside the editor pane.
    const char* listTitle = "Output Buses";
    const char* noBusesTitle = "No Output Buses";
    const char* noBusesDescription = "Click + to add an output device";
    const char* noBusesSymbol = "speaker.slash";
    const char* placeholderSymbol = "speaker.wave.2";
    const char* placeholderTitle = "Select a Bus";
    const char* placeholderDescription = "Select an output bus to configure it";
    // The add-bus popover.
    const char* popoverTitle = "Available Devices";
    const char* allAssigned = "All devices already assigned";
    const char* addSymbol = "plus.circle";
    // The bus editor's sections and controls.
    const char* generalSection = "General";
    const char* volumeSection = "Volume";
    const char* timeAlignmentSection = "Time Alignment";
    const char* name = "Name";
    const char* enabled = "Enabled";
    const char* solo = "Solo";
    const char* muted = "Muted";
    const char* polarity = "Invert \u00F8";
    const char* polarityToolTip =
        "Phase flip \u2014 negates samples. Essential for 2.1 sub alignment when the sub sounds thin at the crossover point.";
    const char* enabledToolTip = "Enable or silence this output";
    const char* enabledLockedToolTip = "Stop processing to enable this output";
    const char* deviceNotConnected = "Device not connected";
    const char* deviceNotConnectedSymbol = "exclamationmark.triangle";
    // The bus editor's correction filter section, shown while the bus has one.
    const char* correctionSection = "Correction Filter";
    const char* removeCorrection = "Remove";
    const char* removeCorrectionToolTip = "Take the correction filter off this bus";
    const char* attachCorrection = "Attach again";
    const char* attachCorrectionToolTip = "Put the removed correction filter back on this bus";
    // The bus editor's limiter and clip ceiling.
    const OutputCapTexts& outputCap = kOutputCapTexts;
};
inline constexpr RoutingTexts kRoutingTexts{};
inline constexpr int kListMinWidth = 220;
inline constexpr int kListMaxWidth = 300;
inline constexpr int kEditorMinWidth = 450;

inline constexpr int kPopoverMinWidth = 280;
inline constexpr int kPopoverSpacing = 8;
inline constexpr int kPopoverTitleGap = 4;      // extra, under the title
inline constexpr int kPopoverAllAssignedGap = 4;  // above and below the note

inline constexpr int kToggleSpacing = 18;
inline constexpr int kPolarityDotGap = 3;
inline constexpr int kPolarityDotSize = 6;

inline constexpr double kVolumeLower = -60.0;
inline constexpr double kVolumeUpper = 12.0;
inline constexpr double kVolumeStep = 0.5;
inline constexpr int kVolumeSpacing = 10;
inline constexpr int kVolumeTextWidth = 62;
inline constexpr int kVolumeTextPixelSize = 12;
inline constexpr double kVolumeMeterHeight = 24.0;
inline constexpr int kVolumeMeterWidth = 18;

inline constexpr double kDelayLower = 0.0;
inline constexpr double kDelayUpper = 100.0;
inline constexpr double kDelayStep = 0.05;
inline constexpr int kDelaySpacing = 12;
inline constexpr int kDelayTextWidth = 70;
inline constexpr int kDelayTextPixelSize = 13;

// The bus the editor pane edits: the selected one, at the first position holding its id.
struct EditorTarget {
    Uuid id;
    std::size_t index = 0;
    friend bool operator==(const EditorTarget&, const EditorTarget&) = default;
};
// Nothing (the placeholder) when nothing is selected or the selection names no bus of the list.
std::optional<EditorTarget> editorTarget(const std::vector<OutputBusConfig>& buses, const std::optional<Uuid>& selected);

// One row of the add-bus popover.
struct OfferedDevice {
    AudioOutputDevice device;
    std::string label;   // told apart from equal names among all devices, offered or not
    std::string detail;  // "2ch @ 48000Hz"
};
// The devices, in list order, whose UID no bus uses (every bus counts; exact comparison).
std::vector<OfferedDevice> offeredDevices(const std::vector<OutputBusConfig>& buses,
                                          const std::vector<AudioOutputDevice>& devices);
// "8ch @ 44100Hz": the channel count and the whole part of the nominal rate ("—" when it has none).
std::string deviceLine(const AudioOutputDevice& device);

// "-∞ dB" at −60 dB and below (display only: −60 dB is a gain, not silence), else "%+.1f dB".
std::string volumeText(float db);
// "%.2f ms" of the delay; no delay reads 0.
std::string delayText(std::optional<double> ms);
// "≈ 34 cm physical distance" in the unit the settings ask for at this call; nothing unless the
// delay is above 0.
std::optional<std::string> distanceLine(std::optional<double> ms, const Settings& settings);

// "Removed: <line>".
inline std::string removedCorrectionLine(const std::string& line) { return "Removed: " + line; }
// "4096 taps at 48000 Hz": the tap count and the design rate's whole part.
std::string correctionFilterLine(const BusCorrectionFIR& filter);
// What the bus editor says of the filter: its line while it plays, "<line> (not playing)" while
// the bus has no running output, "Missing: <why>" when it could not be loaded.
std::string correctionFilterState(const BusCorrectionFIR& filter, bool playing, const std::optional<std::string>& missing);

// The "Enabled" toggle: usable while the controller would take a change of it.
struct EnabledToggle {
    bool enabled = true;
    const char* toolTip = kRoutingTexts.enabledToolTip;
};
EnabledToggle enabledToggle(bool controllerTakesChange, const RoutingTexts& texts = kRoutingTexts);

}  // namespace routing
}  // namespace veltro
