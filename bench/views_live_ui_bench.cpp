// Cost of the program's windows as a user meets them: the controller on simulated devices (their
// audio on threads of their own), the windows shown through the application shell on the real Qt
// event loop in real time, every frame painted and flushed through the window's backing store. For
// each case it reports the GUI thread's CPU time per second (share of one core) and its wake-ups per
// second (voluntary context switches), both from the kernel's figures for that thread, and the widget
// paints per second; for the EQ drag, CPU per pointer move, the graph's paints per move and the 99th
// percentile of the intervals between its paints. Moves come at 60 Hz; the figure per move is all the
// thread's work while dragging divided by the moves, so it also holds the window's own ticks. The same
// window on its EQ page with 64 bands, resized by 20 configure requests a second (on an X server sent
// from a connection of the benchmark's own, as a tiling window manager or `xdotool windowsize` sends
// them), reports the thread's work per configure, the whole window's new frames per configure and
// the 99th percentile of the intervals between them, at 1x and 2x, each in a process of its own at
// that scale, against a plain Qt window with the same content made of stock widgets, in a process
// of its own at the same scale (bench_plain_qt_peer --eq-configured), resized the same way (on an X
// server from the same connection and thread; offscreen by its own timer at the same rate) and
// reporting its main thread's CPU time and its frames, in alternating pairs. The mixer with eight
// buses, and stopped after processing, is measured here; with three buses it is measured on an X
// server as a process of its own (the program, a copy whose simulated capture plays noise, so that
// its meters move), against a plain Qt window drawing the same marks at the same rate
// (bench_plain_qt_peer --mixer-marks), also a process of its own: each one's main-thread CPU time
// and its window's frames a second over the same interval, in alternating pairs, compared by the
// median of the pairs' ratios of CPU time a second (both driven at 30 Hz; the program paints only
// the ticks at which a mark moved, and is held to at least the meters' 20 readings a second). The tray's peer is a bare Qt program's idle work: a tray icon and nothing else (no
// timer), in a process of its own, alternated with the tray idle in pairs (each case at least 4 s,
// both started on the same one core, so that which core the scheduler picks and how busy its
// neighbour is weigh on neither) and compared the same way, on a quiet machine and beside busy
// processes at twice the cores; the two processes' resident memory is compared too. The Operator
// window's first open in a fresh program (a bus of 64 bands) is timed from the request (POST
// /window/show) to the window viewable on the X server, seen from a connection of the benchmark's
// own, against the peer showing a window of that size on a line of input. Launch to the first
// window's first paint: the program itself (veltro-dsp --mixer, a first start in folders of its
// own) against this program showing a plain Qt window, each a process of its own, alternated.
//
// Run without --platform, the program runs itself offscreen (the other cases, then the resize at 1x
// and at 2x) and, when an X server is named by DISPLAY, the same again on it (xcb), each run's rows
// labelled with its platform.
//
//   bench_views_live_ui_bench [--platform offscreen|xcb [--resize-only 1|2 | --drag-only [--trace] | --tray-only |
//                             --mixer-only | --launch-only | --open-only]] [seconds per case, default 4]
//
// --launch-only runs the launch rows alone; --open-only the quiet tray rows alone, with the Operator
// window's first open (on an X server).
// --drag-only runs the EQ drag rows alone on the named platform, for runs alternated with another build;
// --trace adds, for each drag through XTest, its frame intervals over 20 ms with what the GUI thread
// delivered in them (wall and CPU time of each delivery, moves sent and received), the CPU time of
// each kind of delivery and the share of each widget that its paints covered, and the percentiles of
// the intervals and of the GUI thread's wall and CPU time in deliveries per interval.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef VELTRO_BENCH_XCB
#include <xcb/xcb.h>
#endif
#ifdef VELTRO_BENCH_XTEST
#include <xcb/xtest.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "App/AppShell.hpp"
#include "App/MixerWindow.hpp"
#include "App/TrayHost.hpp"
#include "BenchSupport.hpp"
#include "ProgramProcess.hpp"
#ifdef VELTRO_BENCH_XCB
#include "TrayDock.hpp"
#include "ViewableWatch.hpp"
#endif
#include "BusyLoops.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "ConfiguredResize.hpp"
#include "ControllerBench.hpp"
#include "EQBenchBands.hpp"
#include "Controller/DspAppState.hpp"
#include "Models/EQBand.hpp"
#include "filters/fir_conv.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "Platform/Audio/Simulated/SimulatedSignal.hpp"
#include "Views/EQEditor/Core/EQGraphGeometry.hpp"
#include "Views/EQEditor/Core/ParametricEQEditor.hpp"
#include "App/OperatorWindowAssembly.hpp"
#include "Views/OperatorWindow/OperatorWindowView.hpp"
#include "Views/EQEditor/InteractiveEQCurve.hpp"
#include "Views/EQEditor/ParametricEQView.hpp"
#include "Views/Support/QtExecutor.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "support/TestWrite.hpp"

namespace {

using namespace veltro;

// A tray that is there and shows nothing: the panel stays hidden.
class QuietTray final : public TrayHost {
public:
    bool isAvailable() const override { return true; }
    void show(std::function<void()>) override {}
    void setSymbol(const std::string&) override {}
    void setToolTip(const std::string&) override {}
    QRect geometry() const override { return {}; }
};

struct ThreadUse {
    double cpuNs = 0.0;
    long wakeups = 0;
};

ThreadUse threadUse() {
    ThreadUse use;
    use.cpuNs = bench::threadCpuNanos();
    std::ifstream status("/proc/thread-self/status");
    std::string key;
    while (status >> key) {
        if (key == "voluntary_ctxt_switches:") {
            status >> use.wakeups;
            break;
        }
    }
    return use;
}

// The CPU time of every thread of this process so far, in ns, and its resident memory in MiB.
double processCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}
// The heap memory the process holds allocated, in MiB (every arena, mapped blocks too): unlike the
// resident size it grows by what an object allocates even where freed pages are reused.
double allocatedMiB() {
    const struct mallinfo2 heap = mallinfo2();
    return static_cast<double>(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
}

// Runs the event loop for `seconds` of real time.
void runFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000.0), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Row {
    std::string what;
    double cpuShare = 0.0;  // of one core
    double wakeupsPerSecond = 0.0;
    double paintsPerSecond = 0.0;  // widget paints, all windows
    double msPerMove = -1.0;
    double paintsPerMove = -1.0;
    double frameIntervalP99Ms = -1.0;  // between the graph's paints, for the drag and the resize
};

// Counts every widget paint in the application.
struct AllPaints final : QObject {
    long paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

AllPaints& allPaints() {
    static AllPaints counter;
    return counter;
}

Row measure(const std::string& what, double seconds) {
    runFor(0.5);  // settle: first paints, caches, layouts
    const long paintsBefore = allPaints().paints;
    const ThreadUse start = threadUse();
    QElapsedTimer wall;
    wall.start();
    runFor(seconds);
    const double elapsed = static_cast<double>(wall.nsecsElapsed());
    const ThreadUse end = threadUse();
    Row row{what};
    row.cpuShare = (end.cpuNs - start.cpuNs) / elapsed;
    row.wakeupsPerSecond = static_cast<double>(end.wakeups - start.wakeups) / (elapsed / 1e9);
    row.paintsPerSecond = static_cast<double>(allPaints().paints - paintsBefore) / (elapsed / 1e9);
    return row;
}

// The simulated devices' buffer, in frames.
constexpr std::uint32_t kDeviceBlockFrames = 256;

std::vector<OutputBusConfig> buses(int count) {
    std::vector<OutputBusConfig> list;
    for (int i = 0; i < count; ++i) list.emplace_back("Bus " + std::to_string(i + 1), "bench-" + std::to_string(i));
    return list;
}

void mouse(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// The monotonic clock in ns, shared by the paint times, the trace and the XTest moves.
double nowNs() {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Counts the paints a widget receives, and when each came (nowNs).
struct PaintCounter final : QObject {
    long paints = 0;
    std::vector<double> times;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            times.push_back(nowNs());
        }
        return false;
    }
};

// With --trace, the GUI thread's deliveries, timed: what ran between two of the graph's paints.
class TracedApplication final : public QApplication {
public:
    struct Delivery {
        double startNs = 0.0, endNs = 0.0;
        double cpuNs = 0.0;  // the thread's CPU time in it
        int type = 0;
        int depth = 0;
        const char* receiver = "";
        const char* owner = "";  // the receiver's parent's class: what a timer or a layer belongs to
        QString name;
        double paintedShare = 0.0;  // of a paint, the share of the widget's area repainted
    };
    TracedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool tracing = false;
    std::vector<Delivery> deliveries;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!tracing || QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
        const std::size_t at = deliveries.size();
        QObject* parent = receiver->parent();
        const double cpu = veltro::bench::threadCpuNanos();
        deliveries.push_back({nowNs(), 0.0, 0.0, static_cast<int>(event->type()), depth_, receiver->metaObject()->className(),
                              parent != nullptr ? parent->metaObject()->className() : "", receiver->objectName()});
        if (event->type() == QEvent::Paint && receiver->isWidgetType()) {
            const QSize size = static_cast<QWidget*>(receiver)->size();
            double area = 0.0;
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) area += static_cast<double>(r.width()) * r.height();
            if (!size.isEmpty()) deliveries[at].paintedShare = area / (static_cast<double>(size.width()) * size.height());
        }
        ++depth_;
        const bool result = QApplication::notify(receiver, event);
        --depth_;
        deliveries[at].endNs = nowNs();
        deliveries[at].cpuNs = veltro::bench::threadCpuNanos() - cpu;
        return result;
    }

private:
    int depth_ = 0;
};

