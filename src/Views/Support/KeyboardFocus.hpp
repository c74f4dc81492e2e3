#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include <vector>

class QDialog;
class QObject;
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
// focused control is disabled, hidden or replaced: the focus goes to the nearest control of the pane
// that changes nothing when Space reaches it, never to an action only the user may focus and never
// out of the pane. `FocusKeeper` applies it; the marks say where panes, main actions, page switches
// and the actions only the user may focus are.
void markFocusPane(QWidget* pane);
bool isFocusPane(const QWidget* widget);
// The control a pane is for (Measure, Compute, Apply, Next): where the pane's focus goes first.
void markMainAction(QWidget* control);
bool isMainAction(const QWidget* control);
// A control, menu item or shortcut acting on the whole program (Stop, Start, Panic, Quit): it takes
// the focus only by the user's own Tab or click.
void markWindowWideAction(QObject* control);
bool isWindowWideAction(const QObject* control);
// One whose Space removes or resets something (a bus, a band, a profile, the measurements): the same.
void markRemovingAction(QObject* control);
// One that silences an output (a master or bus mute, a solo, a cancel that mutes): the same.
void markSilencingAction(QObject* control);
// Whether only the user's Tab, click or mnemonic may put the focus on the control: one of the three
// kinds above.
bool takesFocusOnlyFromUser(const QObject* control);
// A control that shows another page or step (a page picker, a step tab): the program moves no focus
// onto it when the focused control goes away, as its Space leaves the page.
void markPageSwitch(QWidget* control);
// Whether the control or a control around it switches the page.
bool switchesPage(const QWidget* control);
// Where the program may put the focus when the focused control went away: a control that neither
// only the user may focus nor switches the page.
bool changesNothingOnFocus(const QWidget* control);
// The Tab stops of `group` that change nothing on focus, nearest to `control` first along the Tab
// chain (the next, the one before, the second next...), whether shown now or not.
std::vector<QWidget*> harmlessStopsNear(const QWidget* control, QWidget* group);
// The first of them shown and enabled now, else the group's first such stop; null when there is none.
QWidget* nearestHarmlessStop(const QWidget* control, QWidget* group);
// Where the program puts a window's focus when it has to choose (the window opens or comes back and
// its focus would land on an action above): into `control`, itself when it takes the focus, else its
// entry (the page picker, the shown page).
void markWindowFocusEntry(QWidget* control);
// The window's marked entry when shown and usable (inside it, its first control that changes
// nothing on focus, else its first usable one), else the window's own entry; null when none.
QWidget* windowFocusEntry(QWidget* window);
// Whether the control is, or lies inside, its window's marked entry.
bool isInWindowFocusEntry(const QWidget* control);
// The nearest shown pane around `widget`, else its window when shown; null when neither is shown.
QWidget* focusPaneOf(const QWidget* widget);
// Where the focus goes in `pane`: its shown, enabled main action (the innermost pane's first),
// else its first shown, enabled Tab stop that changes nothing on focus (above); null when there is
// none.
QWidget* paneFocusEntry(QWidget* pane);
// Whether the control is shown, enabled, a Tab stop and one the program may focus.
bool takesFocusNow(const QWidget* control);
// Whether Space on the control changes nothing: a slider, a knob, a scrolling page.
bool spaceChangesNothing(const QWidget* control);

// A bar that comes and goes above a page (a banner, the panic bar, an undo bar): its controls come
// before the page's in the Tab order, and when one of them goes with the bar (Dismiss, Un-mute), the
// focus goes to the nearest control on which Space changes nothing. Every bar shown through
// setBarVisible is one; `FocusKeeper` keeps the order each time a bar or a line of it shows.
void markBanner(QWidget* bar);
// The marked bar around the widget, itself included; null when none.
QWidget* bannerAround(const QWidget* widget);
// Puts the bar's Tab stops right before the first Tab stop of what follows it in its parent's
// layout (the page under it), keeping their own order.
void placeBannerInTabOrder(QWidget* bar);

// A panel shown in place (a question) records the control that had the focus when it showed: when
// the panel goes with the focus in it (answered, turned down with Escape), the focus goes back to
// that control. `openerOf` gives it for a control of a panel that has gone, while it lives.
void markOpenedFrom(QWidget* panel, QWidget* opener);
QWidget* openerOf(const QWidget* control);

// When the dialog closes, the window that was active when it opened is raised and activated again
// (its parent may be another window of the program).
void returnActivationOnClose(QDialog* dialog);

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
