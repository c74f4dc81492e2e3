// The small plain Qt program the live rows compare the program with, a process of its own that links
// Qt Widgets and nothing of ours:
//   bench_plain_qt_peer --window   shows a plain window of the mixer's size at once
//   bench_plain_qt_peer --tray     shows a bare tray icon (its symbol and tooltip set) and nothing
//                                  else: no timer, so it wakes only when something happens to it
//   bench_plain_qt_peer --mixer-marks  shows a plain window of the mixer's size drawing what the
//                                  mixer with three buses draws while processing: eight stereo
//                                  meters at 30 Hz and four spectrum curves at 15 Hz (MixerMarks)
//   bench_plain_qt_peer --eq-resize <bands> <width>x<height>  shows the plain window of the Operator
//                                  window's EQ page (PlainEQWindow) at that size, says "ready <device
//                                  pixel ratio>" on standard output and resizes it as asked on standard
//                                  input: a line "walk <width>x<height> ..." resizes it to each size in
//                                  turn, one frame each, and answers a line "frame <wall ns> <CPU ns>"
//                                  per frame (the main thread's CPU), then "walked <paints>"
//   bench_plain_qt_peer --eq-configured <bands>  shows the same plain window at the first size of a
//                                  configured resize (ConfiguredResize.hpp) and, once painted, says
//                                  "ready <window id> <device pixel ratio>" on standard output; then
//                                  answers each line on standard input: "watch [<per second>]"
//                                  starts a new log of the window's frames (FrameLog) and, given a
//                                  rate, resizes the window itself at it, as where no X server carries
//                                  configure requests ("watching"); "mark" answers "mark <main-thread
//                                  CPU ns> <frames logged> <own resizes>"; "frames" answers "frames"
//                                  and each logged frame's time, ns
// In the first three, a line on standard input then shows a plain window of the Operator window's
// size, and each window's first paint is reported on standard error as "first-frame <ns>" and
// "window-frame <name> <ns>" (the monotonic clock), as the program reports its own; with
// VELTRO_FIRST_FRAME_REPORT=frames every frame too, as "frame <name> <ns>".
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QIcon>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPolygonF>
#include <QVector>
#include <QSet>
#include <QSize>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ConfiguredResize.hpp"
#include "PlainEQWindow.hpp"

namespace {

long long monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// Reports the first paint of the first window, and of each window by its object name; asked to,
// each frame of a window too (its paints in one pass).
class FrameReport final : public QObject {
public:
    explicit FrameReport(bool everyFrame) : everyFrame_(everyFrame) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
        const QWidget* window = static_cast<QWidget*>(watched)->window();
        if (everyFrame_ && !inPass_.contains(window)) {
            inPass_.insert(window);
            QTimer::singleShot(0, this, [this, window] { inPass_.remove(window); });
            std::fprintf(stderr, "frame %s %lld\n", qPrintable(window->objectName()), monotonicNow());
            std::fflush(stderr);
        }
        if (seen_.contains(window)) return false;
        seen_.insert(window);
        const long long now = monotonicNow();
        if (seen_.size() == 1) std::fprintf(stderr, "first-frame %lld\n", now);
        std::fprintf(stderr, "window-frame %s %lld\n", qPrintable(window->objectName()), now);
        std::fflush(stderr);
        return false;
    }

private:
    bool everyFrame_;
    QSet<const QWidget*> seen_;
    QSet<const QWidget*> inPass_;
};

// What the mixer window with three buses draws while processing, drawn plainly at the places and
// sizes the mixer draws it (1280 x 900): a bridge of four horizontal stereo meters (297 x 28), four
// vertical stereo meters in the strips (20 x 150), each meter a grey lane per channel, its level
// bar, segment lines and peak line, moved every 33 ms; a spectrum panel (540 x 330) of four
// antialiased 64-point curves with their translucent fills and dashed peak lines over a grid, every
// second frame. Each frame asks for a repaint of the marks' own rectangles only; the cards beneath
// them are drawn on full paints alone.
class MixerMarks final : public QWidget {
public:
    MixerMarks() {
        setObjectName(QStringLiteral("mixer"));
        resize(1280, 900);
        setAutoFillBackground(false);
        clock_.start();
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            ++frame_;
            for (const Meter& meter : meters()) update(meter.area);
            if (frame_ % 2 == 0) update(kSpectrum);
        });
        timer_.start(33);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        const QRect dirty = event->rect();
        if (dirty.contains(rect())) {
            painter.fillRect(rect(), QColor(236, 238, 242));
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QColor(210, 212, 218));
            painter.setBrush(QColor(248, 249, 251));
            for (const QRect& card : {QRect(14, 150, 1252, 82), QRect(14, 244, 116, 500), QRect(140, 244, 116, 500),
                                      QRect(266, 244, 116, 500), QRect(392, 244, 116, 500), QRect(690, 244, 576, 500),
                                      QRect(14, 756, 1252, 130)})
                painter.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 14.0, 14.0);
            painter.setRenderHint(QPainter::Antialiasing, false);
        }
        const double t = static_cast<double>(clock_.elapsed()) / 1000.0;
        int index = 0;
        for (const Meter& meter : meters()) {
            if (meter.area.intersects(dirty)) paintMeter(painter, meter, t + 0.37 * index);
            ++index;
        }
        if (kSpectrum.intersects(dirty)) paintSpectrum(painter, t);
    }

