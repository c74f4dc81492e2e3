#pragma once

#include "Views/Widgets/Controls/Core/Replacement.hpp"

class QWidget;

namespace veltro {

class UndoShelf;

// guardReplacingWith() for a window: it asks through the DialogService's confirmation over
// `parent`'s window (nothing happens without a dialog service). `act` and `undo` may run after
// `parent` is gone.
void guardReplacing(widgets::ReplacingOperation operation, QWidget* parent, UndoShelf* shelf, Replacement replacement);

// How guardReplacing() asks: the DialogService's confirmation over `parent`'s window; nothing
// without a dialog service.
AskFirst askThroughDialogs(QWidget* parent);

}  // namespace veltro
