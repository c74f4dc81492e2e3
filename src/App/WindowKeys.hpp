#pragma once

class QAction;
class QWidget;

namespace veltro {

class DspAppState;

// The keys both windows answer, as actions of `window` scoped to it (add them to a menu to show
// them there): Ctrl+W closes the window; Ctrl+Q quits as the panel's "Quit" does, with a user stop
// of processing first and then the shell's quit.
QAction* makeCloseWindowAction(QWidget& window);
QAction* makeQuitAction(QWidget& window, DspAppState& state);

}  // namespace veltro
