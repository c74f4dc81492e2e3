/*
 * Offers a bus's channel pairs and applies the chosen one. choices() rebuilds entries_ from the
 * bus and the current devices, and choose() turns an index into those entries into a channel
 * offset.
 */
#include "Views/Widgets/Controls/DeviceChannelPairPicker.hpp"

#include <cstdint>
#include <utility>

namespace veltro {

DeviceChannelPairPicker::DeviceChannelPairPicker(BusHardwareFaces faces, OutputBusConfig bus, QWidget* parent)
    : BusOutputPicker(std::move(faces), std::move(bus),
                      {widgets::kChannelPairTitle, widgets::kChannelPairToolTip, widgets::kChannelPairProcessingCaption,
                       "channelPairTitle", "channelPairCombo", "channelPairCaption"},
                      parent) {
    // Called here because virtual calls made while the base is being constructed do not reach this
    // class's choices().
    start();
}

BusOutputPicker::Choices DeviceChannelPairPicker::choices(bool processing) {
    entries_ = channelPairEntries(bus_, faces_.devices());
    Choices shown{{}, entries_.selected, entries_.enabled(processing)};
    for (const auto& entry : entries_.entries) shown.texts.push_back(entry.text);
    return shown;
}

void DeviceChannelPairPicker::choose(std::size_t index) {
    // Copied before refreshDevices(), because a new run of choices() replaces entries_ and the
    // index could then mean another pair.
    const std::int64_t offset = entries_.entries[index].offset;
    faces_.refreshDevices();
    change([faces = faces_, id = bus_.id, offset] {
        if (faces.setChannelOffset(id, offset)) return true;
        faces.report(widgets::kChannelPairRefusal);
        return false;
    });
}

}  // namespace veltro