private:
    struct Meter {
        QRect area;
        bool horizontal;
    };
    static constexpr QRect kSpectrum{708, 300, 540, 330};

    static const std::vector<Meter>& meters() {
        static const std::vector<Meter> all = [] {
            std::vector<Meter> list;
            for (int i = 0; i < 4; ++i) list.push_back({QRect(28 + i * 310, 190, 297, 28), true});
            for (int i = 0; i < 4; ++i) list.push_back({QRect(40 + i * 126, 400, 20, 150), false});
            return list;
        }();
        return all;
    }

    static void paintMeter(QPainter& painter, const Meter& meter, double t) {
        painter.fillRect(meter.area, QColor(248, 249, 251));
        const int along = meter.horizontal ? meter.area.width() : meter.area.height();
        const int across = meter.horizontal ? meter.area.height() : meter.area.width();
        const int lane = (across - 2) / 2;
        for (int channel = 0; channel < 2; ++channel) {
            const double level = 0.55 + 0.35 * std::sin(3.0 * t + channel);
            const int filled = static_cast<int>(along * level);
            const int peak = static_cast<int>(along * std::min(1.0, level + 0.08));
            const int from = channel * (lane + 2);
            const auto box = [&](int start, int length, int offset, int thickness) {
                return meter.horizontal ? QRect(meter.area.x() + start, meter.area.y() + offset, length, thickness)
                                        : QRect(meter.area.x() + offset, meter.area.bottom() + 1 - start - length,
                                                thickness, length);
            };
            painter.fillRect(box(0, along, from, lane), QColor(142, 142, 147, 46));
            painter.fillRect(box(0, filled, from, lane), QColor(52, 199, 89));
            const int step = meter.horizontal ? 5 : 6;
            QVector<QLine> segments;
            for (int at = 0; at < along; at += step) {
                const QRect line = box(at, 1, from, lane);
                segments.append(meter.horizontal ? QLine(line.topLeft(), line.bottomLeft())
                                                 : QLine(line.topLeft(), line.topRight()));
            }
            painter.setPen(QColor(0, 0, 0, 71));
            painter.drawLines(segments);
            painter.fillRect(box(peak, 1, from, lane), QColor(255, 255, 255, 217));
        }
    }

    static void paintSpectrum(QPainter& painter, double t) {
        const QRectF area(kSpectrum);
        painter.fillRect(kSpectrum, QColor(248, 249, 251));
        painter.setPen(QPen(QColor(142, 142, 147, 60), 1.0));
        for (int i = 0; i <= 4; ++i) {
            const double y = area.top() + area.height() * i / 4.0;
            painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        }
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colours[] = {QColor(255, 204, 0), QColor(50, 173, 230), QColor(255, 149, 0), QColor(175, 82, 222)};
        for (int curve = 0; curve < 4; ++curve) {
            QPolygonF line, held;
            for (int band = 0; band < 64; ++band) {
                const double x = area.left() + area.width() * band / 63.0;
                const double level = 0.5 + 0.3 * std::sin(0.15 * band + 2.0 * t + curve) - 0.004 * band;
                line << QPointF(x, area.top() + area.height() * (1.0 - level));
                held << QPointF(x, area.top() + area.height() * (0.9 - level));
            }
            QPolygonF fill = line;
            fill << area.bottomRight() << area.bottomLeft();
            QColor faint = colours[curve];
            faint.setAlphaF(0.08f);
            // The fill's edge lies under the curve: it needs no antialiasing.
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(Qt::NoPen);
            painter.setBrush(faint);
            painter.drawPolygon(fill);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(colours[curve], 1.5));
            painter.drawPolyline(line);
            QPen dashed(colours[curve], 1.0);
            dashed.setDashPattern({3.0, 3.0});
            painter.setPen(dashed);
            painter.drawPolyline(held);
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
    }

    QElapsedTimer clock_;
    QTimer timer_;
    long frame_ = 0;
};

