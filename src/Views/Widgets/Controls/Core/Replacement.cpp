/*
 * Runs each replacing operation under the guard that guardOf() gives it: a question before the
 * act, an undo offered after it, or the act alone. Both entry points announce the operation on one
 * shared signal before it starts. Undo offers end up on the caller's UndoShelf, which may be null;
 * the operation then still runs, only without an offer.
 */
#include "Views/Widgets/Controls/Core/Replacement.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "Views/Widgets/Controls/Core/UndoShelf.hpp"

namespace veltro {

Signal<widgets::ReplacingOperation>& replacingGuarded() {
    static Signal<widgets::ReplacingOperation> guarded;
    return guarded;
}

void guardReplacingWith(widgets::ReplacingOperation operation, UndoShelf* shelf, Replacement replacement,
                        const AskFirst& ask, const OfferedFor& offeredFor) {
    replacingGuarded().emit(operation);
    switch (widgets::guardOf(operation)) {
    case widgets::ReplacingGuard::AsksFirst:
        if (!ask) return;
        // The act moves into the callback because the answer may come after this function has
        // returned; a false answer short-circuits, so the act is not run.
        ask(replacement.question, [act = std::move(replacement.act)](bool confirmed) { return confirmed && act(); });
        return;
    case widgets::ReplacingGuard::OffersUndo:
        if (!replacement.act()) return;
        if (shelf != nullptr) {
            // Read after the act, so the time reflects what the act has just put aside. Without a
            // time the offer gets kOffered, 15 s, and an empty `stands`, which recheck() passes
            // over.
            const std::optional<std::chrono::nanoseconds> kept =
                offeredFor ? offeredFor() : std::nullopt;
            std::function<bool()> stands;
            if (kept) stands = [offeredFor] { return offeredFor().has_value(); };
            shelf->offer(std::move(replacement.undoText), std::move(replacement.undo),
                         replacement.undoAction != nullptr ? replacement.undoAction : UndoShelf::kUndo,
                         kept.value_or(std::chrono::nanoseconds(UndoShelf::kOffered)), std::move(stands));
        }
        return;
    case widgets::ReplacingGuard::KeepsStored:
        (void)replacement.act();
        return;
    }
}

void guardReplacingLater(widgets::ReplacingOperation operation, UndoShelf* shelf,
                         const std::function<void(OfferUndo)>& start) {
    // Only an operation whose guard is its undo can offer it later.
    if (widgets::guardOf(operation) != widgets::ReplacingGuard::OffersUndo) return;
    replacingGuarded().emit(operation);
    start([shelf](std::string text, std::function<bool()> undo, std::chrono::nanoseconds offered,
                  std::function<bool()> stands) {
        if (shelf != nullptr) shelf->offer(std::move(text), std::move(undo), UndoShelf::kUndo, offered, std::move(stands));
    });
}

}  // namespace veltro
