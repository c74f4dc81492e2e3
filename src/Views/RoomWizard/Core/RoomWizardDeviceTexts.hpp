#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Measurement/Files/MicCalibration.hpp"
#include "Measurement/Recording/AudioInputDevice.hpp"
#include "Measurement/Session/MeasurementPhase.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Views/Support/Core/DesktopTexts.hpp"
#include "Views/Support/Core/DrawPlan.hpp"

// The room-correction wizard's device and level steps without widgets: their texts, which picker
// row a stored selection shows, and the level readout, verdict and meter.
namespace veltro::roomwizard {

// ---- Devices

// The page's fixed texts.
struct RoomWizardDeviceTexts {
    const char* outputHeading = "Output Device";
    const char* selectOutput = "Select output...";
    const char* configuredDSP = "Configured DSP";
    const char* disabledBus = "Disabled";
    const char* outputNote =
        "Signals use this bus\u2019s crossover, EQ, channel routing and gain, plus master volume. Other buses are "
        "isolated during each test.";
    const char* microphoneHeading = "Measurement Microphone";
    const char* refresh = "Refresh";
    const char* selectMicrophone = "Select microphone...";
    const char* inputChannel = "Input channel";
    const char* noInputDevices = "No input devices found. Connect a measurement microphone.";
    const char* microphoneAdvice =
        "For best results, use a calibrated measurement microphone (e.g., miniDSP UMIK-1, Dayton Audio iMM-6).";
    const char* continuitySymbol = "exclamationmark.triangle.fill";
    const char* noDevicesSymbol = "exclamationmark.triangle";
    const char* inputLevel = "Input Level";
    const char* startMonitor = "Start Monitor";
    const char* stopMonitor = "Stop Monitor";
    const char* playTestTone = "Play Test Tone";
    const char* cancelAndMute = "Cancel & Mute Test Bus";
    const char* levelHelp =
        "Play the test tone and adjust your microphone gain until the level is between -30 dB and -12 dB.";
    const char* micCalibration = "Mic calibration";
    const char* loadCalibration = "Load UMIK calibration\u2026";
    const char* pinkSanity = "Pink-noise sanity";
    const char* pinkHelp =
        "Pink-noise sanity is \u00b13 dB from 100 Hz\u20138 kHz on a known-flat reference (not the room). Continuity "
        "mics fail this check.";
    const char* calibrationDialogTitle = "Load Microphone Calibration";
    const char* calibrationNameFilter = "Text and CSV files (*.txt *.csv)";
    // The desktop's wording of the microphone list.
    const support::DesktopTexts& desktop = support::kDesktopTexts;
};
inline constexpr RoomWizardDeviceTexts kRoomWizardDeviceTexts{};

// "Configured DSP" for an enabled bus, "Disabled" otherwise.
std::string busStatusText(bool isEnabled, const RoomWizardDeviceTexts& texts = kRoomWizardDeviceTexts);
// "Channel 1" for index 0.
std::string channelRowText(std::uint32_t index);

// The row a picker shows for its stored selection: 0 is the placeholder (no selection), 1 + i the
// list's row i, and -1 a stale selection that no row matches (it stays stored).
int busPickerRow(const std::optional<Uuid>& selected, const std::vector<OutputBusConfig>& buses);
// Devices match on all their fields, not on the device number alone.
int microphonePickerRow(const std::optional<AudioInputDevice>& selected, const std::vector<AudioInputDevice>& devices);
// The channel picker has no placeholder: row i is index i; -1 outside 0 … channelCount − 1.
int channelPickerRow(int selected, std::uint32_t channelCount);

// ---- Levels


// The level scale in dB.
inline constexpr float kFloorDb = -60.0f;
inline constexpr float kTargetLowDb = -30.0f;
inline constexpr float kTargetHighDb = -12.0f;
inline constexpr float kClipRiskDb = -6.0f;

// "%+.1f dB" above −60 dB, "-inf dB" otherwise; a level that is not a number reads "-inf dB".
std::string levelReadout(float levelDb);

struct LevelVerdict {
    std::string text;
    std::string icon;  // a symbol of the icon set
    ColorRole color;
    bool operator==(const LevelVerdict&) const = default;
};
// The first matching rule from no signal over too quiet, too loud and hot to good; a level that
// is not a number is no signal.
LevelVerdict levelVerdict(float levelDb);

// The meter's fill: linear in dB from −60 (empty) to 0 (full); 0 for a level that is not a number.
double levelMeterFraction(float levelDb);
ColorRole levelMeterColor(float levelDb);

// The meter in a box `width` × `height`: the track, the fill and the outlined target zone
// (−30 to −12 dB), back to front.
inline constexpr double kMeterRadius = 3.0;
inline constexpr Rgba kMeterTrack{31, 31, 31, 255};  // grey of white level 0.12
inline constexpr double kTargetZoneStart = 0.5;
inline constexpr double kTargetZoneEnd = 0.8;
inline constexpr double kTargetZoneOpacity = 0.5;
DrawPlan levelMeterPlan(float levelDb, double width, double height);

// "Stop Monitor" exactly while the session calibrates levels.
bool monitorButtonStops(const MeasurementPhase& phase);
// Green for a passed calibration, secondary otherwise.
ColorRole calibrationStatusColor(const MicCalibrationState& state);

}  // namespace veltro::roomwizard
