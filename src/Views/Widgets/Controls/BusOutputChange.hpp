#pragma once

#include <functional>

#include "Models/OutputBusConfig.hpp"

class QWidget;

namespace veltro {

class BusEditor;
class UndoShelf;
struct ControllerStatus;

// A change of the bus's output device or pair, made by `change` (false when refused): offers on
// `shelf` to put `before`'s device and pair back. An undo refused (processing runs, the bus is gone)
// says why in the error text.
void changeBusOutput(QWidget* picker, UndoShelf& shelf, ControllerStatus& status, BusEditor& buses,
                     const OutputBusConfig& before, std::function<bool()> change);

}  // namespace veltro
