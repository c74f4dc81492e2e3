#pragma once

#include <QAbstractScrollArea>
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

// Keeps the wheel scrolling a form: over a slider, spin field or combo box inside the scroll area
// that does not have the focus, the wheel scrolls the area and leaves the value alone; once the
// control has the focus (clicked or tabbed to) the wheel changes it as usual. The wheel no longer
// gives those controls the focus. Owned by the scroll area; watches the application's events.
class FocusWheelGuard final : public QObject {
public:
    explicit FocusWheelGuard(QAbstractScrollArea* area);
    ~FocusWheelGuard() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QAbstractScrollArea> area_;
};

}  // namespace veltro
