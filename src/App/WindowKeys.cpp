/*
 * Builds the keyboard actions of a top-level window, each a child of that window and live only
 * while the window is active. One helper creates the action with its title and keys, and each
 * maker then connects what triggering it does. Quitting goes through the application state first
 * and the shell second.
 */
#include "App/WindowKeys.hpp"

#include <QAction>
#include <QWidget>

#include "Controller/DspAppState.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Views/Support/Core/Shortcuts.hpp"
#include "Views/Support/ShellActions.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/KeyboardFocus.hpp"

namespace veltro {

namespace {

QAction* windowAction(QWidget& window, const char* title, const char* keys) {
    auto* action = new QAction(QString::fromUtf8(title), &window);
    action->setShortcut(QKeySequence(QString::fromUtf8(keys)));
    action->setShortcutContext(Qt::WindowShortcut);
    // The parent set above only owns the action; its keys answer once the action is added to the
    // widget.
    window.addAction(action);
    return action;
}

}  // namespace

QAction* makeCloseWindowAction(QWidget& window) {
    QAction* action = windowAction(window, "Close Window", support::kCloseWindow);
    QObject::connect(action, &QAction::triggered, &window, [&window] { window.close(); });
    return action;
}

QAction* makeQuitAction(QWidget& window, DspAppState& state) {
    QAction* action = windowAction(window, "Quit", support::kQuit);
    action->setObjectName(QStringLiteral("quitAction"));
    markWindowWideAction(action);
    QObject::connect(action, &QAction::triggered, &window, [&state] {
        // A user stop first, also when nothing runs, so the next launch does not resume processing.
        state.processing().stopProcessing(true);
        // Without a shell the key still stops processing but the program keeps running.
        if (ShellActions* shell = ViewServices::current().shell) shell->quitApplication();
    });
    return action;
}

}  // namespace veltro
