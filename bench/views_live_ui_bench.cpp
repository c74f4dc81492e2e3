// Cost of the program's windows as a user meets them: the controller on simulated devices (their
// audio on threads of their own), the windows shown through the application shell on the real Qt
// event loop in real time, every frame painted and flushed through the window's backing store
// (offscreen platform). For each case it reports the GUI thread's CPU time per second (share of one
// core) and its wake-ups per second (voluntary context switches), both from the kernel's figures for
// that thread, and the widget paints per second; for the EQ drag, CPU per pointer move and the
// graph's paints per move. Moves come at 60 Hz; the figure per move is all the thread's work while
// dragging divided by the moves, so it also holds the window's own ticks. The floor is a plain
// window drawing the same bars and lines at 30 Hz with nothing else open, measured in the same run.
// The tray's peer is a bare Qt program's idle work: a hidden tray icon and a 20 Hz timer doing
// nothing, measured first, before anything of ours exists. The process's resident memory is shown
// for both, for information (the peer's figure already holds Qt and this program's own code).
//
//   bench_views_live_ui_bench [seconds per case, default 4]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/AppShell.hpp"
#include "App/MixerWindow.hpp"
#include "App/TrayHost.hpp"
#include "BenchSupport.hpp"
#include "ControllerBench.hpp"
#include "EQBenchBands.hpp"
#include "Controller/DspAppState.hpp"
#include "Models/EQBandUI.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "Platform/Audio/Simulated/SimulatedSignal.hpp"
#include "Views/EQEditor/Core/EQGraphGeometry.hpp"
#include "Views/EQEditor/Core/ParametricEQEditor.hpp"
#include "Views/OperatorWindow/DetailWindowView.hpp"
#include "Views/EQEditor/InteractiveEQCurve.hpp"
#include "Views/EQEditor/ParametricEQView.hpp"
#include "Views/Support/QtExecutor.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"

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
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    use.cpuNs = static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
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

// The process's resident memory in MiB (VmRSS), or -1.
double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kiB = -1.0;
            status >> kiB;
            return kiB < 0.0 ? -1.0 : kiB / 1024.0;
        }
    }
    return -1.0;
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
    double residentMiB = -1.0;  // measured for the idle cases only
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

std::vector<OutputBusConfig> buses(int count) {
    std::vector<OutputBusConfig> list;
    for (int i = 0; i < count; ++i) list.emplace_back("Bus " + std::to_string(i + 1), "bench-" + std::to_string(i));
    return list;
}

// The floor: a plain window repainting, at 30 Hz, one pair of bars per bus and the master and one
// 64-point line per bus and the master, every frame moving.
class FloorWindow final : public QWidget {
public:
    explicit FloorWindow(int buses) : buses_(buses) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            ++frame_;
            update();
        });
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.start(33);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        painter.setRenderHint(QPainter::Antialiasing);
        const int strips = buses_ + 1;
        for (int s = 0; s < strips; ++s) {
            for (int lane = 0; lane < 2; ++lane) {
                const double level = 0.5 + 0.4 * std::sin(0.2 * frame_ + s + lane);
                const QRectF bar(20.0 + s * 40.0 + lane * 10.0, 40.0 + 200.0 * (1.0 - level), 8.0, 200.0 * level);
                painter.fillRect(bar, QColor(80, 200, 90));
            }
        }
        for (int s = 0; s < strips; ++s) {
            QPainterPath line;
            for (int i = 0; i < 64; ++i) {
                const double x = 20.0 + i * (width() - 40.0) / 63.0;
                const double y = height() - 40.0 - 150.0 * (0.5 + 0.4 * std::sin(0.1 * i + 0.3 * frame_ + s));
                if (i == 0) line.moveTo(x, y);
                else line.lineTo(x, y);
            }
            painter.setPen(QPen(QColor::fromHsv((s * 50) % 360, 200, 230), 1.5));
            painter.drawPath(line);
        }
    }

private:
    int buses_;
    int frame_ = 0;
    QTimer timer_;
};

