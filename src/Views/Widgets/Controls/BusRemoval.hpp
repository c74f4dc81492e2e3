#pragma once

#include "Models/Uuid.hpp"
#include "Views/Widgets/Controls/Core/BusHardwareFaces.hpp"

class QWidget;

namespace veltro {

// Asks, over `parent`'s window, whether the bus is to be deleted, naming what goes with it; deletes
// it when confirmed and it is still listed. Without a dialog service nothing is deleted.
void askToRemoveBus(QWidget* parent, const BusHardwareFaces& faces, const Uuid& id);

}  // namespace veltro
