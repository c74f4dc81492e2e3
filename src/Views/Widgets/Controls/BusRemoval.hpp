#pragma once

#include "Models/Uuid.hpp"

class QWidget;

namespace veltro {

class BusEditor;

// Asks, over `parent`'s window, whether the bus is to be deleted, naming what goes with it; deletes
// it when confirmed and it is still listed. Without a dialog service nothing is deleted.
void askToRemoveBus(QWidget* parent, BusEditor& buses, const Uuid& id);

}  // namespace veltro
