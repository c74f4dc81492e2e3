#include "Views/Widgets/Controls/ReplacingGuard.hpp"

#include <QWidget>

#include <functional>
#include <utility>

#include "Views/Support/DialogService.hpp"
#include "Views/Support/ViewServices.hpp"

namespace veltro {

void guardReplacing(widgets::ReplacingOperation operation, QWidget* parent, UndoShelf* shelf, Replacement replacement) {
    AskFirst ask;
    if (DialogService* dialogs = ViewServices::current().dialogs) {
        QWidget* window = parent != nullptr ? parent->window() : nullptr;
        ask = [dialogs, window](const widgets::RemovalQuestion& question, std::function<bool(bool)> answered) {
            dialogs->confirm(window, DialogService::Confirm{question.title, question.message, question.confirm, question.cancel},
                             [answered = std::move(answered)](bool confirmed) { (void)answered(confirmed); });
        };
    }
    guardReplacingWith(operation, shelf, std::move(replacement), ask);
}

}  // namespace veltro
