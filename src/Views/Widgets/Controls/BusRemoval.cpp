#include "Views/Widgets/Controls/BusRemoval.hpp"

#include <QWidget>

#include "Controller/Buses/BusEditor.hpp"
#include "Views/Support/DialogService.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Widgets/Controls/Core/RemovalQuestions.hpp"

namespace veltro {

void askToRemoveBus(QWidget* parent, BusEditor& buses, const Uuid& id) {
    const OutputBusConfig* bus = findOutputBus(buses.outputBusConfigs.get(), id);
    DialogService* dialogs = ViewServices::current().dialogs;
    if (bus == nullptr || dialogs == nullptr) return;
    const widgets::RemovalQuestion question = widgets::busRemovalQuestion(*bus);
    dialogs->confirm(parent != nullptr ? parent->window() : nullptr,
                     DialogService::Confirm{question.title, question.message, question.confirm, widgets::kKeep},
                     [&buses, id](bool confirmed) {
                         if (confirmed && findOutputBus(buses.outputBusConfigs.get(), id) != nullptr) buses.removeBus(id);
                     });
}

}  // namespace veltro
