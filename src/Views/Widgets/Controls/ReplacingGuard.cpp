/*
 * Lets the replacing guard ask its questions through the app's dialog service. guardReplacing()
 * passes the operation on together with an asker, and the asker opens a confirmation that can
 * withdraw itself while it is still open.
 */
#include "Views/Widgets/Controls/ReplacingGuard.hpp"

#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

#include "Models/OutputBusConfig.hpp"

#include "Views/Support/DialogService.hpp"
#include "Views/Support/ViewServices.hpp"

namespace veltro {

AskFirst askThroughDialogs(QWidget* parent) {
    DialogService* dialogs = ViewServices::current().dialogs;
    if (dialogs == nullptr) return {};
    QWidget* window = parent != nullptr ? parent->window() : nullptr;
    return [dialogs, window](const widgets::RemovalQuestion& question, std::function<bool(bool)> answered) {
        DialogService::Confirm confirm{question.title, question.message, question.confirm, question.cancel, {}};
        // A question about a bus goes with the bus, however it goes (the Operator window, the API).
        if (question.about && question.about->buses != nullptr)
            confirm.withdrawWhen = [question](std::function<void()> withdraw) {
                // The question is captured by copy, because the list may change long after the
                // reference passed in is gone. The connection is returned so that whoever calls
                // withdrawWhen holds it.
                return question.about->buses->changed.connect(
                    [question, withdraw = std::move(withdraw)](const std::vector<OutputBusConfig>&) {
                        if (widgets::askedAboutGoneBus(question)) withdraw();
                    });
            };
        // The confirmation's callback returns nothing, so the bool from `answered` is dropped
        // here.
        dialogs->confirm(window, std::move(confirm), [answered = std::move(answered)](bool confirmed) { (void)answered(confirmed); });
    };
}

void guardReplacing(widgets::ReplacingOperation operation, QWidget* parent, UndoShelf* shelf, Replacement replacement) {
    guardReplacingWith(operation, shelf, std::move(replacement), askThroughDialogs(parent));
}

}  // namespace veltro
