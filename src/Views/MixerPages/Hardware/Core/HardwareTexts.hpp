#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Views/Support/Core/Theme.hpp"

// The hardware page: which bus plays on which detected device, and the words around it.
namespace veltro::mixerpages {

// The page's fixed texts.
struct HardwareTexts {
    const char* hardwareTitle = "HARDWARE";
    const char* hardwareHelp =
        "Assign each bus to a physical output and stereo pair. Device changes need processing stopped; they are kept "
        "for the next start by themselves, and a profile keeps them once it is saved.";
    const char* rescan = "Rescan devices";
    const char* addOutput = "Add output";
    const char* removeHelp = "Remove this bus (stop processing first)";
    const char* connected = "Device connected";
    const char* notConnected = "Device not connected";
    const char* unused = "unused";
};
inline constexpr HardwareTexts kHardwareTexts{};

// The lock row for a processing state: its symbol, text, text colour and the one button it offers.
struct LockRow {
    std::string_view symbol;
    std::string_view text;
    ColorRole color;
    std::string_view button;
    friend bool operator==(const LockRow&, const LockRow&) = default;
};
LockRow lockRow(bool processing);

// True when a detected device has exactly the bus's UID (case-sensitive); the bus's device number
// and the device's channel count play no part.
bool isConnected(const OutputBusConfig& bus, const std::vector<AudioOutputDevice>& devices);

// The names of the buses on `uid` joined by ", " in list order (secondary), or "unused" (tertiary).
struct DeviceUsers {
    std::string text;
    ColorRole color;
    friend bool operator==(const DeviceUsers&, const DeviceUsers&) = default;
};
DeviceUsers deviceUsers(const std::string& uid, const std::vector<OutputBusConfig>& buses);
// The device's name and its channel line: full contrast and secondary while a bus uses it, one step
// fainter each when unused, so that the used devices stand out.
struct DeviceRoles {
    ColorRole name;
    ColorRole line;
    friend bool operator==(const DeviceRoles&, const DeviceRoles&) = default;
};
DeviceRoles deviceRoles(const DeviceUsers& users);

// "2 ch · 48000 Hz": the rate truncated toward zero, "—" when it is not a finite number.
std::string hardwareDeviceLine(std::uint32_t channelCount, double sampleRate);

// "Detected output devices (3)".
std::string detectedTitle(std::size_t count);

}  // namespace veltro::mixerpages
