#pragma once

#include <string>
#include <vector>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Async/Signal.hpp"
#include "Views/Support/Core/SignalRelay.hpp"

namespace veltro {

class BusEditor;
class ProcessingControl;
struct ControllerStatus;

// The controller's collaborators the hardware page shows and drives.
struct ConsoleHardwareFaces {
    ControllerStatus& status;
    BusEditor& buses;
    ProcessingControl& processing;
};

// The hardware assignments without widgets: processing and the bus list they follow (`changed`),
// the device list, read afresh at every call (it sends no notice of its own), whether the list of
// detected devices is expanded (collapsed at first), and the page's operations. Main thread only;
// the controller outlives it.
class HardwareAssignmentsPresenter {
public:
    explicit HardwareAssignmentsPresenter(ConsoleHardwareFaces faces);
    HardwareAssignmentsPresenter(const HardwareAssignmentsPresenter&) = delete;
    HardwareAssignmentsPresenter& operator=(const HardwareAssignmentsPresenter&) = delete;

    // For the pickers and the removal question each bus row builds.
    const ConsoleHardwareFaces& faces() const { return faces_; }

    bool isProcessing() const;
    const std::vector<OutputBusConfig>& buses() const;
    std::vector<AudioOutputDevice> devices() const;
    int colorSlot(const Uuid& id) const;
    std::string deviceLabel(const AudioOutputDevice& device) const;
    // The bus's device is among those detected now.
    bool isConnected(const OutputBusConfig& bus) const;

    // The lock row's button: stops while it showed processing running, else starts, so a click
    // always does what it said.
    void pressProcessing(bool shownRunning);
    void rescan();
    void addBus(const AudioOutputDevice& device);

    bool isDeviceListExpanded() const { return expanded_; }
    void toggleDeviceList() { expanded_ = !expanded_; }

    Signal<> changed;

private:
    ConsoleHardwareFaces faces_;
    bool expanded_ = false;
    SignalRelay relay_{changed};
};

}  // namespace veltro
