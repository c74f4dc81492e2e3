/*
 * Turns processing state, buses and detected devices into the words and colour roles the hardware
 * page shows, as plain functions without state. deviceUsers() feeds deviceRoles(), which reads
 * from its result whether the device is in use.
 */
#include "Views/MixerPages/Hardware/Core/HardwareTexts.hpp"

#include <algorithm>

#include "Platform/Text/NumberText.hpp"
#include "Views/Support/Core/ViewTexts.hpp"

namespace veltro::mixerpages {

LockRow lockRow(bool processing) {
    if (processing)
        return {"lock.fill", "Processing is running \u2014 stop it to change devices", ColorRole::Orange, "Stop processing"};
    return {"lock.open", "Processing stopped \u2014 devices can be changed", ColorRole::Secondary, "Start processing"};
}

bool isConnected(const OutputBusConfig& bus, const std::vector<AudioOutputDevice>& devices) {
    return std::any_of(devices.begin(), devices.end(),
                       [&](const AudioOutputDevice& device) { return device.uid == bus.deviceUID; });
}

DeviceUsers deviceUsers(const std::string& uid, const std::vector<OutputBusConfig>& buses) {
    std::string text;
    bool used = false;  // a bus with an empty name still counts
    for (const OutputBusConfig& bus : buses) {
        if (bus.deviceUID != uid) continue;
        // Tests `used`, not whether `text` is empty, so buses "A", "" and "B" on one device give
        // "A, , B".
        if (used) text += ", ";
        text += bus.name;
        used = true;
    }
    if (!used) return {kHardwareTexts.unused, ColorRole::Tertiary};
    return {std::move(text), ColorRole::Secondary};
}

DeviceRoles deviceRoles(const DeviceUsers& users) {
    // The text alone would not tell: a bus whose name is "unused" gives the same text but the
    // Secondary role, and its device keeps the used look.
    if (users.text == kHardwareTexts.unused && users.color == ColorRole::Tertiary) return {ColorRole::Secondary, ColorRole::Tertiary};
    return {ColorRole::Primary, ColorRole::Secondary};
}

std::string hardwareDeviceLine(std::uint32_t channelCount, double sampleRate) {
    return numtext::integer(static_cast<long long>(channelCount)) + " ch \u00b7 " + support::wholeNumber(sampleRate) + " Hz";
}

std::string detectedTitle(std::size_t count) {
    return "Detected output devices (" + numtext::integer(static_cast<long long>(count)) + ")";
}

}  // namespace veltro::mixerpages
