#pragma once

#include <QObject>

#include <functional>

class QEvent;

namespace veltro {

// Work that the first frame of a window does not need: it runs once the application's first paint
// is delivered (as the loop turns after it), or as the loop starts when no window is on its way.
// Once run it goes; else with its parent.
class AfterFirstFrame final : public QObject {
public:
    AfterFirstFrame(QObject* parent, std::function<void()> work);

    // No window is on its way (or none came in time): the work runs as the loop turns.
    void noWindow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void run();

    std::function<void()> work_;
    bool painted_ = false;
};

}  // namespace veltro
