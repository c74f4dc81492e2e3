#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Models/OutputBusConfig.hpp"

namespace veltro {

// What the output device picker of one bus offers, from one read of the device list.
namespace widgets {
inline constexpr const char* kBusDeviceTitle = "Output device";
inline constexpr const char* kBusDeviceToolTip =
    "Nominal hardware sample rate. Stop processing to change the output device; channel offset resets to 1\u20132.";
inline constexpr const char* kDisconnectedPrefix = "Disconnected \u2022 ";
}  // namespace widgets

struct BusDeviceEntry {
    std::string text;
    std::string uid;  // what choosing the entry asks the controller for
    friend bool operator==(const BusDeviceEntry&, const BusDeviceEntry&) = default;
};

struct BusDeviceEntries {
    std::vector<BusDeviceEntry> entries;
    std::size_t selected = 0;  // the entry carrying the bus's device UID
};

// "Desk Monitor • 48000 Hz • 2 ch": the device's label among `devices`, the whole part of its nominal
// rate (a rate with no whole number reads "—") and its channel count.
std::string deviceEntryText(const AudioOutputDevice& device, const std::vector<AudioOutputDevice>& devices);

// The devices in list order, each carrying its UID. When no device has exactly the bus's UID, a first
// "Disconnected • <bus name>" entry carries the bus's UID, so it is the selected one.
BusDeviceEntries busDeviceEntries(const OutputBusConfig& bus, const std::vector<AudioOutputDevice>& devices);

}  // namespace veltro
