#pragma once

#include <string_view>

// The hover help and accessible name of an embedded bus or master meter.
namespace veltro::widgets {

inline constexpr std::string_view kNoOutputHelp = "No output — device IO has delivered no frames in the last 500 ms";
inline constexpr std::string_view kSamplePeakHelp = "Sample peak • −60 to 0 dBFS • 30 Hz display";
inline constexpr std::string_view kMeterAccessibleName = "Stereo sample peak meter, −60 to 0 dBFS";

// The no-output text only for a bus (not the master) that is not rendering.
constexpr std::string_view meterHelpText(bool hasBus, bool rendering) {
    return hasBus && !rendering ? kNoOutputHelp : kSamplePeakHelp;
}

}  // namespace veltro::widgets