TracedApplication* tracedApp() { return static_cast<TracedApplication*>(QCoreApplication::instance()); }

std::string eventName(int type) {
    const char* key = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    return key != nullptr ? key : std::to_string(type);
}

// The frame intervals over `slowMs` and what the GUI thread did in each: its wall time in
// deliveries (busy) and their CPU time, the moves sent (XTest) and received in it, and its costliest
// deliveries; then each kind of delivery's CPU time, and the percentiles over every interval.
void printTrace(const std::vector<double>& paints, const std::vector<double>& sends, double slowMs) {
    const auto& all = tracedApp()->deliveries;
    if (paints.size() < 2) {
        std::printf("trace: fewer than two frames\n");
        return;
    }
    // Each frame's move: when it was sent, how long the X path took to hand it over (sent to
    // received), and how long the GUI thread took from there to the paint.
    std::vector<double> received;
    for (const auto& d : all) {
        if (d.depth == 0 && d.type == QEvent::MouseMove) received.push_back(d.startNs);
    }
    struct FrameMove {
        double sent = 0.0, delivery = 0.0, processing = 0.0;
    };
    const auto moveOf = [&](double paint) -> std::optional<FrameMove> {
        const auto r = std::upper_bound(received.begin(), received.end(), paint);
        if (r == received.begin()) return std::nullopt;
        const auto at = std::upper_bound(sends.begin(), sends.end(), *(r - 1));
        if (at == sends.begin()) return std::nullopt;
        return FrameMove{*(at - 1), *(r - 1) - *(at - 1), paint - *(r - 1)};
    };
    std::vector<double> deliveries, processings;
    for (const double paint : paints) {
        if (const auto m = moveOf(paint)) {
            deliveries.push_back(m->delivery / 1e6);
            processings.push_back(m->processing / 1e6);
        }
    }
    std::vector<double> busy, cpu, intervals;
    std::size_t first = 0;
    for (std::size_t i = 1; i < paints.size(); ++i) {
        const double from = paints[i - 1], to = paints[i];
        while (first < all.size() && all[first].endNs < from) ++first;
        double busyNs = 0.0, cpuNs = 0.0;
        int movesIn = 0;
        std::vector<const TracedApplication::Delivery*> inside;
        for (std::size_t k = first; k < all.size() && all[k].startNs < to; ++k) {
            const auto& d = all[k];
            if (d.depth == 0) busyNs += std::min(d.endNs, to) - std::max(d.startNs, from);
            // A delivery's CPU counts where it ends.
            if (d.depth == 0 && d.endNs >= from && d.endNs < to) cpuNs += d.cpuNs;
            if (d.depth == 0 && d.type == QEvent::MouseMove) ++movesIn;
            inside.push_back(&d);
        }
        const double ms = (to - from) / 1e6;
        busy.push_back(busyNs / 1e6);
        cpu.push_back(cpuNs / 1e6);
        intervals.push_back(ms);
        if (ms <= slowMs) continue;
        const auto sent = std::count_if(sends.begin(), sends.end(), [&](double t) { return t >= from && t < to; });
        std::printf("trace: interval %.1f ms ending %.1f ms into the run: busy %.2f ms (CPU %.2f ms), %ld moves sent, %d received",
                    ms, (to - paints.front()) / 1e6, busyNs / 1e6, cpuNs / 1e6, static_cast<long>(sent), movesIn);
        // The interval as the sum of its parts: the moves' own spacing, the change in the X path's
        // delay and the change in the GUI thread's delay from move to paint.
        const auto earlier = moveOf(from), later = moveOf(to);
        if (earlier && later) {
            std::printf("; = moves %.1f + X path %+.1f + GUI %+.1f ms", (later->sent - earlier->sent) / 1e6,
                        (later->delivery - earlier->delivery) / 1e6, (later->processing - earlier->processing) / 1e6);
        }
        std::printf("\n");
        std::sort(inside.begin(), inside.end(), [](const auto* a, const auto* b) { return a->cpuNs > b->cpuNs; });
        for (std::size_t k = 0; k < std::min<std::size_t>(inside.size(), 8); ++k) {
            const auto& d = *inside[k];
            std::printf("trace:   %7.2f ms (CPU %5.2f) at %+7.1f depth %d %s to %s (%s) of %s\n", (d.endNs - d.startNs) / 1e6,
                        d.cpuNs / 1e6, (d.startNs - from) / 1e6, d.depth, eventName(d.type).c_str(), d.receiver,
                        d.name.toStdString().c_str(), d.owner);
        }
    }
    // Each kind of delivery (depth, event, receiver): how often, its mean and largest CPU time.
    std::map<std::string, std::vector<double>> kinds;
    std::map<std::string, double> painted;
    for (const auto& d : all) {
        if (d.startNs < paints.front() || d.depth > 2) continue;
        const std::string kind = std::to_string(d.depth) + " " + eventName(d.type) + " to " + d.receiver + " (" +
                                 d.name.toStdString() + ") of " + d.owner;
        kinds[kind].push_back(d.cpuNs / 1e6);
        painted[kind] += d.paintedShare;
    }
    std::vector<std::pair<double, std::string>> heavy;
    for (auto& [kind, times] : kinds) {
        double total = 0.0;
        for (double t : times) total += t;
        std::sort(times.begin(), times.end());
        char line[160];
        std::snprintf(line, sizeof line, "%6zu x, CPU mean %.3f, p99 %.3f, max %.3f ms: ", times.size(), total / static_cast<double>(times.size()),
                      times[static_cast<std::size_t>(0.99 * static_cast<double>(times.size() - 1))], times.back());
        std::string text = line + kind;
        if (painted[kind] > 0.0) text += ", " + std::to_string(static_cast<int>(std::lround(100.0 * painted[kind] / static_cast<double>(times.size())))) + " % of it painted";
        heavy.emplace_back(total, text);
    }
    std::sort(heavy.begin(), heavy.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t k = 0; k < std::min<std::size_t>(heavy.size(), 25); ++k)
        std::printf("trace: kind %8.1f ms in all %s\n", heavy[k].first, heavy[k].second.c_str());
    std::sort(busy.begin(), busy.end());
    std::sort(cpu.begin(), cpu.end());
    std::sort(intervals.begin(), intervals.end());
    std::sort(deliveries.begin(), deliveries.end());
    std::sort(processings.begin(), processings.end());
    if (!busy.empty()) {
        const auto at = [](const std::vector<double>& v, double p) { return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))]; };
        std::printf("trace: %zu intervals, ms p50/p90/p99/max: interval %.1f/%.1f/%.1f/%.1f, GUI busy %.2f/%.2f/%.2f/%.2f, "
                    "GUI CPU %.2f/%.2f/%.2f/%.2f\n",
                    intervals.size(), at(intervals, 0.5), at(intervals, 0.9), at(intervals, 0.99), intervals.back(),
                    at(busy, 0.5), at(busy, 0.9), at(busy, 0.99), busy.back(), at(cpu, 0.5), at(cpu, 0.9), at(cpu, 0.99),
                    cpu.back());
    }
    if (!deliveries.empty()) {
        const auto at = [](const std::vector<double>& v, double p) { return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))]; };
        std::printf("trace: a frame's move, ms p50/p90/p99/max: sent to received (X path) %.2f/%.2f/%.2f/%.2f, received to "
                    "painted (GUI) %.2f/%.2f/%.2f/%.2f\n",
                    at(deliveries, 0.5), at(deliveries, 0.9), at(deliveries, 0.99), deliveries.back(), at(processings, 0.5),
                    at(processings, 0.9), at(processings, 0.99), processings.back());
    }
}

// The Operator window on its EQ page with `bands` bands on its one bus, shown at 1280 x 900.
struct OperatorOnEQ {
    QWidget window;
    ParametricEQView* page = nullptr;
    InteractiveEQCurve* graph = nullptr;

    OperatorOnEQ(DspAppState& state, int bands) {
        OutputBusConfig bus("Desk", "bench-0");
        bus.userBands = PEQBandText(bench::bandsOf(bands));
        TestWrite::set(state.buses().outputBusConfigs, {bus});
        state.buses().selectBus(bus.id);
        auto* view = assembleOperatorWindowView(state, OperatorTab::ParametricEQ);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window.resize(1280, 900);
        window.show();
        runFor(0.5);
        page = view->findChild<ParametricEQView*>(QStringLiteral("ParametricEQView"));
        graph = page != nullptr ? page->findChild<InteractiveEQCurve*>(QStringLiteral("eqGraph")) : nullptr;
        if (graph == nullptr) {
            std::fprintf(stderr, "no EQ graph on the Operator window's EQ page\n");
            std::exit(1);
        }
    }
};

