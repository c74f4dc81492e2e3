#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Async/Observable.hpp"
#include "Views/Widgets/Controls/Core/RemovalQuestions.hpp"
#include "Views/Widgets/Controls/Core/ReplacingOperations.hpp"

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
    // The bar's button for `undo`: "Undo" unless told ("Redo" after an undo).
    const char* undoAction = nullptr;
};

// How a view asks: it shows `question` (or its own question for the operation) and, once answered,
// calls `answered` with whether to go on; `answered` runs the operation when told to and returns
// what it returned (false when not told to).
using AskFirst = std::function<void(const widgets::RemovalQuestion& question, std::function<bool(bool)> answered)>;

// The one guard of every operation of the table, as guardOf() has it: it asks through `ask` and
// acts once confirmed (nothing happens without `ask`), it acts and offers the undo on `shelf`
// (none: nothing is offered), or it acts (what is stored stays by the operation's nature). Main thread.
// `offeredFor`, asked once the operation is done: how long what the undo puts back is kept, so long
// the undo is offered (none, or nothing: the shelf's own time); asked again at the shelf's
// recheck(), the offer goes once it says nothing is kept.
using OfferedFor = std::function<std::optional<std::chrono::nanoseconds>()>;
void guardReplacingWith(widgets::ReplacingOperation operation, UndoShelf* shelf, Replacement replacement,
                        const AskFirst& ask, const OfferedFor& offeredFor = {});

// The same for an operation that offers its undo once its outcome comes later (a folder import,
// after its dialog): `start` starts it, handing it what offers the undo (the bar's text and the
// undo), to be called at most once and only while `shelf` lives.
// `offered`: how long what `undo` puts back is kept; `stands` (when given): whether it still is.
using OfferUndo = std::function<void(std::string text, std::function<bool()> undo, std::chrono::nanoseconds offered,
                                     std::function<bool()> stands)>;
void guardReplacingLater(widgets::ReplacingOperation operation, UndoShelf* shelf,
                         const std::function<void(OfferUndo)>& start);

// Told of every operation the guard takes, before it asks or acts.
Signal<widgets::ReplacingOperation>& replacingGuarded();

}  // namespace veltro
