#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include <vector>

class QDialog;
class QPainter;
class QWidget;

namespace veltro {

// Whether a control that draws itself shows its focus ring: it has the focus and its window was last
// navigated with the keyboard, the rule the style follows for its own focus frames.
bool showsFocusRing(const QWidget* widget);

// The widgets inside `root` (itself excluded) that Tab reaches, in their current Tab order.
std::vector<QWidget*> tabStopsWithin(QWidget* root);

// Puts the widgets into the Tab chain one after another, in this order (null entries are skipped).
void chainTabOrder(const std::vector<QWidget*>& widgets);

// The focus rule of every window. A pane (a wizard, a page stack, a panel) keeps the focus when its
// focused control is disabled, hidden or replaced: the focus goes to the pane's main action, else to
// its first Tab stop, never to a window-wide action (Stop, Quit, Panic) and never out of the pane.
// `FocusKeeper` applies it; the marks say where panes, main actions and window-wide actions are.
void markFocusPane(QWidget* pane);
bool isFocusPane(const QWidget* widget);
// The control a pane is for (Measure, Compute, Apply, Next): where the pane's focus goes first.
void markMainAction(QWidget* control);
bool isMainAction(const QWidget* control);
// A control acting on the whole program (Stop, Start, Panic, Quit): it takes the focus only by the
// user's own Tab or click.
void markWindowWideAction(QWidget* control);
bool isWindowWideAction(const QWidget* control);
// A control whose Space removes something (a bus, a band, a profile, the measurements): the same rule.
void markRemovingAction(QWidget* control);
// Whether only the user's Tab, click or mnemonic may put the focus on the control: a window-wide or
// a removing action.
bool takesFocusOnlyFromUser(const QWidget* control);
// Where the program puts a window's focus when it has to choose (the window opens or comes back and
// its focus would land on an action above): into `control`, itself when it takes the focus, else its
// entry (the page picker, the shown page).
void markWindowFocusEntry(QWidget* control);
// The window's marked entry when shown and usable, else the window's own entry; null when none.
QWidget* windowFocusEntry(QWidget* window);
// The nearest shown pane around `widget`, else its window when shown; null when neither is shown.
QWidget* focusPaneOf(const QWidget* widget);
// Where the focus goes in `pane`: its shown, enabled main action (the innermost pane's first),
// else its first shown, enabled Tab stop that only the user may not reach alone (above); null when
// there is none.
QWidget* paneFocusEntry(QWidget* pane);

// The keys that open a number control's typed entry: Return, Enter and F2.
bool opensTypedEntry(int key);

// A scroll area whose content holds the controls: no Tab stop of its own (Tab scrolls it to the
// control it reaches), so no unnamed, unmarked stop. The program's style makes every scroll area so
// when it is first shown, except those marked as a Tab stop of their own (a long page or text the
// arrow keys scroll), which are named.
void scrollWithItsControls(QWidget* scrollArea);
void markScrollingTabStop(QWidget* scrollArea, const QString& name);
bool isScrollingTabStop(const QWidget* scrollArea);

// Ctrl+W closes the dialog as Escape does (rejected), while it is the active window.
void closeOnCloseWindowKey(QDialog* dialog);

// Strokes a focus ring of `radius` around `rect`: 2 px in the accent colour of the widget's appearance.
void paintFocusRing(QPainter& painter, const QRectF& rect, double radius, const QWidget* widget);
// The same ring in a colour of its own (inside a control filled with the accent).
void paintFocusRing(QPainter& painter, const QRectF& rect, double radius, const QColor& color);

}  // namespace veltro