// The thread's work while moves come for `seconds` (after half a second's settling), per move, with
// the graph's paints per move and the 99th percentile of the intervals between them; `moves` says
// how many have come so far.
Row perMove(const std::string& what, QWidget& graph, double seconds, const std::function<long()>& moves,
            std::vector<double>* paintTimes = nullptr) {
    PaintCounter counter;
    graph.installEventFilter(&counter);
    runFor(0.5);
    const long movesBefore = moves();
    const long paintsBefore = counter.paints;
    const long allBefore = allPaints().paints;
    if (paintTimes != nullptr) tracedApp()->tracing = true;
    const ThreadUse start = threadUse();
    QElapsedTimer wall;
    wall.start();
    runFor(seconds);
    const double elapsed = static_cast<double>(wall.nsecsElapsed());
    const ThreadUse end = threadUse();
    tracedApp()->tracing = false;
    if (paintTimes != nullptr) paintTimes->assign(counter.times.begin() + paintsBefore, counter.times.end());
    std::vector<double> intervals;
    for (auto i = static_cast<std::size_t>(paintsBefore) + 1; i < counter.times.size(); ++i)
        intervals.push_back((counter.times[i] - counter.times[i - 1]) / 1e6);
    std::sort(intervals.begin(), intervals.end());
    const long measuredMoves = moves() - movesBefore;
    const long measuredPaints = counter.paints - paintsBefore;
    const long widgetPaints = allPaints().paints - allBefore;
    graph.removeEventFilter(&counter);
    Row row{what};
    row.cpuShare = (end.cpuNs - start.cpuNs) / elapsed;
    row.wakeupsPerSecond = static_cast<double>(end.wakeups - start.wakeups) / (elapsed / 1e9);
    row.paintsPerSecond = static_cast<double>(widgetPaints) / (elapsed / 1e9);
    row.msPerMove = measuredMoves > 0 ? (end.cpuNs - start.cpuNs) / 1e6 / static_cast<double>(measuredMoves) : 0.0;
    row.paintsPerMove =
        measuredMoves > 0 ? static_cast<double>(measuredPaints) / static_cast<double>(measuredMoves) : 0.0;
    if (!intervals.empty()) row.frameIntervalP99Ms = intervals[intervals.size() * 99 / 100];
    return row;
}

// The pointer moved back and forth by 60 Hz moves from `from`: dx after the nth move.
double dragOffset(long move) { return 60.0 * std::sin(static_cast<double>(move) * 0.05); }
constexpr double kMovesPerSecond = 60.0;

#ifdef VELTRO_BENCH_XTEST
// The X server's own pointer, pressed, moved and let go through XTEST from a connection and a thread
// of their own, as a user's hand on the mouse: the events take the X input path into the program.
class XTestDrag {
public:
    // Presses the left button at `from` (screen pixels) and moves from there at 60 Hz.
    explicit XTestDrag(QPoint from) : from_(from) {
        connection_ = xcb_connect(nullptr, nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        fake(XCB_MOTION_NOTIFY, 0, from_.x(), from_.y());
        fake(XCB_BUTTON_PRESS, 1, 0, 0);
        sync();
        thread_ = std::thread([this] {
            const auto period = std::chrono::nanoseconds(static_cast<long long>(1e9 / kMovesPerSecond));
            auto next = std::chrono::steady_clock::now();
            while (!stop_) {
                next += period;
                std::this_thread::sleep_until(next);
                const long n = moves_ + 1;
                fake(XCB_MOTION_NOTIFY, 0, from_.x() + static_cast<int>(std::lround(dragOffset(n))),
                     from_.y() + static_cast<int>(n % 2));
                xcb_flush(connection_);
                if (static_cast<std::size_t>(n) <= sent_.size()) sent_[static_cast<std::size_t>(n) - 1] = nowNs();
                moves_ = n;
            }
        });
    }
    ~XTestDrag() {
        stop_ = true;
        thread_.join();
        fake(XCB_BUTTON_RELEASE, 1, 0, 0);
        sync();
        xcb_disconnect(connection_);
    }
    long moves() const { return moves_; }
    // When each move was sent (nowNs), the first ones up to a few minutes' worth.
    std::vector<double> sent() const {
        return {sent_.begin(), sent_.begin() + std::min<long>(moves_, static_cast<long>(sent_.size()))};
    }

private:
    void fake(std::uint8_t type, std::uint8_t detail, int x, int y) {
        xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE,
                            static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
    }
    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    QPoint from_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long> moves_{0};
    std::vector<double> sent_ = std::vector<double>(16384, 0.0);
};
#endif

using bench::FrameLog;
using bench::resizeStep;

// Configure requests for a window from outside, as a tiling window manager or a script
// (`xdotool windowsize` in a loop) resizes it: on an X server from a connection and a thread of
// their own, so that none of their work falls on the GUI thread; offscreen, from a timer on it.
class Configurer {
public:
    Configurer(QWidget& window, double perSecond) {
#ifdef VELTRO_BENCH_XCB
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            // The window's own pixels: the logical size at the window's scale.
            startX(static_cast<xcb_window_t>(window.winId()), window.devicePixelRatioF(), perSecond);
            return;
        }
#endif
        timer_.emplace(window, perSecond);
    }
#ifdef VELTRO_BENCH_XCB
    // For the window `id` of another process on the X server, at its `scale`.
    Configurer(xcb_window_t id, double scale, double perSecond) { startX(id, scale, perSecond); }
#endif
    Configurer(const Configurer&) = delete;
    Configurer& operator=(const Configurer&) = delete;
    ~Configurer() {
        timer_.reset();
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
        }
#ifdef VELTRO_BENCH_XCB
        if (connection_ != nullptr) xcb_disconnect(connection_);
#endif
    }
    long sent() const { return timer_ ? timer_->sent() : sent_.load(); }

private:
#ifdef VELTRO_BENCH_XCB
    void startX(xcb_window_t id, double scale, double perSecond) {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_) != 0) {
            std::fprintf(stderr, "no second connection to the X server\n");
            std::exit(1);
        }
        thread_ = std::thread([this, scale, id, perSecond] {
            const auto period = std::chrono::nanoseconds(static_cast<long long>(1e9 / perSecond));
            auto next = std::chrono::steady_clock::now();
            while (!stop_) {
                next += period;
                std::this_thread::sleep_until(next);
                const QSize size = resizeStep(sent_ + 1);
                const std::uint32_t values[] = {static_cast<std::uint32_t>(std::lround(size.width() * scale)),
                                                static_cast<std::uint32_t>(std::lround(size.height() * scale))};
                xcb_configure_window(connection_, id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
                xcb_flush(connection_);
                ++sent_;
            }
        });
    }
    xcb_connection_t* connection_ = nullptr;
#endif
    std::optional<bench::ResizeTimer> timer_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long> sent_{0};
};

// One window resized by configure requests: the GUI thread's work per configure, the window's new
// frames per configure (1 when every size is shown) and the 99th percentile of the intervals between
// them.
struct ResizeFigures {
    double msPerConfigure = 0.0;
    double msPerFrame = 0.0;  // the thread's work while resizing over the new frames
    double framesPerConfigure = 0.0;
    double frameIntervalP99Ms = 0.0;
};

constexpr double kConfiguresPerSecond = 20.0;

// The figures of a run of `seconds`: the thread's CPU time in it (ns), the configures sent in it and
// the times of the window's new frames in it (ns, in order).
ResizeFigures resizeFiguresOf(double cpuNs, long configures, const std::vector<double>& frames, double seconds) {
    std::vector<double> intervals;
    for (std::size_t i = 1; i < frames.size(); ++i) intervals.push_back((frames[i] - frames[i - 1]) / 1e6);
    std::sort(intervals.begin(), intervals.end());
    ResizeFigures figures;
    if (configures > 0) {
        figures.msPerConfigure = cpuNs / 1e6 / static_cast<double>(configures);
        figures.framesPerConfigure = static_cast<double>(frames.size()) / static_cast<double>(configures);
    }
    if (!frames.empty()) figures.msPerFrame = cpuNs / 1e6 / static_cast<double>(frames.size());
    // No frame at all while resizing: the whole run is one interval.
    figures.frameIntervalP99Ms = intervals.empty() ? seconds * 1000.0 : intervals[intervals.size() * 99 / 100];
    return figures;
}

ResizeFigures resizeFigures(QWidget& window, double seconds) {
    window.resize(resizeStep(0));
    window.show();
    runFor(0.3);
    FrameLog log(window);
    Configurer configurer(window, kConfiguresPerSecond);
    runFor(0.5);
    const long sentBefore = configurer.sent();
    const std::size_t framesBefore = log.frames.size();
    const ThreadUse start = threadUse();
    runFor(seconds);
    const ThreadUse end = threadUse();
    const long configures = configurer.sent() - sentBefore;
    const std::vector<double> frames(log.frames.begin() + static_cast<std::ptrdiff_t>(framesBefore), log.frames.end());
    window.removeEventFilter(&log);
    window.hide();
    runFor(0.2);
    return resizeFiguresOf(end.cpuNs - start.cpuNs, configures, frames, seconds);
}

// A drag's 99th percentile is read off at least 480 frame intervals: over 2 s (120 intervals) it is
// the second-longest, one hiccup of the machine from the bound.
constexpr double kDragSeconds = 8.0;

// --trace: each drag row prints its slow frame intervals and what the GUI thread did in them.
bool traceDrag = false;

// The Operator window on its EQ page with `bands` bands on its one bus, a band's handle dragged
// back and forth by pointer moves at 60 Hz.
Row dragRow(DspAppState& state, int bands, double seconds) {
    OperatorOnEQ shown(state, bands);
    InteractiveEQCurve& graph = *shown.graph;
    const auto& list = shown.page->editor().bands();
    if (list.empty()) {
        std::fprintf(stderr, "the EQ page shows no bands\n");
        std::exit(1);
    }
    const EQBand& middle = list[list.size() / 2].band;
    const PointF c = eqeditor::handleCentre(middle.frequency, middle.gain, graph.width(), graph.height());
    const QPointF from(c.x, c.y);

    const std::string what = "Operator window, EQ page, " + std::to_string(bands) + " bands, dragging a band";
#ifdef VELTRO_BENCH_XTEST
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        shown.window.raise();
        shown.window.activateWindow();
        // The window manager places and activates the window in its own time (longer on a busy
        // machine): the press waits until the window is active and the graph has stayed put.
        QPoint placed = graph.mapToGlobal(QPoint(0, 0));
        for (int wait = 0; wait < 50; ++wait) {
            runFor(0.1);
            const QPoint now = graph.mapToGlobal(QPoint(0, 0));
            if (shown.window.isActiveWindow() && now == placed && wait >= 2) break;
            placed = now;
        }
        const double scale = graph.devicePixelRatioF();
        const QPoint at = graph.mapToGlobal(from.toPoint());
        XTestDrag drag(QPoint(static_cast<int>(std::lround(at.x() * scale)), static_cast<int>(std::lround(at.y() * scale))));
        std::vector<double> paints;
        Row row = perMove(what + " (XTest)", graph, seconds, [&] { return drag.moves(); }, traceDrag ? &paints : nullptr);
        if (traceDrag) {
            std::printf("\n%s (XTest)\n", what.c_str());
            printTrace(paints, drag.sent(), 20.0);
            tracedApp()->deliveries.clear();
        }
        runFor(0.2);
        return row;
    }