// Counts the paints a window itself receives: one per frame.
class WindowPaints final : public QObject {
public:
    long paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// The benchmarks' own helper lives with Google Benchmark, which this peer does not load.
double threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Shows the plain EQ window at `size` and walks it through the sizes each "walk" line on standard
// input names. A frame is what a window being resized does: the new size, then its layouts that
// asked to be done again and its paint, as the event loop does them (and no more of the event loop).
int resizeWalks(int bands, QSize size) {
    veltro::bench::PlainEQWindow window(bands);
    window.resize(size);
    window.show();
    // Shown and exposed, laid out and painted once.
    QCoreApplication::processEvents();
    WindowPaints counter;
    window.installEventFilter(&counter);
    std::printf("ready %g\n", window.devicePixelRatio());
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string command;
        if (!(words >> command) || command != "walk") continue;
        std::vector<QSize> steps;
        int width = 0, height = 0;
        char by = 0;
        while (words >> width >> by >> height) steps.emplace_back(width, height);
        if (steps.empty()) continue;
        // From the walk's last size, so that its first step is a new size too.
        window.resize(steps.back());
        QCoreApplication::sendPostedEvents();
        counter.paints = 0;
        std::vector<std::pair<double, double>> frames;
        frames.reserve(steps.size());
        for (const QSize& step : steps) {
            const double cpuStart = threadCpuNs();
            const long long start = monotonicNow();
            window.resize(step);
            QCoreApplication::sendPostedEvents();
            frames.emplace_back(static_cast<double>(monotonicNow() - start), threadCpuNs() - cpuStart);
        }
        for (const auto& [wall, cpu] : frames) std::printf("frame %.0f %.0f\n", wall, cpu);
        std::printf("walked %ld\n", counter.paints);
        std::fflush(stdout);
    }
    return 0;
}

// Calls `then` once, after the first paint of the window it filters.
class FirstPaint final : public QObject {
public:
    explicit FirstPaint(std::function<void()> then) : then_(std::move(then)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && then_) QTimer::singleShot(0, this, std::exchange(then_, {}));
        return false;
    }

private:
    std::function<void()> then_;
};

// Shows the plain EQ window at the first size of a configured resize and answers its driver, a
// line for a line: see the usage at the top.
int configuredWindow(int bands) {
    veltro::bench::PlainEQWindow window(bands);
    window.resize(veltro::bench::resizeStep(0));
    FirstPaint painted([&window] {
        std::printf("ready %llu %g\n", static_cast<unsigned long long>(window.winId()), window.devicePixelRatio());
        std::fflush(stdout);
    });
    window.installEventFilter(&painted);
    window.show();
    std::unique_ptr<veltro::bench::FrameLog> log;
    std::unique_ptr<veltro::bench::ResizeTimer> resizer;
    const auto answer = [&](const std::string& line) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "watch") {
            resizer.reset();
            log = std::make_unique<veltro::bench::FrameLog>(window);
            if (double perSecond = 0.0; words >> perSecond && perSecond > 0.0)
                resizer = std::make_unique<veltro::bench::ResizeTimer>(window, perSecond);
            std::printf("watching\n");
        } else if (command == "mark") {
            std::printf("mark %.0f %zu %ld\n", threadCpuNs(), log ? log->frames.size() : 0,
                        resizer ? resizer->sent() : 0L);
        } else if (command == "frames") {
            std::printf("frames");
            if (log)
                for (const double t : log->frames) std::printf(" %.0f", t);
            std::printf("\n");
        }
        std::fflush(stdout);
    };
    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            answer(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    });
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    const bool tray = argc > 1 && std::strcmp(argv[1], "--tray") == 0;
    const bool marks = argc > 1 && std::strcmp(argv[1], "--mixer-marks") == 0;
    QApplication app(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--eq-configured") == 0) return configuredWindow(std::atoi(argv[2]));
    if (argc > 3 && std::strcmp(argv[1], "--eq-resize") == 0) {
        int width = 0, height = 0;
        if (std::sscanf(argv[3], "%dx%d", &width, &height) != 2) return 2;
        return resizeWalks(std::atoi(argv[2]), QSize(width, height));
    }
    const char* asked = std::getenv("VELTRO_FIRST_FRAME_REPORT");
    FrameReport report(asked != nullptr && std::strcmp(asked, "frames") == 0);
    app.installEventFilter(&report);
    QGuiApplication::setQuitOnLastWindowClosed(false);

    std::unique_ptr<QWidget> window;
    std::unique_ptr<QSystemTrayIcon> icon;
    if (tray) {
        QPixmap symbol(22, 22);
        symbol.fill(Qt::transparent);
        QPainter painter(&symbol);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0x1f, 0x9d, 0x55));
        painter.drawEllipse(2, 2, 18, 18);
        painter.end();
        icon = std::make_unique<QSystemTrayIcon>(QIcon(symbol));
        icon->setToolTip(QStringLiteral("idle"));
        icon->show();
    } else if (marks) {
        window = std::make_unique<MixerMarks>();
        window->show();
    } else {
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("window"));
        window->resize(1100, 700);
        window->show();
    }

    std::unique_ptr<QWidget> second;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[64];
        if (::read(STDIN_FILENO, line, sizeof line) <= 0) {
            input.setEnabled(false);
            return;
        }
        if (second) return;
        second = std::make_unique<QWidget>();
        second->setObjectName(QStringLiteral("operator"));
        second->resize(1280, 900);
        second->show();
    });
    return QApplication::exec();
}
