#pragma once

#include "Views/Widgets/Controls/BusOutputPicker.hpp"
#include "Views/Widgets/Controls/Core/ChannelPairEntries.hpp"

namespace veltro {

// The pair of device channels one bus plays on. Entries follow the copy, processing and the device
// list as read when either changes. A pick re-enumerates the devices before the controller checks
// it, so a device gone since is seen; a refusal is reported as the error text.
class DeviceChannelPairPicker final : public BusOutputPicker {
public:
    DeviceChannelPairPicker(BusHardwareFaces faces, OutputBusConfig bus, QWidget* parent = nullptr);

    const ChannelPairEntries& entries() const { return entries_; }

private:
    Choices choices(bool processing) override;
    void choose(std::size_t index) override;

    ChannelPairEntries entries_;
};

}  // namespace veltro