#endif
    // Offscreen there is no input path: the moves are sent to the graph as events, 60 a second.
    mouse(graph, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    long moves = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++moves;
        mouse(graph, QEvent::MouseMove, from + QPointF(dragOffset(moves), (moves % 2) ? 1.0 : 0.0), Qt::NoButton,
              Qt::LeftButton);
    });
    timer.start(static_cast<int>(1000.0 / kMovesPerSecond));
    Row row = perMove(what + " (sendEvent)", graph, seconds, [&] { return moves; });
    timer.stop();
    mouse(graph, QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton);
    runFor(0.2);
    return row;
}

// What a bus with a correction filter of `taps` taps costs in the program: one bus processing on
// the simulated devices in real time, its process's CPU time (every thread) and allocated memory
// without and then with the filter (applied as the room correction applies it), against the same
// convolver alone processing the same stream in the bus's own blocks in this thread.
bool waitForBuses(DspAppState& state, std::size_t count) {
    for (int i = 0; i < 100; ++i) {
        if (state.router().outputBuses().size() == count) return true;
        runFor(0.05);
    }
    return false;
}

constexpr std::size_t kCorrectionTaps = 65536;

struct FIRBusFigures {
    double busShare = 0.0, filteredShare = 0.0;  // of one core, the whole process
    double busMiB = 0.0, filteredMiB = 0.0;
    double aloneShare = 0.0;  // the convolver alone, stereo at the bus's rate and block, back to back
    double pacedShare = 0.0;  // the same, one block per block period on a thread of its own
    double aloneMiB = 0.0;    // what the two convolvers allocate
    std::uint32_t block = 0;
    double rate = 0.0;
};

FIRBusFigures firBusFigures(DspAppState& state, std::size_t taps, double seconds) {
    FIRBusFigures f;
    TestWrite::set(state.buses().outputBusConfigs, buses(1));
    state.processing().startProcessing();
    if (!waitForBuses(state, 1)) {
        std::fprintf(stderr, "the bus did not start\n");
        std::exit(1);
    }
    const auto cost = [&](double& share, double& mib) {
        runFor(0.5);
        const double cpu = processCpuNs();
        QElapsedTimer wall;
        wall.start();
        runFor(seconds);
        share = (processCpuNs() - cpu) / static_cast<double>(wall.nsecsElapsed());
        mib = allocatedMiB();
    };
    // Without and with the filter in alternating pairs (removed and applied again between them): the
    // whole process's share moves with the machine's load by more than the filter costs, and a pair's
    // difference, its median over the pairs, follows the filter.
    const std::vector<float> filter = bench::noise(taps, 5, 0.01f);
    const Uuid id = state.buses().outputBusConfigs.get().front().id;
    std::vector<double> without, with, extra;
    for (int pair = 0; pair < 3; ++pair) {
        double share = 0.0, mib = 0.0;
        cost(share, mib);
        without.push_back(share);
        if (pair == 0) f.busMiB = mib;
        const bool applied = pair == 0 ? state.buses().applyCorrectionFIR(id, "bench", filter, 48000.0)
                                       : state.buses().restoreCorrectionFIR(id);
        if (!applied) {
            std::fprintf(stderr, "the correction filter was not applied\n");
            std::exit(1);
        }
        cost(share, mib);
        with.push_back(share);
        if (pair == 0) f.filteredMiB = mib;
        extra.push_back(with.back() - without.back());
        state.buses().removeCorrectionFIR(id);
    }
    f.busShare = bench::medianOf(without);
    f.filteredShare = f.busShare + bench::medianOf(extra);
    f.block = kDeviceBlockFrames;
    f.rate = 48000.0;
    state.processing().stopProcessing(true);
    TestWrite::set(state.buses().outputBusConfigs, {});
    runFor(0.3);

    // The convolver alone, two channels, one second of stream per pass in 256-frame blocks.
    const double before = allocatedMiB();
    dsp::FirConvolver left(filter.data(), filter.size()), right(filter.data(), filter.size());
    f.aloneMiB = allocatedMiB() - before;
    std::vector<float> a = bench::noise(f.block, 6), b = bench::noise(f.block, 7);
    const auto blocks = static_cast<long>(f.rate / f.block);
    double best = 1e300;
    for (int pass = 0; pass < 5; ++pass) {
        const ThreadUse start = threadUse();
        for (long i = 0; i < blocks; ++i) {
            left.process(a.data(), a.size());
            right.process(b.data(), b.size());
        }
        best = std::min(best, threadUse().cpuNs - start.cpuNs);
    }
    f.aloneShare = best / (static_cast<double>(blocks) * f.block / f.rate * 1e9);

    // Paced as a device callback paces the bus: one block per block period, the thread asleep in
    // between while the rest of the machine runs.
    std::thread paced([&] {
        const auto period = std::chrono::nanoseconds(std::llround(f.block / f.rate * 1e9));
        const long count = std::lround(seconds * f.rate / f.block);
        auto next = std::chrono::steady_clock::now();
        const ThreadUse start = threadUse();
        for (long i = 0; i < count; ++i) {
            next += period;
            std::this_thread::sleep_until(next);
            left.process(a.data(), a.size());
            right.process(b.data(), b.size());
        }
        f.pacedShare = (threadUse().cpuNs - start.cpuNs) / (static_cast<double>(count) * f.block / f.rate * 1e9);
    });
    paced.join();
    return f;
}

