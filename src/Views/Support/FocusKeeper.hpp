#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace veltro {

// The focus rule of every window while it lives (KeyboardFocus.hpp): when the focused control is
// disabled, hidden or destroyed, the focus goes to the entry of the pane it was in rather than to
// whatever Qt's focus chain holds next, which may be a window-wide action or outside the pane.
// Watches the application's events; the shell holds one for all its windows.
class FocusKeeper final : public QObject {
public:
    FocusKeeper();
    ~FocusKeeper() override;
    FocusKeeper(const FocusKeeper&) = delete;
    FocusKeeper& operator=(const FocusKeeper&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // After a change took the focus out of `pane` or left nothing focused: the focus back to the
    // pane's entry, unless the user has put it somewhere in the pane or another window meanwhile.
    void restoreInto(const QPointer<QWidget>& pane);

    QPointer<QWidget> focused_;
    QPointer<QWidget> pane_;
    QMetaObject::Connection destroyedWatch_;
    bool restoring_ = false;
};

}  // namespace veltro
