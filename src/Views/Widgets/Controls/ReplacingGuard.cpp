#include "Views/Widgets/Controls/ReplacingGuard.hpp"

#include <QWidget>

#include <functional>
#include <utility>

#include "Views/Support/DialogService.hpp"
#include "Views/Support/ViewServices.hpp"

namespace veltro {

AskFirst askThroughDialogs(QWidget* parent) {
    DialogService* dialogs = ViewServices::current().dialogs;
    if (dialogs == nullptr) return {};
    QWidget* window = parent != nullptr ? parent->window() : nullptr;
    return [dialogs, window](const widgets::RemovalQuestion& question, std::function<bool(bool)> answered) {
        dialogs->confirm(window, DialogService::Confirm{question.title, question.message, question.confirm, question.cancel},
                         [answered = std::move(answered)](bool confirmed) { (void)answered(confirmed); });
    };
}

void guardReplacing(widgets::ReplacingOperation operation, QWidget* parent, UndoShelf* shelf, Replacement replacement) {
    guardReplacingWith(operation, shelf, std::move(replacement), askThroughDialogs(parent));
}

}  // namespace veltro
