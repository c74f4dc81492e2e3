/*
 * Keeps the editor's target in step with the bus list and the selection, both held by the
 * BusEditor, and passes the page's actions on to it. Either change recomputes the target before
 * the page's own signal goes out, so a listener never reads the old one.
 */
#include "Views/Routing/Core/RoutingPresenter.hpp"

#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Models/OutputBusConfig.hpp"

namespace veltro {

RoutingPresenter::RoutingPresenter(Faces faces) : buses_(faces.buses) {
    watching_ += buses_.outputBusConfigs.changed.connect([this](const std::vector<OutputBusConfig>&) {
        retarget();
        busesChanged.emit();
    });
    watching_ += buses_.selectedBusId.changed.connect([this](const std::optional<Uuid>&) {
        retarget();
        selectionChanged.emit();
    });
    // The connections report later changes only, so the first target is read here.
    retarget();
}

const std::optional<Uuid>& RoutingPresenter::selectedBus() const { return buses_.selectedBusId.get(); }

std::vector<routing::OfferedDevice> RoutingPresenter::offeredDevices() const {
    return routing::offeredDevices(buses_.outputBusConfigs.get(), buses_.deviceManager().devices());
}

void RoutingPresenter::selectBus(const std::optional<Uuid>& id) { buses_.selectBus(id); }

void RoutingPresenter::addBus(const AudioOutputDevice& device) { buses_.addBus(device); }

void RoutingPresenter::retarget() { target_ = routing::editorTarget(buses_.outputBusConfigs.get(), buses_.selectedBusId.get()); }

}  // namespace veltro
