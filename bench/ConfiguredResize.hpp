#pragma once
// A window resized by configure requests, as the live benchmark and its plain peer's process both
// see it: the sizes it is given one after another, the log of its new frames, and the timer that
// resizes it from its own thread where no X server carries the requests.

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <vector>

namespace veltro::bench {

// The size the window is given at the nth configure, in logical pixels: between 900 x 600 and
// 1400 x 950, each step another size.
inline QSize resizeStep(long n) {
    const double t = 0.5 + 0.5 * std::sin(static_cast<double>(n) * 0.3);
    return {static_cast<int>(900.0 + 500.0 * t), static_cast<int>(600.0 + 350.0 * t)};
}

// A window's frames while it is resized: a paint of the whole window at a size it was not last
// painted at is one new frame (ns on `clock`).
struct FrameLog final : QObject {
    QWidget* window = nullptr;
    QSize lastSize;
    QElapsedTimer clock;
    std::vector<double> frames;
    explicit FrameLog(QWidget& shown) : window(&shown), lastSize(shown.size()) {
        clock.start();
        shown.installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window && event->type() == QEvent::Paint && window->size() != lastSize) {
            lastSize = window->size();
            frames.push_back(static_cast<double>(clock.nsecsElapsed()));
        }
        return false;
    }
};

// Resizes `window` to the next step `perSecond` times a second from a timer on its thread.
class ResizeTimer {
public:
    ResizeTimer(QWidget& window, double perSecond) {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, &window, [this, &window] { window.resize(resizeStep(++sent_)); });
        timer_.start(static_cast<int>(1000.0 / perSecond));
    }
    ResizeTimer(const ResizeTimer&) = delete;
    ResizeTimer& operator=(const ResizeTimer&) = delete;

    long sent() const { return sent_; }

private:
    QTimer timer_;
    long sent_ = 0;
};

}  // namespace veltro::bench
