#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace veltro {

// The focus rule of every window while it lives (KeyboardFocus.hpp), held in one place for the
// whole application:
// - only the user's Tab, click or mnemonic puts the focus on a window-wide or removing action; when
//   anything else does (a window opening, raised or activated again, a page, tab, step or dialog
//   shown or closed, a program's setFocus), the focus goes to the entry of the pane it landed in, or
//   of the window (its page picker, its shown page), and the break is reported;
// - when the focused control is disabled, hidden or destroyed, the focus goes to the entry of the
//   pane it was in rather than to whatever Qt's focus chain holds next.
// Watches the application's events; the shell holds one for all its windows.
class FocusKeeper final : public QObject {
public:
    // Told of each time the program put the focus on an action only the user may focus, with the
    // control and the focus event's reason, after the keeper moved the focus on.
    using RuleBreak = std::function<void(QWidget* control, Qt::FocusReason reason)>;

    FocusKeeper();
    ~FocusKeeper() override;
    FocusKeeper(const FocusKeeper&) = delete;
    FocusKeeper& operator=(const FocusKeeper&) = delete;

    void onRuleBreak(RuleBreak report) { report_ = std::move(report); }
    // Off: the keeper only reports, as the program behaved before it kept the rule (tests show
    // that their walk sees the difference).
    void setCorrecting(bool correcting) { correcting_ = correcting; }
    // Whether a focus change of this reason is the user's own (Tab, Shift+Tab, a click, a mnemonic).
    static bool isUsersOwn(Qt::FocusReason reason);
    // Where the program puts the focus instead of on `control`: its pane's entry, else its window's.
    static QWidget* entryInsteadOf(const QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // After a change took the focus out of `pane` or left nothing focused: the focus back to the
    // pane's entry, unless the user has put it somewhere in the pane or another window meanwhile.
    void restoreInto(const QPointer<QWidget>& pane);
    // The focus just landed on `widget` for `reason`: away from it when the program put it on an
    // action only the user may focus.
    void keepOffUserOnly(QWidget* widget, Qt::FocusReason reason);

    // An activated window's focus goes to its entry rather than to an action only the user may focus.
    void enterActivatedWindow(QWidget* window);

    RuleBreak report_;
    bool correcting_ = true;

    QPointer<QWidget> focused_;
    QPointer<QWidget> pane_;
    QMetaObject::Connection destroyedWatch_;
    bool restoring_ = false;
};

}  // namespace veltro
