// The small plain Qt program the live rows compare the program with, a process of its own that links
// Qt Widgets and nothing of ours:
//   bench_plain_qt_peer --window   shows a plain window of the mixer's size at once
//   bench_plain_qt_peer --tray     shows a tray icon (its symbol and tooltip set) with a 20 Hz timer
//                                  doing nothing, as a tray program watching some state would
// Either way, a line on standard input then shows a plain window of the Operator window's size. Each
// window's first paint is reported on standard error as "first-frame <ns>" and
// "window-frame <name> <ns>" (the monotonic clock), as the program reports its own.
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

long long monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// Reports the first paint of the first window, and of each window by its object name.
class FrameReport final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
        const QWidget* window = static_cast<QWidget*>(watched)->window();
        if (seen_.contains(window)) return false;
        seen_.insert(window);
        const long long now = monotonicNow();
        if (seen_.size() == 1) std::fprintf(stderr, "first-frame %lld\n", now);
        std::fprintf(stderr, "window-frame %s %lld\n", qPrintable(window->objectName()), now);
        std::fflush(stderr);
        return false;
    }

private:
    QSet<const QWidget*> seen_;
};

}  // namespace

int main(int argc, char** argv) {
    const bool tray = argc > 1 && std::strcmp(argv[1], "--tray") == 0;
    QApplication app(argc, argv);
    FrameReport report;
    app.installEventFilter(&report);
    QGuiApplication::setQuitOnLastWindowClosed(false);

    std::unique_ptr<QWidget> window;
    std::unique_ptr<QSystemTrayIcon> icon;
    QTimer tick;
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
        QObject::connect(&tick, &QTimer::timeout, &tick, [] {});
        tick.start(50);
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
