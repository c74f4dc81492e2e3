#include "Views/Widgets/Controls/BusRemoval.hpp"

#include "Controller/Buses/BusEditor.hpp"
#include "Views/Widgets/Controls/Core/RemovalQuestions.hpp"
#include "Views/Widgets/Controls/Core/ReplacingOperations.hpp"
#include "Views/Widgets/Controls/ReplacingGuard.hpp"

namespace veltro {

void askToRemoveBus(QWidget* parent, BusEditor& buses, const Uuid& id) {
    const OutputBusConfig* bus = findOutputBus(buses.outputBusConfigs.get(), id);
    if (bus == nullptr) return;
    guardReplacing(widgets::ReplacingOperation::DeleteBus, parent, nullptr,
                   Replacement{[&buses, id] {
                                   if (findOutputBus(buses.outputBusConfigs.get(), id) == nullptr) return false;
                                   buses.removeBus(id);
                                   return true;
                               },
                               widgets::busRemovalQuestion(*bus), {}, {}});
}

}  // namespace veltro
