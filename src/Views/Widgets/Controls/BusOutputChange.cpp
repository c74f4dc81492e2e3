/*
 * Runs a change of a bus's output through the replacing guard, together with the text and the
 * action that undo it. The previous device's name is worked out before the change, and the undo
 * restores from a copy of the earlier configuration.
 */
#include "Views/Widgets/Controls/BusOutputChange.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Views/Widgets/Controls/Core/RemovalQuestions.hpp"
#include "Views/Widgets/Controls/Core/ReplacingOperations.hpp"
#include "Views/Widgets/Controls/ReplacingGuard.hpp"

namespace veltro {

namespace {

constexpr const char* kOutputUndoRefused = "Stop processing before putting the output back.";

// Falls back to the raw uid when the device is no longer listed, so the undo text still names
// something.
std::string deviceName(BusEditor& buses, const std::string& uid) {
    const std::vector<AudioOutputDevice>& devices = buses.deviceManager().devices();
    const auto device = std::find_if(devices.begin(), devices.end(), [&](const AudioOutputDevice& d) { return d.uid == uid; });
    return device != devices.end() ? buses.deviceLabel(*device) : uid;
}

}  // namespace

void changeBusOutput(QWidget* picker, UndoShelf& shelf, ControllerStatus& status, BusEditor& buses,
                     const OutputBusConfig& before, std::function<bool()> change) {
    // `before` is captured by value because the undo can run after the caller's object is gone.
    // `buses` and `status` are captured by reference and must outlive the offer on the shelf.
    guardReplacing(widgets::ReplacingOperation::ChangeBusDevice, picker, &shelf,
                   Replacement{std::move(change), {}, widgets::outputChangeUndoText(before, deviceName(buses, before.deviceUID)),
                               [&buses, &status, before] {
                                   if (buses.restoreBusOutput(before.id, before)) return true;
                                   if (status.isProcessing.get()) status.report(kOutputUndoRefused);
                                   return false;
                               }});
}

}  // namespace veltro
