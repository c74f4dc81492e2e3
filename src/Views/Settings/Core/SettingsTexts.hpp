#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Controller/Core/ControllerSettings.hpp"
#include "Models/NowPlayingMetadata.hpp"
#include "Models/UserPreferences.hpp"
#include "Views/MixerPages/Hardware/Core/HardwareTexts.hpp"
#include "Views/Settings/Core/KeyboardVolumeTexts.hpp"
#include "Views/Settings/Core/UpdateTexts.hpp"
#include "Views/Support/Core/DesktopTexts.hpp"

// The Settings tab of the Operator window: its sections, texts and sizes, the settings its own
// controls store, and the range rule of its two number fields.
namespace veltro::settings {

// The form's sections, top to bottom; each titled group is named "section-<title>".
inline constexpr std::array<const char*, 12> kSectionTitles = {
    "Hardware",         "Display", "Metering",     "Keyboard volume", "Profiles folder",  "Measurement export folder",
    "Audio continuity", "Startup", "Adaptive DSP", "Local API",       "Software Updates", "About"};
enum class Section { Hardware, Display, Metering, KeyboardVolume, ProfilesFolder, MeasurementExportFolder, AudioContinuity,
                     Startup, AdaptiveDsp, LocalApi, SoftwareUpdates, About };

// The page's fixed texts.
struct SettingsTexts {
    // Display.
    const char* fontSize = "Font size";
    const char* fontSizeHelp = "Affects font sizes across all panels.";
    const char* imperialUnits = "Imperial units (inches / feet)";
    const char* imperialUnitsHelp =
        "When enabled, time alignment distances are shown in inches or feet instead of cm or meters.";
    const char* ioBuffer = "IO buffer (frames)";
    const char* ioBufferHelp =
        "Requested per capture and output client; the granted size is reported by /status.";
    const char* tapDrift = "Tap drift compensation";
    const char* tapDriftHelp =
        "Applied at the next start. Disabled avoids the tap's extra resampling stage; per-bus drift correction remains active.";
    const char* recoverStalled = "Recover stalled output devices";
    const char* recoverStalledHelp =
        "After 3 seconds without device IO, attempt one sample-rate reset and restore the original rate.";
    // Keyboard volume: the status sentence, the desktop's explanation and three buttons (the first as
    // in the keyboard volume strip).
    const char* checkPermissionAgain = "Check permission again";
    // Profiles folder.
    const char* importProfiles = "Import profiles\u2026";
    // Measurement export folder.
    const char* noExportFolder = "No export folder selected";
    const char* exportFolderNote =
        "Choose once to also save future measurement WAV files and results here. Originals stay in the app\u2019s "
        "temporary Measurements folder.";
    const char* chooseExportFolder = "Choose folder\u2026";
    const char* changeExportFolder = "Change folder\u2026";
    const char* clearExportFolder = "Clear";
    const char* exportDialogTitle = "Measurement export folder";
    const char* exportDialogMessage = "Allow Veltro DSP to copy future measurement results to this folder.";
    // Startup.
    const char* launchAtLogin = "Launch at login";
    const char* autoStart = "Auto-start processing on launch";
    const char* autoStartHelp =
        "If enabled, or if processing was running last time, processing resumes ~0.5 s after launch with the buses and "
        "master volume as they were.";
    // Adaptive DSP: the switch and the last now-playing record, one row per present, non-empty field.
    const char* adaptiveEq = "Enable adaptive EQ from now-playing metadata";
    const char* adaptiveEqHelp =
        "When the Veltro Player (or another app) pushes track metadata via the local API, apply a genre-based EQ preset "
        "to the selected bus.";
    const char* lastMetadata = "Last received metadata";
    // Local API: the address, the listener's state and the reference note.
    const char* endpoint = "Endpoint";
    const char* copyEndpointHelp = "Copy endpoint URL";
    const char* apiStatus = "Status";
    const char* apiRunning = "running on loopback";
    const char* apiNotReachable = "not reachable";
    const char* noPortYet = "no port chosen yet";
    // About.
    const char* version = "Version";
    const char* build = "Build";
    const char* engine = "Engine";
    const char* author = "Author";
    const char* engineName = "Veltro DSP engine";
    const char* authorName = "The Veltro DSP team";
    // The texts of the parts it shares: the hardware assignments, the keyboard volume buttons, the
    // update section, and the desktop's wording of keyboard volume, profiles folder and autostart.
    const mixerpages::HardwareTexts& hardware = mixerpages::kHardwareTexts;
    const KeyboardVolumeTexts& keyboardVolume = kKeyboardVolumeTexts;
    const UpdateTexts& updates = kUpdateTexts;
    const support::DesktopTexts& desktop = support::kDesktopTexts;
};
inline constexpr SettingsTexts kSettingsTexts{};

// Metering: a label and its value over a full-width slider.
struct MeteringRow {
    const char* label;
    std::string_view key;
    double defaultValue;
    double lower, upper, step;  // the slider
    LevelRange stored;          // what its readers bound the stored value to, and so the text shows
    const char* format;  // NumberFormat of the stored value
    const char* help;    // on the slider; empty for none
};
inline constexpr std::array<MeteringRow, 3> kMeteringRows = {{
    {"Peak hold time", UserPreferences::Key::peakHoldSeconds, UserPreferences::Default::peakHoldSeconds,
     UserPreferences::Range::peakHoldSeconds.low, UserPreferences::Range::peakHoldSeconds.high, 0.1,
     UserPreferences::Range::peakHoldSeconds, "%.1f s", ""},
    {"Clip indicator hold", UserPreferences::Key::clipLatchSeconds, UserPreferences::Default::clipLatchSeconds,
     UserPreferences::Range::clipLatchSeconds.low, UserPreferences::Range::clipLatchSeconds.high, 0.5,
     UserPreferences::Range::clipLatchSeconds, "%.1f s", ""},
    {"Spectrum smoothing", UserPreferences::Key::spectrumSmoothingAlpha, UserPreferences::Default::spectrumSmoothingAlpha,
     0.0, 0.95, 0.05, UserPreferences::Range::spectrumSmoothingAlpha, "%.2f",
     "0 = no smoothing (jumpy), 0.95 = very smooth (laggy). Default is 0.6."},
}};
inline constexpr int kMeteringTextPixelSize = 12;
inline constexpr int kMeteringSpacing = 8;

// Audio continuity: two number fields in the user's number format, a buffer size pop-up and two
// switches, each with its help text under it.
struct NumberRow {
    const char* label;
    std::string_view key;
    double defaultValue;
    double lower, upper;  // accepted, both included
    const char* placeholder;
    const char* help;
};
inline constexpr NumberRow kLatencyTarget{
    "Latency target (ms)", UserPreferences::Key::latencyTargetMs, ControllerSettings::kDefaultLatencyTargetMs,
    UserPreferences::Range::latencyTargetMs.low, UserPreferences::Range::latencyTargetMs.high,
    "40", "Every bus plays this far behind the source, or further when its devices need more (measured at each "
    "start); a change applies at the next start of processing. Speaker delay is additional."};
inline constexpr NumberRow kLatencyMargin{
    "Acquisition margin (ms)", UserPreferences::Key::latencyMarginMs, ControllerSettings::kDefaultLatencyMarginMs,
    UserPreferences::Range::latencyMarginMs.low, UserPreferences::Range::latencyMarginMs.high,
    "3.5", "Headroom added to the measured startup need; a safety raise adds one further millisecond."};
inline constexpr int kNumberFieldWidth = 80;

inline constexpr const auto& kIoBufferSizes = ControllerSettings::kIoBufferSizes;
inline constexpr bool kTapDriftDefault = false;
inline constexpr bool kRecoverStalledDefault = true;

// What a newly stored number of the row is replaced by: its default when the number is not finite
// or outside the accepted range (never the nearer bound); nothing when it is accepted.
std::optional<double> replacementFor(const NumberRow& row, double stored);


inline constexpr int kProfilesPathPixelSize = 11;



inline constexpr int kMetadataLabelWidth = 50;
inline constexpr int kMetadataLineSpacing = 4;
struct MetadataLine {
    const char* label;
    std::string value;
    bool operator==(const MetadataLine&) const = default;
};
// Title, Artist, Album, Genre, BPM ("%.0f"), Mood, ISRC; values as they are, untrimmed.
std::vector<MetadataLine> metadataLines(const NowPlayingMetadata& record);

inline constexpr int kApiTextPixelSize = 12;
inline constexpr int kApiStatusDotSize = 8;
// "http://127.0.0.1:<port>" (the address the listener holds; localhost may lead elsewhere); texts.noPortYet for 0 (a free port is still being chosen).
std::string endpointAddress(std::uint16_t port, const SettingsTexts& texts = kSettingsTexts);
// "<count> endpoints available." and where the full reference is: `referenceFile` (the running copy's,
// paths::apiReferenceFile; a compressed one read with zless) and docs/API.md in the source.
std::string apiReferenceNote(std::size_t routeCount, const std::string& referenceFile);

// The shown version and build: the compiled texts, or "0.0.0" and "0" when empty.
std::string versionText(std::string_view compiled);
std::string buildText(std::string_view compiled);
// What the repository link opens: the address with https in front.
std::string repositoryLink(std::string_view address);

}  // namespace veltro::settings
