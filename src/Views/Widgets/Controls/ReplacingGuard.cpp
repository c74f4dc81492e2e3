#include "Views/Widgets/Controls/ReplacingGuard.hpp"

#include <QWidget>

#include <utility>

#include "Views/Support/DialogService.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Widgets/Controls/Core/UndoShelf.hpp"

namespace veltro {

void guardReplacing(widgets::ReplacingOperation operation, QWidget* parent, UndoShelf* shelf, Replacement replacement) {
    switch (widgets::guardOf(operation)) {
    case widgets::ReplacingGuard::AsksFirst: {
        DialogService* dialogs = ViewServices::current().dialogs;
        if (dialogs == nullptr) return;
        const widgets::RemovalQuestion& question = replacement.question;
        dialogs->confirm(parent != nullptr ? parent->window() : nullptr,
                         DialogService::Confirm{question.title, question.message, question.confirm, widgets::kKeep},
                         [act = std::move(replacement.act)](bool confirmed) {
                             if (confirmed) (void)act();
                         });
        return;
    }
    case widgets::ReplacingGuard::OffersUndo:
        if (!replacement.act()) return;
        if (shelf != nullptr) shelf->offer(std::move(replacement.undoText), std::move(replacement.undo));
        return;
    }
}

}  // namespace veltro
