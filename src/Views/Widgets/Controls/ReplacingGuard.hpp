#pragma once

#include <functional>
#include <string>

#include "Views/Widgets/Controls/Core/RemovalQuestions.hpp"
#include "Views/Widgets/Controls/Core/ReplacingOperations.hpp"

class QWidget;

namespace veltro {

class UndoShelf;

// One operation of the table, described for its guard.
struct Replacement {
    // Does it; false when refused (nothing is offered then).
    std::function<bool()> act;
    // Asked first, naming what goes.
    widgets::RemovalQuestion question;
    // Offered afterwards: the bar's text, and what puts back what went.
    std::string undoText;
    std::function<bool()> undo;
};

// The one way a view runs an operation that replaces or removes what the user set, as guardOf() has
// it: asks over `parent`'s window and acts once confirmed (nothing happens without a dialog service),
// or acts and offers the undo on `shelf`. `act` and `undo` may run after `parent` is gone.
void guardReplacing(widgets::ReplacingOperation operation, QWidget* parent, UndoShelf* shelf, Replacement replacement);

}  // namespace veltro