void mouse(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// Counts the paints a widget receives.
struct PaintCounter final : QObject {
    long paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// The Operator window on its EQ page with `bands` bands on its one bus, a band's handle dragged
// back and forth by pointer moves at 60 Hz.
Row dragRow(DspAppState& state, int bands, double seconds) {
    OutputBusConfig bus("Desk", "bench-0");
    bus.peqJSON = PEQText(EQBandUI::toJSON(bench::bandsOf(bands)));
    state.outputBusConfigs().set({bus});
    state.selectedBusId().set(bus.id);
    QWidget window;
    auto* view = new DetailWindowView(state, 1);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window.resize(1280, 900);
    window.show();
    runFor(0.5);
    auto* page = view->findChild<ParametricEQView*>(QStringLiteral("ParametricEQView"));
    auto* curve = page != nullptr ? page->findChild<InteractiveEQCurve*>(QStringLiteral("eqGraph")) : nullptr;
    if (curve == nullptr) {
        std::fprintf(stderr, "no EQ graph on the Operator window's EQ page\n");
        std::exit(1);
    }
    InteractiveEQCurve& graph = *curve;
    const auto& list = page->editor().bands();
    if (list.empty()) {
        std::fprintf(stderr, "the EQ page shows no bands\n");
        std::exit(1);
    }
    const EQBandUI& middle = list[list.size() / 2];
    const PointF c = eqeditor::handleCentre(middle.frequency, middle.gainDb, graph.width(), graph.height());
    const QPointF from(c.x, c.y);
    PaintCounter counter;
    graph.installEventFilter(&counter);

    mouse(graph, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    long moves = 0;
    QTimer mover;
    mover.setTimerType(Qt::PreciseTimer);
    QObject::connect(&mover, &QTimer::timeout, [&] {
        ++moves;
        const double dx = 60.0 * std::sin(static_cast<double>(moves) * 0.05);
        mouse(graph, QEvent::MouseMove, from + QPointF(dx, (moves % 2) ? 1.0 : 0.0), Qt::NoButton, Qt::LeftButton);
    });
    mover.start(16);
    runFor(0.5);
    const long movesBefore = moves;
    const long paintsBefore = counter.paints;
    const long allBefore = allPaints().paints;
    const ThreadUse start = threadUse();
    QElapsedTimer wall;
    wall.start();
    runFor(seconds);
    const double elapsed = static_cast<double>(wall.nsecsElapsed());
    const ThreadUse end = threadUse();
    const long measuredMoves = moves - movesBefore;
    const long measuredPaints = counter.paints - paintsBefore;
    const long widgetPaints = allPaints().paints - allBefore;
    mover.stop();
    mouse(graph, QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton);
    runFor(0.2);
    graph.removeEventFilter(&counter);

    Row row{"Operator window, EQ page, " + std::to_string(bands) + " bands, dragging a band"};
    row.cpuShare = (end.cpuNs - start.cpuNs) / elapsed;
    row.wakeupsPerSecond = static_cast<double>(end.wakeups - start.wakeups) / (elapsed / 1e9);
    row.paintsPerSecond = static_cast<double>(widgetPaints) / (elapsed / 1e9);
    row.msPerMove = measuredMoves > 0 ? (end.cpuNs - start.cpuNs) / 1e6 / static_cast<double>(measuredMoves) : 0.0;
    row.paintsPerMove = measuredMoves > 0 ? static_cast<double>(measuredPaints) / static_cast<double>(measuredMoves) : 0.0;
    return row;
}

bool waitForBuses(DspAppState& state, std::size_t count) {
    for (int i = 0; i < 100; ++i) {
        if (state.router().outputBuses().size() == count) return true;
        runFor(0.05);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(ViewTheme::palette(Appearance::Dark));

    app.installEventFilter(&allPaints());
    std::vector<Row> rows;
    {
        // The tray's peer: a hidden tray icon with its symbol and tooltip and a 20 Hz timer doing nothing.
        QPixmap symbol(22, 22);
        symbol.fill(Qt::transparent);
        QSystemTrayIcon icon{QIcon(symbol)};
        icon.setToolTip(QStringLiteral("idle"));
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &tick, [] {});
        tick.start(50);
        rows.push_back(measure("peer: bare Qt, hidden tray icon and a 20 Hz timer doing nothing", seconds));
        rows.back().residentMiB = residentMiB();
    }

    QtExecutor executor(Clock::shared());
    SimulatedAudioHardware hardware(executor, SimulatedAudioHardware::RealTime{});
    for (int i = -1; i < 8; ++i) {
        SimulatedDeviceSpec spec;
        spec.uid = i < 0 ? "bench-system" : "bench-" + std::to_string(i);
        spec.name = spec.uid;
        spec.bufferFrames = 256;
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

        rows.push_back(measure("tray idle (panel hidden, no window, stopped)", seconds));
        rows.back().residentMiB = residentMiB();

        for (const int count : {3, 8}) {
            state.stopProcessing();
            state.outputBusConfigs().set(buses(count));
            if (shell->mixerWindow() == nullptr) shell->showMixerWindow();
            state.startProcessing();
            if (!waitForBuses(state, static_cast<std::size_t>(count))) {
                std::fprintf(stderr, "not every bus started\n");
                return 1;
            }
            rows.push_back(measure("mixer window, Mixer page, processing " + std::to_string(count) + " buses", seconds));
        }
        state.stopProcessing();
        rows.push_back(measure("mixer window, Mixer page, stopped after processing (8 buses)", seconds));
        QSize mixerSize(1100, 700);
        if (MixerWindow* mixer = shell->mixerWindow()) {
            mixerSize = mixer->size();
            mixer->close();
        }
        runFor(0.2);

        for (const int count : {3, 8}) {
            FloorWindow floor(count);
            floor.resize(mixerSize);
            floor.show();
            rows.push_back(measure("floor: plain window, bars and lines of " + std::to_string(count) + " buses at 30 Hz",
                                   seconds));
        }

        for (const int bands : {16, 64}) rows.push_back(dragRow(state, bands, seconds));

        shell.reset();
        ViewServices::uninstall();
    }

    double load[3] = {-1.0, -1.0, -1.0};
    if (getloadavg(load, 3) != 3) load[0] = load[1] = load[2] = -1.0;
    std::printf("\nGUI thread, %.1f s per case (load average %.2f %.2f %.2f)\n", seconds, load[0], load[1], load[2]);
    std::printf("%-70s %8s %10s %9s %8s %12s\n", "case", "cpu %", "wakeups/s", "paints/s", "ms/move",
                "graph paints/move");
    for (const Row& r : rows) {
        std::printf("%-70s %8.2f %10.1f %9.0f", r.what.c_str(), 100.0 * r.cpuShare, r.wakeupsPerSecond, r.paintsPerSecond);
        if (r.msPerMove >= 0.0) std::printf(" %8.2f %12.2f", r.msPerMove, r.paintsPerMove);
        std::printf("\n");
    }
    for (const Row& r : rows) {
        if (r.residentMiB >= 0.0) std::printf("resident memory, %s: %.1f MiB\n", r.what.c_str(), r.residentMiB);
    }
    const auto find = [&](const std::string& start) -> const Row* {
        for (const Row& r : rows) {
            if (r.what.starts_with(start)) return &r;
        }
        return nullptr;
    };
    for (const int count : {3, 8}) {
        const Row* mixer = find("mixer window, Mixer page, processing " + std::to_string(count));
        const Row* floor = find("floor: plain window, bars and lines of " + std::to_string(count));
        if (mixer == nullptr || floor == nullptr || floor->cpuShare <= 0.0) continue;
        bench::summaryRow("mixer window processing " + std::to_string(count) + " buses, GUI thread",
                          bench::percentText(mixer->cpuShare), "plain window at 30 Hz, " + bench::percentText(floor->cpuShare),
                          bench::timesText(mixer->cpuShare / floor->cpuShare));
    }
    if (const Row* stopped = find("mixer window, Mixer page, stopped")) {
        bench::summaryRow("mixer window stopped, GUI thread", bench::percentText(stopped->cpuShare), "", "");
    }
    const Row* idle = find("tray idle");
    const Row* bare = find("peer: bare Qt");
    if (idle != nullptr && bare != nullptr && bare->cpuShare > 0.0) {
        bench::summaryRow("tray idle, GUI thread",
                          bench::percentText(idle->cpuShare) + ", " + bench::figure(idle->wakeupsPerSecond, "wake-ups/s"),
                          "bare Qt with a 20 Hz timer, " + bench::percentText(bare->cpuShare) + ", " +
                              bench::figure(bare->wakeupsPerSecond, "wake-ups/s"),
                          bench::timesText(idle->cpuShare / bare->cpuShare));
    }
    for (const int bands : {16, 64}) {
        if (const Row* drag = find("Operator window, EQ page, " + std::to_string(bands) + " bands")) {
            bench::summaryRow("EQ drag on the live window, " + std::to_string(bands) + " bands, GUI CPU per move",
                              bench::figure(drag->msPerMove, "ms"), "aim 3 ms",
                              bench::timesText(drag->msPerMove / 3.0) + " of the aim");
        }
    }
    return 0;
}
