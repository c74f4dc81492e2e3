#include "App/ProgramEnd.hpp"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace veltro {

void endWithoutAsking() {
    // Guarded: a dialog's callback may close or delete another window.
    std::vector<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) windows.emplace_back(window);
    // Dialogs first: done() closes one without its own close handling, which may refuse.
    for (const auto& window : windows)
        if (auto* dialog = qobject_cast<QDialog*>(window.data()); dialog != nullptr && dialog->isVisible())
            dialog->done(QDialog::Rejected);
    for (const auto& window : windows)
        if (window && window->isVisible()) window->close();
    // Leaves every running loop, whatever a window answered.
    QCoreApplication::exit(0);
}

}  // namespace veltro
