#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace veltro {

// Hands every wheel and trackpad scroll over a widget (its children included) to a callback and
// swallows it, so nothing beneath or around it scrolls; clicks, moves, hover and keys pass untouched.
// The callback gets the pointer in the covered widget's coordinates, the vertical delta (pixels when
// precise, else wheel notches of 120 eighths of a degree as lines) and whether it was precise.
class ScrollWheelCatcher final : public QObject {
public:
    using OnScroll = std::function<void(QPointF point, double deltaY, bool precise)>;

    // Owned by `covered`; watches the application's events while it lives.
    ScrollWheelCatcher(QWidget* covered, OnScroll onScroll);
    ~ScrollWheelCatcher() override;

    // The newest callback serves the next event.
    void setOnScroll(OnScroll onScroll) { onScroll_ = std::move(onScroll); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> covered_;
    OnScroll onScroll_;
};

// One wheel rule for every window while it lives: over a slider, spin field or combo box that does
// not have the focus, the wheel leaves the value alone and goes on to the enclosing widgets (a scroll
// area scrolls); once the control has the focus (clicked or tabbed to) the wheel changes it as usual.
// The wheel no longer gives those controls the focus. Watches the application's events; the shell
// holds one for all its windows.
class FocusWheelGuard final : public QObject {
public:
    FocusWheelGuard();
    ~FocusWheelGuard() override;
    FocusWheelGuard(const FocusWheelGuard&) = delete;
    FocusWheelGuard& operator=(const FocusWheelGuard&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace veltro
