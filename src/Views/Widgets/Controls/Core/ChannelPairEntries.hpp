#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Models/OutputBusConfig.hpp"

namespace veltro {

// What the output channel pair picker of one bus offers and when it may be used.
namespace widgets {
inline constexpr const char* kChannelPairTitle = "Output channels";
inline constexpr const char* kChannelPairToolTip =
    "Stop processing to change the physical output pair. Zoom B uses 3\u20134 in MUSIC mode.";
inline constexpr const char* kChannelPairProcessingCaption = "Stop processing to change output channels.";
inline constexpr const char* kChannelPairRefusal =
    "Stop processing and connect the device before changing output channels.";
}  // namespace widgets

struct ChannelPairEntry {
    std::int64_t offset = 0;
    std::string text;
    friend bool operator==(const ChannelPairEntry&, const ChannelPairEntry&) = default;
};

struct ChannelPairEntries {
    std::vector<ChannelPairEntry> entries;  // ascending offsets, no duplicates
    std::size_t selected = 0;               // the bus's own offset
    // The bus's device is listed with at least one channel.
    bool deviceUsable = false;

    bool enabled(bool processing) const { return !processing && deviceUsable; }
};

// "o+1–o+2" (en dash, no spaces), exact for every 64-bit offset; "1 (mono)" when `mono`.
std::string channelPairLabel(std::int64_t offset, bool mono);

// Offsets 0, 2, … up to channel count − 2 of the bus's listed device (just 0 for a device that is not
// listed or has fewer than two channels), plus the bus's current offset. "1 (mono)" only for offset
// 0 of a listed one-channel device.
ChannelPairEntries channelPairEntries(const OutputBusConfig& bus, const std::vector<AudioOutputDevice>& devices);

}  // namespace veltro
