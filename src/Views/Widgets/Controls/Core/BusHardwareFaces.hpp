#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Async/ReadOnlyObservable.hpp"

namespace veltro {

// What the controls of a bus's hardware (its device and channel-pair pickers, its removal) read and
// do: the embedder hands them in (Views/Widgets/LiveViews/Core/ControlFaces.hpp makes them of the
// controller). Every operation returns false when refused.
struct BusHardwareFaces {
    ReadOnlyObservable<bool>& isProcessing;
    ReadOnlyObservable<std::vector<OutputBusConfig>>& buses;
    // The output devices as last listed, and a fresh listing of them.
    std::function<const std::vector<AudioOutputDevice>&()> devices;
    std::function<void()> refreshDevices;
    // A device's name as the user reads it.
    std::function<std::string(const AudioOutputDevice&)> deviceLabel;
    std::function<bool(const Uuid&, const std::string& uid)> setDevice;
    std::function<bool(const Uuid&, std::int64_t offset)> setChannelOffset;
    // Puts the device and pair of `before` back on the bus.
    std::function<bool(const Uuid&, const OutputBusConfig& before)> restoreOutput;
    std::function<void(const Uuid&)> removeBus;
    // Shown as the error text.
    std::function<void(const std::string&)> report;
};

}  // namespace veltro