// "a (median pair of n; lo-hi)" for the ratios of alternating pairs.
std::string pairsText(const std::vector<double>& ratios) {
    if (ratios.empty()) return "no pair";
    char range[96];
    std::snprintf(range, sizeof range, " (median pair of %zu; %.2f-%.2f)", ratios.size(),
                  *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    return bench::timesText(veltro::bench::medianOf(ratios)) + range;
}

// The plain window with the Operator window's EQ page (`bands` bands) in a process of its own
// (bench_plain_qt_peer --eq-configured) on this process's platform and at its `scale`, resized as
// resizeFigures() resizes ours: on an X server by configure requests for its window from a
// connection and a thread of this process, elsewhere by its own timer. Its main thread's work and
// its frames are as it reports them.
ResizeFigures peerResizeFigures(int bands, int scale, double seconds) {
    const std::string platform = QGuiApplication::platformName().toStdString();
    bench::ProgramProcess peer(VELTRO_PEER_PATH, {"--eq-configured", std::to_string(bands)},
                               {{"QT_QPA_PLATFORM", platform},
                                {"QT_SCALE_FACTOR", std::to_string(scale)},
                                {"DESKTOP_STARTUP_ID", ""},
                                {"XDG_ACTIVATION_TOKEN", ""}});
    const auto failed = [&peer](const char* what) {
        std::fprintf(stderr, "the plain window's process %s:\n%s\n", what, peer.errorText().c_str());
        return ResizeFigures{};
    };
    const auto ready = peer.waitForLine("ready ", 30.0, true);
    unsigned long long id = 0;
    double ratio = 0.0;
    if (!ready || std::sscanf(ready->c_str(), "%llu %lf", &id, &ratio) != 2 || std::lround(ratio) != scale)
        return failed(("is not ready at " + std::to_string(scale) + "x").c_str());
    runFor(0.3);
    bool byX = false;
#ifdef VELTRO_BENCH_XCB
    byX = platform == "xcb";
#endif
    peer.writeLine(byX ? std::string("watch") : "watch " + std::to_string(kConfiguresPerSecond));
    if (!peer.waitForLine("watching", 10.0, true)) return failed("does not watch its frames");
    std::optional<Configurer> configurer;
#ifdef VELTRO_BENCH_XCB
    if (byX) configurer.emplace(static_cast<xcb_window_t>(id), ratio, kConfiguresPerSecond);
#endif
    runFor(0.5);
    // What the peer has done so far: its main thread's CPU time (ns), its new frames and its own resizes.
    struct Mark {
        double cpuNs = 0.0;
        long frames = 0, resized = 0;
    };
    const auto mark = [&]() -> std::optional<Mark> {
        const long sent = configurer ? configurer->sent() : 0;
        peer.writeLine("mark");
        const auto line = peer.waitForLine("mark ", 10.0, true);
        Mark m;
        if (!line || std::sscanf(line->c_str(), "%lf %ld %ld", &m.cpuNs, &m.frames, &m.resized) != 3) return std::nullopt;
        if (configurer) m.resized = sent;
        return m;
    };
    const auto start = mark();
    runFor(seconds);
    const auto end = mark();
    configurer.reset();
    if (!start || !end) return failed("gave no mark");
    peer.writeLine("frames");
    const auto listed = peer.waitForLine("frames", 10.0, true);
    if (!listed) return failed("did not list its frames");
    std::vector<double> frames;
    std::istringstream times(*listed);
    long index = 0;
    for (double t = 0.0; times >> t; ++index) {
        if (index >= start->frames && index < end->frames) frames.push_back(t);
    }
    if (index < end->frames) return failed("listed fewer frames than it counted");
    peer.end();
    return resizeFiguresOf(end->cpuNs - start->cpuNs, end->resized - start->resized, frames, seconds);
}

// The Operator window on its EQ page with 64 bands and its plain peer (a process of its own), each
// resized by configure requests at 20 a second, in alternating pairs (which goes first alternates
// too), both at `scale`; prints both and their summary rows.
bool resizeCases(DspAppState& state, double seconds, int scale, const std::string& where) {
    constexpr int kBands = 64;
    OperatorOnEQ ours(state, kBands);
    ours.window.hide();
    std::vector<ResizeFigures> oursRuns, peerRuns;
    std::vector<double> ratios;
    for (int pair = 0; pair < bench::kPairs; ++pair) {
        for (int half = 0; half < 2; ++half) {
            if ((half == 0) == (pair % 2 == 0)) oursRuns.push_back(resizeFigures(ours.window, seconds));
            else peerRuns.push_back(peerResizeFigures(kBands, scale, seconds));
        }
        if (peerRuns.back().msPerFrame > 0.0 && oursRuns.back().msPerFrame > 0.0)
            ratios.push_back(oursRuns.back().msPerFrame / peerRuns.back().msPerFrame);
    }
    const auto median = [](const std::vector<ResizeFigures>& runs, double ResizeFigures::* field) {
        std::vector<double> values;
        for (const ResizeFigures& r : runs) values.push_back(r.*field);
        return bench::medianOf(values);
    };
    ResizeFigures oursMedian{median(oursRuns, &ResizeFigures::msPerConfigure),
                             median(oursRuns, &ResizeFigures::msPerFrame),
                             median(oursRuns, &ResizeFigures::framesPerConfigure),
                             median(oursRuns, &ResizeFigures::frameIntervalP99Ms)};
    ResizeFigures peerMedian{median(peerRuns, &ResizeFigures::msPerConfigure),
                             median(peerRuns, &ResizeFigures::msPerFrame),
                             median(peerRuns, &ResizeFigures::framesPerConfigure),
                             median(peerRuns, &ResizeFigures::frameIntervalP99Ms)};
    double load[3] = {-1.0, -1.0, -1.0};
    if (getloadavg(load, 3) != 3) load[0] = load[1] = load[2] = -1.0;
    std::printf("\nresized by %.0f configure requests a second at %dx, %.1f s per run, %d alternating pairs "
                "(load average %.2f %.2f %.2f)\n",
                kConfiguresPerSecond, scale, seconds, bench::kPairs, load[0], load[1], load[2]);
    std::printf("%-64s %14s %12s %18s %14s\n", "window", "ms/configure", "ms/frame", "frames/configure",
                "frame p99 ms");
    const auto print = [](const char* what, const std::vector<ResizeFigures>& runs) {
        for (const ResizeFigures& r : runs)
            std::printf("%-64s %14.2f %12.2f %18.2f %14.1f\n", what, r.msPerConfigure, r.msPerFrame,
                        r.framesPerConfigure, r.frameIntervalP99Ms);
    };
    print("Operator window, EQ page, 64 bands", oursRuns);
    print("plain Qt window, same content from stock widgets, own process", peerRuns);
    const auto text = [](const ResizeFigures& r) {
        return bench::figure(r.msPerFrame, "ms") + " per frame, " + bench::figure(r.framesPerConfigure, "") +
               "frames per configure";
    };
    const double aim = scale > 1 ? 33.0 : 1000.0 / 60.0;
    const bool keepsPace = oursMedian.framesPerConfigure >= 0.9 * peerMedian.framesPerConfigure;
    bench::summaryRow("Operator window resized by " + bench::figure(kConfiguresPerSecond, "") +
                          "configure requests a second, EQ page, 64 bands, whole window, GUI thread CPU per new frame" +
                          where,
                      text(oursMedian), "plain Qt window of stock widgets, a process of its own: " + text(peerMedian),
                      pairsText(ratios) + " the plain window's CPU per frame",
                      bench::Aim::judged(oursMedian.msPerFrame <= aim && keepsPace,
                                         "at most " + bench::figure(aim, "ms") +
                                             " per frame, and as many frames per configure as the plain window"));
    return oursMedian.framesPerConfigure > 0.0 && peerMedian.framesPerConfigure > 0.0;
}


// Runs this program again with `args`, its output on ours, or into `captured` when given; true when
// it ended well.
bool runSelf(const char* self, const std::vector<std::string>& args, std::string* captured = nullptr) {
    std::fflush(stdout);
    int pipeEnds[2] = {-1, -1};
    if (captured != nullptr && ::pipe(pipeEnds) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
        if (captured != nullptr) {
            ::dup2(pipeEnds[1], STDOUT_FILENO);
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
        }
        std::vector<char*> argv{const_cast<char*>(self)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(self, argv.data());
        ::_exit(127);
    }
    if (captured != nullptr) {
        ::close(pipeEnds[1]);
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            captured->append(buffer, static_cast<std::size_t>(n));
        ::close(pipeEnds[0]);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The program itself and its peer, the small plain Qt program (bench_plain_qt_peer), each a
// process of its own in folders of its own (a first start), on `platform`, with any free API port;
// neither is told of launch feedback, so the program starts as at login: in the tray when there is
// one. Every window's first paint is reported on standard error.
// With `everyFrame`, each window's every frame is reported too ("frame <name> <ns>").
std::unique_ptr<bench::ProgramProcess> startProgramAt(const std::string& path, const std::string& platform,
                                                      const std::vector<std::string>& args, bool everyFrame = false) {
    return std::make_unique<bench::ProgramProcess>(path, args,
                                                   std::vector<std::pair<std::string, std::string>>{
                                                       {"QT_QPA_PLATFORM", platform},
                                                       {"VELTRO_API_PORT", "0"},
                                                       {"VELTRO_FIRST_FRAME_REPORT", everyFrame ? "frames" : "1"},
                                                       {"QT_SCALE_FACTOR", ""},
                                                       {"DESKTOP_STARTUP_ID", ""},
                                                       {"XDG_ACTIVATION_TOKEN", ""}});
}

std::unique_ptr<bench::ProgramProcess> startProgram(bool ours, const std::string& platform,
                                                    const std::vector<std::string>& args) {
    return startProgramAt(ours ? VELTRO_PROGRAM_PATH : VELTRO_PEER_PATH, platform, args);
}

// The program's control API port from its first lines, or 0.
int apiPortOf(bench::ProgramProcess& process) {
    const auto address = process.waitForLine("Control API: http://127.0.0.1:", 30.0, true);
    return address ? std::atoi(address->c_str()) : 0;
}

// Frames of the window named `name` reported between `from` and `to` (the monotonic clock, ns).
long framesBetween(bench::ProgramProcess& process, const std::string& name, double from, double to) {
    const std::string prefix = "frame " + name + " ";
    const std::string& text = process.errorText();
    long frames = 0;
    for (std::size_t at = 0; (at = text.find(prefix, at)) != std::string::npos; at += prefix.size()) {
        if (at != 0 && text[at - 1] != '\n') continue;
        const double when = std::atof(text.c_str() + at + prefix.size());
        if (when >= from && when < to) ++frames;
    }
    return frames;
}

// The mixer window with three buses processing (the program, a copy whose simulated capture plays
// noise, so its meters move as with music) or the plain window drawing the same marks (the peer), a
// process of its own: its main thread's CPU time per second of real time after it settled, and
// its window's frames a second, over the same interval.
struct MixerFigures {
    double cpuShare = -1.0;
    double framesPerSecond = -1.0;
};

constexpr int kMixerBuses = 3;
// The controller reads the meters this often; the mixer paints a tick only where a mark moved.
constexpr double kMeterReadingsPerSecond = 20.0;

MixerFigures mixerRun(bool ours, const std::string& program, const std::string& platform, double seconds) {
    MixerFigures figures;
    auto process = startProgramAt(ours ? program : std::string(VELTRO_PEER_PATH), platform,
                                  {ours ? "--mixer" : "--mixer-marks"}, true);
    if (ours) {
        const int port = apiPortOf(*process);
        const std::string reply = bench::askProgram(port, "GET", "/devices");
        std::vector<std::string> devices;
        for (std::size_t at = 0; (at = reply.find("\"uid\"", at)) != std::string::npos; ++at) {
            const std::string uid = bench::jsonText(reply.substr(at), "uid");
            if (!uid.empty() && std::find(devices.begin(), devices.end(), uid) == devices.end()) devices.push_back(uid);
        }
        if (port == 0 || devices.size() < kMixerBuses) {
            std::fprintf(stderr, "the program did not listen or offers too few devices:\n%s\n", process->errorText().c_str());
            return figures;
        }
        for (int i = 0; i < kMixerBuses; ++i)
            bench::askProgram(port, "POST", "/bus/add", "{\"deviceUID\": \"" + devices[static_cast<std::size_t>(i)] + "\"}");
        const std::string started = bench::askProgram(port, "POST", "/processing/start");
        if (started.find(" 200") == std::string::npos) std::fprintf(stderr, "POST /processing/start: %s\n", started.c_str());
    }
    if (!process->waitForLine("window-frame mixer ", 30.0)) {
        std::fprintf(stderr, "%s did not show its window:\n%s\n", ours ? "the program" : "the peer", process->errorText().c_str());
        return figures;
    }
    process->stayFor(2.0);  // settle: the buses' latency locks, the first frames
    const double cpu = process->mainThreadCpuNs(), from = bench::monotonicNs();
    process->stayFor(seconds);
    const double to = bench::monotonicNs();
    figures.cpuShare = (process->mainThreadCpuNs() - cpu) / (to - from);
    figures.framesPerSecond = static_cast<double>(framesBetween(*process, "mixer", from, to)) / ((to - from) / 1e9);
    return figures;
}

// One launch to the first window's first paint, in ms, or -1: the program as a user starts it
// from the menu (--mixer), or the peer showing a plain window of the mixer's size.
double launchMs(bool ours, const std::string& platform) {
    auto process = startProgram(ours, platform, {ours ? "--mixer" : "--window"});
    const auto painted = process->waitForLine("first-frame ", 30.0);
    if (!painted) {
        std::fprintf(stderr, "%s did not report its first window:\n%s\n", ours ? "the program" : "the peer",
                     process->errorText().c_str());
        return -1.0;
    }
    return (std::atof(painted->c_str()) - process->startedNs()) / 1e6;
}

// One idle run in the tray host: the process's CPU time (every thread) per second of real time
// after it docked and settled, its resident memory, then the opening of its Operator window (the
// program through its control API, the peer a plain window of that size on a line of input) to that
// window's first paint.
constexpr int kOpenBands = 64;

struct TrayFigures {
    double cpuShare = -1.0;
    double residentMiB = -1.0;
    double openMs = -1.0;   // the request to the window viewable
    double paintMs = -1.0;  // the request to its first paint
    // Main-thread CPU of the first processing start and stop of a fresh program, and per start and
    // stop after it (the program only).
    double firstStartStopMs = -1.0;
    double startStopMs = -1.0;
};

constexpr int kStartStopCycles = 5;

// Keeps the calling thread, and the processes it starts meanwhile, on the last core it may use.
class OneCore {
public:
    OneCore() {
        if (::sched_getaffinity(0, sizeof before_, &before_) != 0) return;
        int last = -1;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &before_)) last = cpu;
        if (last < 0) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(last, &one);
        pinned_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneCore() {
        if (pinned_) ::sched_setaffinity(0, sizeof before_, &before_);
    }
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;

private:
    cpu_set_t before_{};
    bool pinned_ = false;
};

#ifdef VELTRO_BENCH_XCB
// With `idleOnly`, the idle figures alone (CPU time and memory).
TrayFigures trayRun(bool ours, const std::string& platform, const bench::TrayDock& dock, double seconds, bool idleOnly) {
    TrayFigures figures;
    const long dockedBefore = dock.docked();
    auto process = startProgram(ours, platform, ours ? std::vector<std::string>{} : std::vector<std::string>{"--tray"});
    const char* who = ours ? "the program" : "the peer";
    const int port = ours ? apiPortOf(*process) : 0;
    for (int i = 0; i < 3000 && dock.docked() == dockedBefore; ++i) process->stayFor(0.01);
    if (dock.docked() == dockedBefore || (ours && port == 0)) {
        std::fprintf(stderr, "%s did not dock in the tray or did not listen:\n%s\n", who, process->errorText().c_str());
        return figures;
    }
    process->stayFor(1.0);  // settle: the icon's first paints, what waits for the loop
    const double cpuBefore = process->cpuNs();
    const double wallBefore = bench::monotonicNs();
    process->stayFor(seconds);
    figures.cpuShare = (process->cpuNs() - cpuBefore) / (bench::monotonicNs() - wallBefore);
    figures.residentMiB = process->residentMiB();
    if (idleOnly) return figures;
    if (ours) {
        // A bus with 64 bands, as the Operator window is opened on a configured program.
        bench::addBandedBus(port, kOpenBands);
        process->stayFor(0.3);
        // Processing started and stopped with that bus: the main thread's CPU while each request is
        // served, less what it spends idle in the same time.
        const double idleCpu = process->mainThreadCpuNs(), idleWall = bench::monotonicNs();
        process->stayFor(1.0);
        const double idleRate = (process->mainThreadCpuNs() - idleCpu) / (bench::monotonicNs() - idleWall);
        const auto cycle = [&] {
            double spent = 0.0;
            for (const char* path : {"/processing/start", "/processing/stop"}) {
                const double cpu = process->mainThreadCpuNs(), wall = bench::monotonicNs();
                const std::string reply = bench::askProgram(port, "POST", path);
                if (reply.find(" 200") == std::string::npos) std::fprintf(stderr, "POST %s: %s\n", path, reply.c_str());
                spent += process->mainThreadCpuNs() - cpu - idleRate * (bench::monotonicNs() - wall);
                process->stayFor(0.3);
            }
            return spent;
        };
        // The first start also does what a program does once: fresh pages for its rings and
        // histories, the shared interpolation table, what is loaded on first use.
        figures.firstStartStopMs = cycle() / 1e6;
        double spent = 0.0;
        for (int i = 0; i < kStartStopCycles; ++i) spent += cycle();
        figures.startStopMs = spent / kStartStopCycles / 1e6;
    }
    // The first open of the Operator window, from the request to the window viewable on the X server.
    const bench::ViewableWatch watch;
    const std::vector<xcb_window_t> before = watch.viewable(process->pid());
    const double asked = bench::monotonicNs();
    if (ours) {
        const std::string reply = bench::askProgram(port, "POST", "/window/show");
        if (reply.find(" 200") == std::string::npos) std::fprintf(stderr, "POST /window/show: %s\n", reply.c_str());
    } else {
        process->writeLine("show");
    }
    if (const double viewable = watch.waitForNew(*process, before, 30.0); viewable > 0.0)
        figures.openMs = (viewable - asked) / 1e6;
    else
        std::fprintf(stderr, "%s did not show its Operator window:\n%s\n", who, process->errorText().c_str());
    if (const auto painted = process->waitForLine("window-frame operator ", 5.0))
        figures.paintMs = (std::atof(painted->c_str()) - asked) / 1e6;
    return figures;
}
#endif

using veltro::bench::kPairs;
using veltro::bench::medianOf;

}  // namespace

int main(int argc, char** argv) {
    std::string platform;
    int resizeScale = 0;  // resize cases only, at this scale factor
    bool dragOnly = false;
    bool mixerOnly = false;  // on an X server, the mixer and its plain peer alone
    bool trayOnly = false;   // the program idle in the tray and its peer alone
    bool launchOnly = false; // the launch and its peer alone
    bool openOnly = false;   // on an X server, the Operator window's first open and its peer alone (quiet, in the tray)
    bool firOnly = false;    // a bus's correction filter alone
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--platform" && i + 1 < argc) platform = argv[++i];
        else if (std::string(argv[i]) == "--resize-only" && i + 1 < argc) resizeScale = std::atoi(argv[++i]);
        else if (std::string(argv[i]) == "--drag-only") dragOnly = true;
        else if (std::string(argv[i]) == "--trace") traceDrag = true;
        else if (std::string(argv[i]) == "--mixer-only") mixerOnly = true;
        else if (std::string(argv[i]) == "--tray-only") trayOnly = true;
        else if (std::string(argv[i]) == "--launch-only") launchOnly = true;
        else if (std::string(argv[i]) == "--open-only") trayOnly = openOnly = true;
        else if (std::string(argv[i]) == "--fir-only") firOnly = true;
        else rest.push_back(argv[i]);
    }
    const std::string secondsText = rest.size() > 1 ? rest[1] : "4";
    if (platform.empty()) {
        bool ok = true;
        const auto runPlatform = [&](const std::string& name) {
            ok = runSelf(argv[0], {"--platform", name, secondsText}) && ok;
            for (const char* scale : {"1", "2"})
                ok = runSelf(argv[0], {"--platform", name, "--resize-only", scale, secondsText}) && ok;
        };
        runPlatform("offscreen");
        const char* display = std::getenv("DISPLAY");
        if (display != nullptr && *display != '\0') {
            std::printf("\n=== X server on DISPLAY=%s: the same cases on real windows (xcb)\n", display);
            runPlatform("xcb");
        } else {
            std::printf("\nno X server (DISPLAY is not set): offscreen figures only\n");
            bench::summaryRow("live windows on an X server (tray, launch, Operator window, drag through XTest)",
                              "not run", "", "",
                              bench::Aim::notJudged("the aims of the tray, launch, Operator window and drag rows",
                                                    "no X server: DISPLAY is not set"));
        }
        return ok ? 0 : 1;
    }
    setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    if (resizeScale > 0) setenv("QT_SCALE_FACTOR", std::to_string(resizeScale).c_str(), 1);
    const std::string where = " [" + platform + (resizeScale > 0 ? ", " + std::to_string(resizeScale) + "x" : "") + "]";
    const double seconds = std::atof(secondsText.c_str());

    // The program itself against the small plain Qt program, each a process of its own, in
    // alternating pairs (which goes first alternates too): launch to the first window, and, in a
    // tray host on the X server, idle in the tray and the opening of the Operator window.
    if (resizeScale == 0 && !dragOnly && !firOnly) {
        std::vector<double> launchPeer, launchOurs, launchRatios;
        for (int pair = 0; pair < (trayOnly || mixerOnly ? 0 : kPairs); ++pair) {
            for (int half = 0; half < 2; ++half) {
                const bool ours = (half == 0) == (pair % 2 == 1);
                (ours ? launchOurs : launchPeer).push_back(launchMs(ours, platform));
            }
            if (launchPeer.back() > 0.0 && launchOurs.back() > 0.0)
                launchRatios.push_back(launchOurs.back() / launchPeer.back());
        }
        if (!launchRatios.empty()) {
            std::printf("launch to the first window's first paint, ms, ours/peer per pair:");
            for (std::size_t i = 0; i < launchOurs.size(); ++i) std::printf(" %.0f/%.0f", launchOurs[i], launchPeer[i]);
            std::printf("\n");
            const double ratio = medianOf(launchRatios);
            bench::summaryRow("launch to the first window's first paint: the program started from the menu (--mixer), "
                              "first start, devices it finds" + where,
                              bench::figure(medianOf(launchOurs), "ms"),
                              "small plain Qt program showing a window, " + bench::figure(medianOf(launchPeer), "ms"),
                              pairsText(launchRatios), bench::Aim::atMost(ratio, 2.0, "at most 2x the plain program"));
        }
        if (launchOnly) return 0;
#ifdef VELTRO_BENCH_XCB
        if (platform == "xcb") {
            // The idle tray does a few milliseconds of work a second: each case runs at least 4 s
            // (80 ticks), as shorter ones measure the machine's noise more than the tray.
            const double traySeconds = std::max(seconds, 4.0);
            bench::TrayDock dock;
            if (!dock.running()) {
                std::fprintf(stderr, "no tray host on the X server\n");
                return 1;
            }
            const auto median = [](const std::vector<TrayFigures>& runs, double TrayFigures::* field) {
                std::vector<double> values;
                for (const TrayFigures& r : runs) {
                    if (r.*field >= 0.0) values.push_back(r.*field);
                }
                return medianOf(values);
            };
            const std::string peerName = "small plain Qt program, a bare tray icon (no timer)";
            // The program and its peer idle in the tray in alternating pairs; `busy` processes spin beside them.
            const auto trayPairs = [&](int busy) {
                std::vector<TrayFigures> ours, peers;
                std::vector<double> cpuRatios, memoryRatios;
                {
                    const bench::BusyLoops loops(busy);  // on every core: started before the pinning
                    const OneCore oneCore;               // the processes started here inherit it
                    for (int pair = 0; pair < kPairs; ++pair) {
                        for (int half = 0; half < 2; ++half) {
                            const bool isOurs = (half == 0) == (pair % 2 == 0);
                            (isOurs ? ours : peers).push_back(trayRun(isOurs, platform, dock, traySeconds, busy > 0));
                        }
                        // A bare tray icon may not run at all while idle: then any CPU of ours is
                        // infinitely more, and none is as much.
                        const double peerCpu = peers.back().cpuShare, ourCpu = ours.back().cpuShare;
                        if (peerCpu > 0.0 && ourCpu >= 0.0) cpuRatios.push_back(ourCpu / peerCpu);
                        else if (peerCpu == 0.0 && ourCpu >= 0.0)
                            cpuRatios.push_back(ourCpu > 0.0 ? std::numeric_limits<double>::infinity() : 1.0);
                        if (peers.back().residentMiB > 0.0 && ours.back().residentMiB > 0.0)
                            memoryRatios.push_back(ours.back().residentMiB / peers.back().residentMiB);
                    }
                }
                const std::string beside = busy > 0 ? ", beside " + std::to_string(busy) + " busy processes" : ", quiet";
                std::printf("\nidle in a tray host%s, %.1f s per run, alternating pairs: ours / peer\n", beside.c_str(),
                            traySeconds);
                std::printf("%-6s %14s %14s %22s\n", "pair", "cpu % of core", "resident MiB", "Operator viewable ms");
                for (std::size_t i = 0; i < ours.size() && i < peers.size(); ++i)
                    std::printf("%-6zu %6.3f/%6.3f %6.1f/%6.1f %8.0f/%6.0f (painted %.0f/%.0f)\n", i + 1,
                                100.0 * ours[i].cpuShare, 100.0 * peers[i].cpuShare, ours[i].residentMiB,
                                peers[i].residentMiB, ours[i].openMs, peers[i].openMs, ours[i].paintMs, peers[i].paintMs);
                const double aim = busy > 0 ? 1.5 : 1.3;
                // A peer that barely runs makes a ratio meaningless: then the program's own share is
                // held to what a few wake-ups a second cost.
                constexpr double kIdleShare = 0.001;
                const double ourShare = median(ours, &TrayFigures::cpuShare);
                const double peerShare = median(peers, &TrayFigures::cpuShare);
                const bool peerIdle = peerShare >= 0.0 && peerShare < kIdleShare;
                if (!cpuRatios.empty())
                    bench::summaryRow("idle in a tray host" + beside + ": the program itself, stopped, no window, CPU "
                                      "time of all its threads, each on the same one core" + where,
                                      bench::percentText(ourShare) + " of a core",
                                      peerName + " (a process of its own), " + bench::percentText(peerShare),
                                      peerIdle ? bench::percentText(ourShare) + " of a core against a peer that barely runs"
                                               : pairsText(cpuRatios),
                                      peerIdle ? bench::Aim::atMost(ourShare, kIdleShare,
                                                                    "at most " + bench::percentText(kIdleShare) +
                                                                        " of a core while the peer barely runs")
                                               : bench::Aim::atMost(bench::shown(medianOf(cpuRatios)), aim,
                                                                    "at most " + bench::timesText(aim) + " the plain program" +
                                                                        (busy > 0 ? " beside busy processes at twice the cores" : " on a quiet machine")));
                if (busy > 0) return;
                if (!memoryRatios.empty())
                    bench::summaryRow("idle in a tray host: the program itself, resident memory" + where,
                                      bench::figure(median(ours, &TrayFigures::residentMiB), "MiB"),
                                      peerName + " (a process of its own), " +
                                          bench::figure(median(peers, &TrayFigures::residentMiB), "MiB"),
                                      pairsText(memoryRatios),
                                      bench::Aim::atMost(medianOf(memoryRatios), 1.5, "at most 1.5x the plain program"));
                const double startStop = median(ours, &TrayFigures::startStopMs);
                const double firstStartStop = median(ours, &TrayFigures::firstStartStopMs);
                if (startStop > 0.0) {
                    bench::summaryRow("processing started and stopped over the control API, one bus of 64 bands, main-thread "
                                      "CPU per start and stop after the first, the program itself" + where,
                                      bench::figure(startStop, "ms") + " (median of " + std::to_string(ours.size()) +
                                          " runs of " + std::to_string(kStartStopCycles) + " cycles)",
                                      "bound 10 ms", bench::timesText(startStop / 10.0) + " of the bound",
                                      bench::Aim::atMost(bench::shown(startStop), 10.0, "at most 10 ms"));
                    bench::summaryRow("the first processing start and stop of a fresh program, the same, main-thread CPU" + where,
                                      bench::figure(firstStartStop, "ms") + " (median of " + std::to_string(ours.size()) +
                                          " runs)",
                                      "bound 10 ms", bench::timesText(firstStartStop / 10.0) + " of the bound",
                                      bench::Aim::atMost(bench::shown(firstStartStop), 10.0, "at most 10 ms"));
                }
                std::vector<double> opens, openRatios;
                for (std::size_t i = 0; i < ours.size() && i < peers.size(); ++i) {
                    if (ours[i].openMs <= 0.0) continue;
                    opens.push_back(ours[i].openMs);
                    if (peers[i].openMs > 0.0) openRatios.push_back(ours[i].openMs / peers[i].openMs);
                }
                if (!opens.empty()) {
                    const double slowest = *std::max_element(opens.begin(), opens.end());
                    bench::summaryRow("Operator window opened from the tray (POST /window/show), one bus of 64 bands, "
                                      "first open of a fresh program, request to viewable on the X server" + where,
                                      bench::figure(medianOf(opens), "ms") + " (slowest " + bench::figure(slowest, "ms") +
                                          ", first paint " + bench::figure(median(ours, &TrayFigures::paintMs), "ms") + ")",
                                      "small plain Qt program (a process of its own) showing a window of its size, " +
                                          bench::figure(median(peers, &TrayFigures::openMs), "ms"),
                                      pairsText(openRatios),
                                      bench::Aim::judged(!openRatios.empty() && bench::shown(medianOf(openRatios)) <= 2.0 &&
                                                             bench::shown(slowest) <= 300.0,
                                                         "at most 2x the plain window, and viewable within 300 ms of "
                                                         "the request, every first open"));
                }
            };
            if (!mixerOnly) {
                trayPairs(0);
                if (!openOnly) trayPairs(bench::BusyLoops::twiceTheCores());
            }
            if (!trayOnly) {
                // The mixer with three buses and the plain window drawing the same marks, each a process
                // of its own on this display, in alternating pairs; the program plays noise.
                const bench::ProgramCopy noisy(VELTRO_PROGRAM_PATH, R"({"kind": "noise", "amplitude": 0.3, "seed": 3})");
                std::vector<MixerFigures> ours, peers;
                std::vector<double> ratios, perFrame;
                for (int pair = 0; pair < kPairs && !noisy.path().empty(); ++pair) {
                    for (int half = 0; half < 2; ++half) {
                        const bool isOurs = (half == 0) == (pair % 2 == 0);
                        (isOurs ? ours : peers).push_back(mixerRun(isOurs, noisy.path(), platform, seconds));
                    }
                    // Both are driven at 30 Hz: the plain window paints every tick, ours the ticks at which a
                    // mark moved (its meters get new readings 20 times a second), so the cost is the CPU
                    // time a second; per frame is shown beside it.
                    if (peers.back().cpuShare > 0.0 && ours.back().cpuShare > 0.0 && peers.back().framesPerSecond > 0.0 &&
                        ours.back().framesPerSecond > 0.0) {
                        ratios.push_back(ours.back().cpuShare / peers.back().cpuShare);
                        perFrame.push_back((ours.back().cpuShare / ours.back().framesPerSecond) /
                                           (peers.back().cpuShare / peers.back().framesPerSecond));
                    }
                }
                std::printf("\nmixer window, 3 buses processing, against a plain window drawing the same marks, %.1f s "
                            "per run: main-thread CPU %% / frames a second, ours / peer\n", seconds);
                for (std::size_t i = 0; i < ours.size() && i < peers.size(); ++i)
                    std::printf("%-6zu %6.2f/%6.2f %6.1f/%6.1f\n", i + 1, 100.0 * ours[i].cpuShare, 100.0 * peers[i].cpuShare,
                                ours[i].framesPerSecond, peers[i].framesPerSecond);
                const auto mixerMedian = [](const std::vector<MixerFigures>& runs, double MixerFigures::* field) {
                    std::vector<double> values;
                    for (const MixerFigures& r : runs)
                        if (r.*field >= 0.0) values.push_back(r.*field);
                    return medianOf(values);
                };
                if (!ratios.empty()) {
                    const double ourFps = mixerMedian(ours, &MixerFigures::framesPerSecond);
                    const double peerFps = mixerMedian(peers, &MixerFigures::framesPerSecond);
                    bench::summaryRow(
                        "mixer window, 3 buses processing (noise), main thread's CPU, the program itself" + where,
                        bench::percentText(mixerMedian(ours, &MixerFigures::cpuShare)) + " at " + bench::figure(ourFps, "fps"),
                        "plain Qt window drawing the same marks (8 stereo meters at 30 Hz, 4 spectrum curves at 15 Hz), a "
                        "process of its own, " + bench::percentText(mixerMedian(peers, &MixerFigures::cpuShare)) + " at " +
                            bench::figure(peerFps, "fps"),
                        pairsText(ratios) + " the plain window's CPU; per frame " + pairsText(perFrame),
                        bench::Aim::judged(bench::shown(medianOf(ratios)) <= 1.2 && ourFps >= kMeterReadingsPerSecond,
                                           "at most 1.2x the plain window's CPU, both driven at 30 Hz, ours painting "
                                           "at least each of the meters' 20 readings a second"));
                }
            }
        }
#endif
        if (trayOnly || mixerOnly) return 0;
    }

    int qtArgc = 1;
    TracedApplication app(qtArgc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(ViewTheme::palette(Appearance::Dark));
    std::printf("platform  %s%s, %.1f s per case\n", platform.c_str(),
                resizeScale > 0 ? (" resizing at " + std::to_string(resizeScale) + "x").c_str() : "", seconds);

    app.installEventFilter(&allPaints());
    std::vector<Row> rows;
    std::optional<FIRBusFigures> fir;

    QtExecutor executor(Clock::shared());
    SimulatedAudioHardware hardware(executor, SimulatedAudioHardware::RealTime{});
    for (int i = -1; i < 8; ++i) {
        SimulatedDeviceSpec spec;
        spec.uid = i < 0 ? "bench-system" : "bench-" + std::to_string(i);
        spec.name = spec.uid;
        spec.bufferFrames = kDeviceBlockFrames;
        const AudioObjectID id = hardware.addDevice(spec);
        if (i < 0) hardware.setDefaultOutputDevice(id);
    }
    hardware.setCaptureSignal(bench::sine());
    SimulatedAudioInput microphones(hardware);  // the Operator window's measuring page needs an input
    bench::ControllerSurroundings around;
    {
        ControllerEnvironment environment = around.environment(executor, Clock::shared(), hardware);
        environment.audioInput = &microphones;
        DspAppState state(std::move(environment));
        ViewServices::install({&executor, &around.settings, nullptr, nullptr, nullptr});
        auto shell = std::make_unique<AppShell>(state, std::make_unique<QuietTray>());
        ViewServices::install({&executor, &around.settings, nullptr, nullptr, shell.get()});
        shell->start();
        if (resizeScale > 0) {
            const bool ok = resizeCases(state, seconds, resizeScale, where);
            shell.reset();
            ViewServices::uninstall();
            return ok ? 0 : 1;
        }
        if (dragOnly) {
            for (const int bands : {16, 64}) rows.push_back(dragRow(state, bands, std::max(seconds, kDragSeconds)));
        } else if (firOnly) {
            fir = firBusFigures(state, kCorrectionTaps, seconds);
        } else {
            if (platform == "offscreen") fir = firBusFigures(state, kCorrectionTaps, seconds);
            {
                const auto startMixer = [&](int count) {
                    shell->showMixerWindow();
                    state.processing().startProcessing();
                    if (!waitForBuses(state, static_cast<std::size_t>(count))) {
                        std::fprintf(stderr, "not every bus started\n");
                        std::exit(1);
                    }
                };
                // The mixer with three buses against its plain peer is measured as separate processes
                // (above, on an X server); here eight buses, and the window stopped after processing.
                TestWrite::set(state.buses().outputBusConfigs, buses(8));
                startMixer(8);
                rows.push_back(measure("mixer window, Mixer page, processing 8 buses", seconds));
                state.processing().stopProcessing(true);
                rows.push_back(measure("mixer window, Mixer page, stopped after processing (8 buses)", seconds));
                if (MixerWindow* mixer = shell->mixerWindow()) mixer->close();
                runFor(0.2);
                for (const int bands : {16, 64}) rows.push_back(dragRow(state, bands, std::max(seconds, kDragSeconds)));
            }
        }

        shell.reset();
        ViewServices::uninstall();
    }

    double load[3] = {-1.0, -1.0, -1.0};
    if (getloadavg(load, 3) != 3) load[0] = load[1] = load[2] = -1.0;
    std::printf("\nGUI thread, %s, %.1f s per case (load average %.2f %.2f %.2f)\n", platform.c_str(), seconds, load[0],
                load[1], load[2]);
    std::printf("%-70s %8s %10s %9s %8s %12s %12s\n", "case", "cpu %", "wakeups/s", "paints/s", "ms/tick",
                "graph paints/tick", "frame p99 ms");
    for (const Row& r : rows) {
        std::printf("%-70s %8.2f", r.what.c_str(), 100.0 * r.cpuShare);
        if (r.wakeupsPerSecond > 0.0 || r.paintsPerSecond > 0.0)
            std::printf(" %10.1f %9.0f", r.wakeupsPerSecond, r.paintsPerSecond);
        if (r.msPerMove >= 0.0) std::printf(" %8.2f %12.2f", r.msPerMove, r.paintsPerMove);
        if (r.frameIntervalP99Ms >= 0.0) std::printf(" %12.1f", r.frameIntervalP99Ms);
        std::printf("\n");
    }
    const auto find = [&](const std::string& start) -> const Row* {
        for (const Row& r : rows) {
            if (r.what.starts_with(start)) return &r;
        }
        return nullptr;
    };
    if (const Row* stopped = find("mixer window, Mixer page, stopped")) {
        bench::summaryRow("mixer window stopped after processing, GUI thread" + where,
                          bench::percentText(stopped->cpuShare) + ", " + bench::figure(stopped->paintsPerSecond, "paints/s"),
                          "", "", bench::Aim::atMost(stopped->paintsPerSecond, 1.0, "draws nothing: under 1 paint/s"));
    }
    if (fir) {
        const double extraShare = fir->filteredShare - fir->busShare, extraMiB = fir->filteredMiB - fir->busMiB;
        std::printf("\none bus processing, whole process (medians of 3 alternating pairs): %.3f %% of a core, %.1f MiB; "
                    "with a %zu-tap correction filter: %.3f %%, %.1f MiB allocated; the convolver alone (two channels, %u-frame blocks): %.3f %% back "
                    "to back, %.3f %% paced one block per period, %.1f MiB\n",
                    100.0 * fir->busShare, fir->busMiB, kCorrectionTaps, 100.0 * fir->filteredShare, fir->filteredMiB,
                    fir->block, 100.0 * fir->aloneShare, 100.0 * fir->pacedShare, fir->aloneMiB);
        // A device callback runs the convolver once a block period and sleeps between: its partition
        // spectra and input history (about 1 MiB a channel) have left the caches by the next block,
        // which a loop of blocks back to back, as the FIR benchmark runs it, never sees. The convolver
        // paced as the device paces it is the peer.
        const double extraPercent = bench::shown(100.0 * extraShare), pacedPercent = bench::shown(100.0 * fir->pacedShare);
        bench::summaryRow("a bus's " + std::to_string(kCorrectionTaps) +
                              "-tap correction filter in the program: what it adds to the whole process, one bus "
                              "processing at 48 kHz in " + std::to_string(fir->block) + "-frame blocks" + where,
                          bench::percentText(extraShare) + " of a core, " + bench::figure(extraMiB, "MiB"),
                          "the convolver alone paced one block per period as a device paces it, " +
                              bench::percentText(fir->pacedShare) + " (back to back, caches warm, as the FIR "
                              "benchmark runs it: " + bench::percentText(fir->aloneShare) + "), " +
                              bench::figure(fir->aloneMiB, "MiB"),
                          pacedPercent > 0.0 ? bench::timesText(extraPercent / pacedPercent) + " the paced convolver" : "-",
                          bench::Aim::atMost(extraPercent, 1.5 * pacedPercent,
                                             "at most 1.5x the paced convolver: the bus adds little of its own"));
    }
    for (const int bands : {16, 64}) {
        // Only a drag through the X input path is a drag as users make it.
        const Row* drag = find("Operator window, EQ page, " + std::to_string(bands) + " bands, dragging");
        if (drag == nullptr || !drag->what.ends_with("(XTest)")) continue;
        bench::summaryRow("EQ drag on the live window through XTest, " + std::to_string(bands) +
                              " bands, 60 moves a second, GUI CPU per move and frame interval p99" + where,
                          bench::figure(drag->msPerMove, "ms") + " per move, p99 " +
                              bench::figure(drag->frameIntervalP99Ms, "ms") + ", " +
                              bench::figure(drag->paintsPerMove, "paints per move"),
                          "bound 3 ms per move, p99 20 ms",
                          bench::timesText(drag->msPerMove / 3.0) + " and " +
                              bench::timesText(drag->frameIntervalP99Ms / 20.0) + " of the bounds",
                          bench::Aim::judged(drag->paintsPerMove > 0.0 && drag->frameIntervalP99Ms >= 0.0 &&
                                                 bench::shown(drag->msPerMove) <= 3.0 &&
                                                 bench::shown(drag->frameIntervalP99Ms) <= 20.0,
                                             "at most 3 ms per move and p99 20 ms"));
    }
    return 0;
}
