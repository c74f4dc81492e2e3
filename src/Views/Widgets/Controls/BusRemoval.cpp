/*
 * Removes a bus through the replacing guard, with a question built from the bus and the current
 * list. An id that is not listed does nothing.
 */
#include "Views/Widgets/Controls/BusRemoval.hpp"

#include "Views/Widgets/Controls/Core/RemovalQuestions.hpp"
#include "Views/Widgets/Controls/Core/ReplacingOperations.hpp"
#include "Views/Widgets/Controls/ReplacingGuard.hpp"

namespace veltro {

void askToRemoveBus(QWidget* parent, const BusHardwareFaces& faces, const Uuid& id) {
    const OutputBusConfig* bus = findOutputBus(faces.buses.get(), id);
    if (bus == nullptr) return;
    guardReplacing(widgets::ReplacingOperation::DeleteBus, parent, nullptr,
                   Replacement{[&buses = faces.buses, remove = faces.removeBus, id] {
                                   if (findOutputBus(buses.get(), id) == nullptr) return false;
                                   remove(id);
                                   return true;
                               },
                               widgets::busRemovalQuestion(*bus, faces.buses), {}, {}});
}

}  // namespace veltro
