#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Models/LevelRange.hpp"
#include "Platform/Files/Settings.hpp"

// User-defaults keys shared by several parts of the application, and the
// delay-to-distance text of the delay editors.
namespace veltro::UserPreferences {

namespace Key {
inline constexpr std::string_view peakHoldSeconds = "peakHoldSeconds";               // double, 1.5
inline constexpr std::string_view clipLatchSeconds = "clipLatchSeconds";             // double, 3.0
inline constexpr std::string_view spectrumSmoothingAlpha = "spectrumSmoothingAlpha"; // double, 0.6
inline constexpr std::string_view eqShowSpectrum = "eqShowSpectrum";                 // bool, true
inline constexpr std::string_view useImperialUnits = "useImperialUnits";             // bool, false
inline constexpr std::string_view fontScale = "fontScale";                           // FontScale raw value, "normal"
inline constexpr std::string_view adaptiveDspEnabled = "adaptiveDspEnabled";         // bool, false
inline constexpr std::string_view autoStartOnLaunch = "autoStartOnLaunch";           // bool, false
inline constexpr std::string_view latencyTargetMs = "latencyTargetMs";               // double ms, 10...1000, 40
inline constexpr std::string_view ioBufferFrames = "ioBufferFrames";                 // int frames, 64...1024, 256
inline constexpr std::string_view latencyMarginMs = "latencyMarginMs";               // double ms, 0.5...20, 3.5
inline constexpr std::string_view tapDriftCompensation = "tapDriftCompensation";     // bool, false
inline constexpr std::string_view autoRecoverStalledDevices = "autoRecoverStalledDevices";  // bool, true
inline constexpr std::string_view lastMasterVolumeDb = "lastMasterVolumeDb";         // float dB, read only when set
inline constexpr std::string_view lastMasterVolumeIsSet = "lastMasterVolumeIsSet";   // bool, false
inline constexpr std::string_view processingWasRunning = "processingWasRunning";     // bool, false
inline constexpr std::string_view didCleanTerminate = "didCleanTerminate";           // bool, false
inline constexpr std::string_view lastStopReason = "lastStopReason";                 // string, "none"; read only
inline constexpr std::string_view didOfferProfileFolderImport = "didOfferProfileFolderImport";
}  // namespace Key

// Values the readers use when a key is absent.
namespace Default {
inline constexpr double peakHoldSeconds = 1.5;
inline constexpr double clipLatchSeconds = 3.0;
inline constexpr double spectrumSmoothingAlpha = 0.6;
inline constexpr bool eqShowSpectrum = true;
inline constexpr bool useImperialUnits = false;
inline constexpr bool adaptiveDspEnabled = false;
inline constexpr bool autoStartOnLaunch = false;
}  // namespace Default

// The ranges the stored numbers are bounded to wherever they are read or written; the master's
// is the control API's. "ioBufferFrames" is one of levellimits::kIoBufferFrames.
namespace Range {
inline constexpr LevelRange peakHoldSeconds{0.5, 5.0};
inline constexpr LevelRange spectrumSmoothingAlpha{0.0, 0.99};  // the analyser's own limit
inline constexpr LevelRange clipLatchSeconds{1.0, 10.0};
inline constexpr LevelRange latencyTargetMs{10.0, 1000.0};
inline constexpr LevelRange latencyMarginMs{0.5, 20.0};
inline constexpr LevelRange lastMasterVolumeDb = levellimits::kVolumeDb;
}  // namespace Range

// A stored number bounded to `range`: the nearer end for one outside it, `fallback` when the key
// is absent or holds no number.
double boundedReading(const Settings& settings, std::string_view key, const LevelRange& range, double fallback);

// What a stored setting holds.
enum class SettingKind {
    flag,    // true or false (the numbers 1 and 0 as well)
    number,  // checked against its row of the table of stored fields
    text,
    bytes,
};

// One row per key the program keeps in the settings, whichever part reads it.
struct SettingRow {
    std::string_view key;
    SettingKind kind;
    // Why a value of the right kind cannot be taken (a text naming no case, bytes that hold no
    // record); nothing when it can. None: every value of the kind is taken.
    std::optional<std::string> (*check)(const SettingValue&) = nullptr;
    // The whole sentence said when the value cannot be taken, in place of the usual one.
    std::string_view unreadable = "";
};

// Every row; each key a part of the program reads from the settings has one.
std::span<const SettingRow> settingRows();
// The row of `key`; nothing when there is none.
const SettingRow* findSettingRow(std::string_view key);

// Why stored settings cannot be taken as they are, one sentence each, whatever form the value has:
// a value of another kind (a text where a number or a flag goes, a number where bytes go), one
// the store could not read at all (a list, bytes that are not base64), one outside a range that
// refuses it, a text naming no case, bytes that hold no record. None is used (each reads as its
// default, the master as the profile left it). Nothing when every one is taken.
std::vector<std::string> settingProblems(const Settings& settings);

// Approximate distance sound travels in `ms`: metric "≈ 34 cm" / "≈ 1.03 m"
// (343 m/s), imperial "≈ 5.4 in" / "≈ 7.9 ft" (13500 in/s). The unit follows
// |distance|; the sign is kept. Locale-independent.
std::string formatDelayDistance(double ms, bool useImperialUnits);
// Reads "useImperialUnits" (absent = metric) at the moment of the call.
std::string formatDelayDistance(double ms, const Settings& settings);

}  // namespace veltro::UserPreferences
