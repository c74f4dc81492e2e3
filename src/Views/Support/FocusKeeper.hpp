#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace veltro {

// The focus rule of every window while it lives (KeyboardFocus.hpp), held in one place for the
// whole application:
// - only the user's Tab, click or mnemonic puts the focus on an action that stops, mutes, solos,
//   removes, resets or quits; when anything else does (a window opening, raised or activated again,
//   a page, tab, step or dialog shown or closed, a program's setFocus), the focus goes to the entry
//   of the pane it landed in, or of the window (its page picker, its shown page), and the break is
//   reported;
// - a window that comes back when a dialog, sheet or question opened from it closes gives the focus
//   back to the control that opened it;
// - when the focused control is disabled, hidden or destroyed, the focus goes to the nearest control
//   of its pane that changes nothing on focus (never such an action, never a page switch), and back
//   to the control once it is shown and enabled again while the focus has stayed where it was put;
//   a question shown in place gives it back to the control that opened it, and a bar that went
//   (a banner dismissed) to the nearest control on which Space changes nothing;
// - a bar's controls (banners, the panic bar, undo bars) come before the page under it in the Tab
//   order, whenever the bar or a line of it shows.
// Watches the application's events; the shell holds one for all its windows.
class FocusKeeper final : public QObject {
public:
    // Told of each time the program put the focus on an action only the user may focus, with the
    // control and the focus event's reason, after the keeper moved the focus on.
    using RuleBreak = std::function<void(QWidget* control, Qt::FocusReason reason)>;
    // Where the focus goes in `pane` when `gone`, which had it, went away; null for nowhere yet.
    using Fallback = std::function<QWidget*(const QWidget* gone, QWidget* pane)>;

    FocusKeeper();
    ~FocusKeeper() override;
    FocusKeeper(const FocusKeeper&) = delete;
    FocusKeeper& operator=(const FocusKeeper&) = delete;

    void onRuleBreak(RuleBreak report) { report_ = std::move(report); }
    // Off: the keeper only reports, as the program behaved before it kept the rule (tests show
    // that their walk sees the difference).
    void setCorrecting(bool correcting) { correcting_ = correcting; }
    // Another rule for where a lost focus goes (tests plant an older one to show their walk fails).
    void setFallback(Fallback fallback) { fallback_ = std::move(fallback); }
    // Whether a focus change of this reason is the user's own (Tab, Shift+Tab, a click, a mnemonic).
    static bool isUsersOwn(Qt::FocusReason reason);
    // Where the program puts the focus instead of on `control`: its pane's entry, else its window's.
    static QWidget* entryInsteadOf(const QWidget* control);
    // The nearest control of `pane` around `gone` that changes nothing on focus.
    static QWidget* nearestHarmless(const QWidget* gone, QWidget* pane);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A dialog, sheet or popover opened over a window: the control that had the focus there then.
    struct Opened {
        QPointer<QWidget> window;
        QPointer<QWidget> over;
        QPointer<QWidget> opener;
        std::vector<QPointer<QWidget>> near;
    };

    // After a change took the focus out of `pane` or left nothing focused: the focus back to the
    // nearest harmless control recorded, else the pane's entry, unless the user has put it somewhere
    // in the pane or another window meanwhile.
    void restoreInto(const QPointer<QWidget>& pane, const std::vector<QPointer<QWidget>>& near);
    // The focus just landed on `widget` for `reason`: away from it when the program put it on an
    // action only the user may focus.
    void keepOffUserOnly(QWidget* widget, Qt::FocusReason reason);
    // The focused control went away (hidden, disabled): the focus to its stand-in.
    void replaceLost(QWidget* widget);
    // For a control of a question shown in place, its opener; for one of a bar that went, the
    // nearest control on which Space changes nothing; else null.
    static QWidget* openerOrBarStandIn(const QWidget* gone);
    // A lost control shown and enabled again gets the focus back from its stand-in.
    void giveBack(QWidget* widget);
    // An activated window's focus goes back to the control that opened the window just closed over
    // it, else to its entry rather than to an action only the user may focus.
    void enterActivatedWindow(QWidget* window);
    void recordOpened(QWidget* window);
    void focusByKeeper(QWidget* widget);
    QWidget* standInFor(const QWidget* gone, QWidget* pane) const;

    RuleBreak report_;
    Fallback fallback_;
    bool correcting_ = true;

    QPointer<QWidget> focused_;
    QPointer<QWidget> pane_;
    std::vector<QPointer<QWidget>> near_;
    QMetaObject::Connection destroyedWatch_;
    QPointer<QWidget> lost_;
    QPointer<QWidget> standIn_;
    QPointer<QWidget> active_;
    std::vector<Opened> opened_;
    bool restoring_ = false;
};

}  // namespace veltro
