#pragma once

#include "Views/Widgets/Controls/BusOutputPicker.hpp"
#include "Views/Widgets/Controls/Core/BusDeviceEntries.hpp"

namespace veltro {

// The output device of one bus, chosen among the devices listed. Disabled while processing runs.
class BusDevicePicker final : public BusOutputPicker {
public:
    BusDevicePicker(BusHardwareFaces faces, OutputBusConfig bus, QWidget* parent = nullptr);

    const BusDeviceEntries& entries() const { return entries_; }

private:
    Choices choices(bool processing) override;
    void choose(std::size_t index) override;

    BusDeviceEntries entries_;
};

}  // namespace veltro
