/*
 * Builds the rows of one bus's output device picker: each device becomes a text and a UID, and the
 * row whose UID equals the bus's is the selected one. A bus whose device is absent from the list
 * gets a row of its own in front, so its current choice can still be shown.
 */
#include "Views/Widgets/Controls/Core/BusDeviceEntries.hpp"

#include <algorithm>

#include "Platform/Text/NumberText.hpp"
#include "Views/Support/Core/ViewTexts.hpp"

namespace veltro {

std::string deviceEntryText(const AudioOutputDevice& device, const std::vector<AudioOutputDevice>& devices) {
    return device.label(devices) + " \u2022 " + support::wholeNumber(device.sampleRate) + " Hz \u2022 " +
           numtext::integer(static_cast<long long>(device.channelCount)) + " ch";
}

BusDeviceEntries busDeviceEntries(const OutputBusConfig& bus, const std::vector<AudioOutputDevice>& devices) {
    BusDeviceEntries result;
    const bool listed = std::any_of(devices.begin(), devices.end(),
                                    [&](const AudioOutputDevice& d) { return d.uid == bus.deviceUID; });
    if (!listed) result.entries.push_back({widgets::kDisconnectedPrefix + bus.name, bus.deviceUID});
    for (const auto& device : devices) result.entries.push_back({deviceEntryText(device, devices), device.uid});
    // This search cannot miss: a listed device has the bus's UID, or the row added above carries
    // it. The index is therefore valid even for an empty device list.
    const auto selected = std::find_if(result.entries.begin(), result.entries.end(),
                                       [&](const BusDeviceEntry& e) { return e.uid == bus.deviceUID; });
    result.selected = static_cast<std::size_t>(selected - result.entries.begin());
    return result;
}

}  // namespace veltro
