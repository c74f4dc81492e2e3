/*
 * Fills the base picker's list with output devices and turns a picked row back into a device uid.
 * The entries kept from the last listing link the two steps.
 */
#include "Views/Widgets/Controls/BusDevicePicker.hpp"

#include <string>
#include <utility>

namespace veltro {

BusDevicePicker::BusDevicePicker(BusHardwareFaces faces, OutputBusConfig bus, QWidget* parent)
    : BusOutputPicker(std::move(faces), std::move(bus),
                      {widgets::kBusDeviceTitle, widgets::kBusDeviceToolTip, nullptr, "busDeviceTitle", "busDeviceCombo"},
                      parent) {
    // Must run here, not in the base constructor, where the pure virtual choices() cannot be
    // called yet.
    start();
}

BusOutputPicker::Choices BusDevicePicker::choices(bool processing) {
    entries_ = busDeviceEntries(bus_, faces_.devices());
    Choices shown{{}, entries_.selected, !processing};
    for (const auto& entry : entries_.entries) shown.texts.push_back(entry.text);
    return shown;
}

void BusDevicePicker::choose(std::size_t index) {
    // Copies the uid, since the next choices() overwrites entries_.
    change([faces = faces_, id = bus_.id, uid = entries_.entries[index].uid] { return faces.setDevice(id, uid); });
}

}  // namespace veltro
