/*
 * Answers the hardware page's questions and carries out its presses by forwarding to the
 * controller objects in `faces_`; it keeps no copy of the buses or devices, so a getter gives the
 * state at the moment of the call.
 */
#include "Views/MixerPages/Hardware/Core/HardwareAssignmentsPresenter.hpp"

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Views/MixerPages/Hardware/Core/HardwareTexts.hpp"

namespace veltro {

HardwareAssignmentsPresenter::HardwareAssignmentsPresenter(ConsoleHardwareFaces faces) : faces_(faces) {
    // Both sources end in the one `changed` signal, so a listener reads everything again instead
    // of telling a processing flip from a bus edit.
    relay_.add(faces_.status.isProcessing).add(faces_.buses.outputBusConfigs);
}

bool HardwareAssignmentsPresenter::isProcessing() const { return faces_.status.isProcessing.get(); }
const std::vector<OutputBusConfig>& HardwareAssignmentsPresenter::buses() const { return faces_.buses.outputBusConfigs.get(); }
std::vector<AudioOutputDevice> HardwareAssignmentsPresenter::devices() const { return faces_.buses.deviceManager().devices(); }
int HardwareAssignmentsPresenter::colorSlot(const Uuid& id) const { return faces_.buses.colorSlot(id); }

std::string HardwareAssignmentsPresenter::deviceLabel(const AudioOutputDevice& device) const {
    return faces_.buses.deviceLabel(device);
}

bool HardwareAssignmentsPresenter::isConnected(const OutputBusConfig& bus) const {
    // The qualified name is needed: a plain isConnected would find this one-argument member first
    // and not compile.
    return mixerpages::isConnected(bus, faces_.buses.deviceManager().devices());
}

void HardwareAssignmentsPresenter::pressProcessing(bool shownRunning) {
    if (shownRunning)
        faces_.processing.stopProcessing(true);
    else
        faces_.processing.startProcessing();
}

void HardwareAssignmentsPresenter::rescan() { faces_.buses.deviceManager().refresh(); }
void HardwareAssignmentsPresenter::addBus(const AudioOutputDevice& device) { faces_.buses.addBus(device); }

}  // namespace veltro
