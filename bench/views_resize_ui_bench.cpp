// Frame cost of the detail views and of the whole Operator window while they are resized: each
// frame resizes the view to the next of 60 sizes (there and back, so every step changes the size),
// lets its layouts settle and renders it with its children into an image at device pixel ratio 1
// and 2, as a window being resized repaints each new size once. Views, between 600 x 300 and
// 1400 x 700: the interactive EQ graph with 16 and 64 bands, a crossover on the selected bus and the
// spectrum overlay; the room-response chart with 8 positions, average and corrected preview of a 5 s
// sweep (524,289 bins), smooth and noisy (+-10 dB per bin, the worst case for the curves). Each view
// walks the sizes five times over (590 frames), so that its 99th percentile is not merely its
// slowest frame. The whole Operator window on its EQ page with 64 bands (toolbar, tabs, bus list,
// graph, band rows with their knobs, toolbar), between 900 x 600 and 1400 x 950, against a plain Qt
// window of stock widgets with the same content in a process of its own (bench_plain_qt_peer
// --eq-resize, at the same scale), walking the same sizes frame by frame as this process walks its
// window and reporting each frame's times back, one walk each in alternating pairs. The closing
// table holds each view's median and 99th-percentile frame, wall and CPU time of the painting
// thread, against one 60 Hz frame (16.7 ms) and, for the whole window at 2x, against 33 ms.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QSize>
#include <QVBoxLayout>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string_view>
#include <random>
#include <string>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/Meters.hpp"
#include "EQBenchBands.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/ProgramMute.hpp"
#include "PaintBench.hpp"
#include "ProgramProcess.hpp"
#include "RoomBenchResponses.hpp"
#include "Platform/Async/Observable.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "ViewControllerBench.hpp"
#include "Views/EQEditor/InteractiveEQCurve.hpp"
#include "App/OperatorWindowAssembly.hpp"
#include "Views/OperatorWindow/OperatorWindowView.hpp"
#include "Views/RoomWizard/Core/RoomWizardReadings.hpp"
#include "Views/RoomWizard/ResponseChart.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "support/TestWrite.hpp"

namespace {

using namespace veltro;

constexpr double kResizeFrameMs = 1000.0 / 60.0;
constexpr int kSteps = 60;
// Whole walks there and back that each view is timed over.
constexpr int kWalks = 5;

// The sizes a resize walks through, from `from` to `to` and back.
std::vector<QSize> resizeSteps(QSize from = {600, 300}, QSize to = {1400, 700}) {
    std::vector<QSize> out;
    for (int i = 0; i < kSteps; ++i) {
        const double t = static_cast<double>(i) / (kSteps - 1);
        out.emplace_back(static_cast<int>(std::lround(from.width() + (to.width() - from.width()) * t)),
                         static_cast<int>(std::lround(from.height() + (to.height() - from.height()) * t)));
    }
    for (int i = kSteps - 2; i > 0; --i) out.push_back(out[static_cast<std::size_t>(i)]);
    return out;
}

struct ResizeBands final : InteractiveEQCurve::BandAccess {
    std::vector<EditableBand> list;
    const std::vector<EditableBand>& bands() const override { return list; }
    void setFrequencyAndGain(const Uuid&, float, float) override {}
    void setQ(const Uuid&, float) override {}
};

struct ChartSession {
    SimulatedAudioHardware hardware;
    SimulatedAudioInput input{hardware};
    std::shared_ptr<MeasurementSession> session = MeasurementSession::make(input);
    Observable<std::vector<OutputBusConfig>> buses;
    Observable<std::vector<ProgramMute>> programMutes;
    Observable<bool> trial{false};
    // What a wizard's presenter publishes of the session.
    const roomwizard::RoomWizardReadings readings =
        roomwizard::RoomWizardReadings::of(workflowsOf(session), buses, programMutes, trial);

    ChartSession(ManualExecutor& executor, float noise) : hardware(executor) {
        std::vector<MeasurementPosition> positions;
        for (int i = 0; i < 8; ++i) {
            const ImpulseResponse impulse(Uuid::random(), "Seat", 48000.0, {1.0f}, std::chrono::system_clock::now());
            positions.push_back(MeasurementPosition(
                Uuid::random(), "Seat " + std::to_string(i + 1), impulse, {},
                bench::roomResponse(static_cast<float>(i) - 3.5f, noise, static_cast<unsigned>(i + 1)),
                std::chrono::system_clock::now()));
        }
        MeasurementSessionTestAccess::setAlways(session->positions(), std::move(positions));
        MeasurementSessionTestAccess::set(session->averagedSmoothedResponse(), bench::roomResponse(0.0f, noise, 100));
        MeasurementSessionTestAccess::set(session->correctedResponse(), bench::roomResponse(-1.0f, noise * 0.25f, 101));
        std::vector<CorrectionBand> bands;
        for (int i = 0; i < 8; ++i)
            bands.emplace_back(40.0f * std::pow(2.0f, static_cast<float>(i)), 4.0f, -2.0f - static_cast<float>(i));
        MeasurementSessionTestAccess::set(session->correctionPEQBands(), bands);
        MeasurementSessionTestAccess::set(session->correctionType(), CorrectionType::peq);
    }
};

// One view resized step by step at one device pixel ratio. A window is painted as the event loop
// paints it, through its backing store at the process's scale; a view is rendered into an image.
struct Resized {
    std::string name;
    QWidget* widget = nullptr;
    int ratio = 1;
    std::vector<QSize> steps = resizeSteps();
    bool window = false;
};

// Counts the paints a window itself receives: one per frame.
struct WindowPaints final : QObject {
    long paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

void windowFrames(benchmark::State& state, const Resized& view) {
    // From the walk's last size, so that its first step is a new size too.
    view.widget->resize(view.steps.back());
    QCoreApplication::sendPostedEvents();
    WindowPaints counter;
    view.widget->installEventFilter(&counter);
    std::size_t step = 0;
    bench::timeFrames(state, view.name, [&] {
        view.widget->resize(view.steps[step++ % view.steps.size()]);
        // Its layouts that asked to be done again, then its paint, as the event loop does them.
        QCoreApplication::sendPostedEvents();
    });
    view.widget->removeEventFilter(&counter);
    if (counter.paints != static_cast<long>(step)) {
        state.SkipWithError(("painted " + std::to_string(counter.paints) + " frames of " + std::to_string(step)).c_str());
    }
}

std::string sizeText(QSize size) { return std::to_string(size.width()) + "x" + std::to_string(size.height()); }

// The plain window's walk in its own process: it walks the sizes as windowFrames() does and
// reports each frame's wall and CPU time, kept here under the benchmark's name (and taken as its
// iterations' time).
void peerFrames(benchmark::State& state, bench::ProgramProcess& peer, const std::string& name,
                const std::vector<QSize>& steps) {
    auto& times = bench::frameTimes()[name];
    auto& cpuTimes = bench::frameCpuTimes()[name];
    times.clear();
    cpuTimes.clear();
    std::string walk = "walk";
    for (const QSize size : steps) walk += " " + sizeText(size);
    peer.writeLine(walk);
    long paints = -1;
    while (paints < 0) {
        const auto line = peer.waitForLine("", 120.0, true);
        if (!line) break;
        double wall = 0.0, cpu = 0.0;
        if (std::sscanf(line->c_str(), "frame %lf %lf", &wall, &cpu) == 2) {
            times.push_back(wall);
            cpuTimes.push_back(cpu);
        } else {
            std::sscanf(line->c_str(), "walked %ld", &paints);
        }
    }
    if (paints < 0 || times.size() != steps.size()) {
        state.SkipWithError(("the plain window's process answered " + std::to_string(times.size()) + " frames of " +
                             std::to_string(steps.size()) + ":\n" + peer.errorText()).c_str());
        return;
    }
    if (paints != static_cast<long>(steps.size()))
        state.SkipWithError(("painted " + std::to_string(paints) + " frames of " + std::to_string(steps.size())).c_str());
    std::size_t frame = 0;
    for (auto _ : state) state.SetIterationTime(times[frame++ % times.size()] / 1e9);
    // This process only waits: the frames' CPU is the peer's.
    const double cpuNs = std::accumulate(cpuTimes.begin(), cpuTimes.end(), 0.0);
    state.counters["peer_cpu_ms"] = cpuNs / 1e6 / static_cast<double>(cpuTimes.size());
}

void resizeFrames(benchmark::State& state, const Resized& view) {
    if (view.window) return windowFrames(state, view);
    const QSize largest = std::accumulate(view.steps.begin(), view.steps.end(), QSize(),
                                          [](QSize a, QSize b) { return a.expandedTo(b); });
    QImage image(largest * view.ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(view.ratio);
    image.fill(Qt::black);
    std::size_t step = 0;
    bench::timeFrames(state, view.name, [&] {
        view.widget->resize(view.steps[step++ % view.steps.size()]);
        // The layouts that asked to be done again, as the event loop does them before it paints.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        view.widget->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    });
}

double nthPercentile(std::vector<double> times, int percent) {
    if (times.empty()) return 0.0;
    std::sort(times.begin(), times.end());
    return times[times.size() * static_cast<std::size_t>(percent) / 100];
}

// The whole window and its plain peer at one device pixel ratio: the benchmarks of each pair.
struct WindowPairs {
    int ratio = 1;
    std::vector<std::string> ours;
    std::vector<std::string> peer;
};

std::vector<double> joined(const std::vector<std::string>& names) {
    std::vector<double> all;
    for (const auto& name : names) {
        const auto& cpu = bench::frameCpuTimes()[name];
        all.insert(all.end(), cpu.begin(), cpu.end());
    }
    return all;
}

class ResizeReporter final : public bench::FrameBudgetReporter {
public:
    ResizeReporter(std::vector<bench::PaintBudget> paints, std::vector<WindowPairs> windows)
        : FrameBudgetReporter(paints), paints_(std::move(paints)), windows_(std::move(windows)) {}
    void Finalize() override {
        FrameBudgetReporter::Finalize();
        double load[3] = {0.0, 0.0, 0.0};
        if (getloadavg(load, 3) != 3) load[0] = load[1] = load[2] = -1.0;
        std::printf("\nresize frames against one 60 Hz frame, %.1f ms (load average %.2f %.2f %.2f)\n", kResizeFrameMs,
                    load[0], load[1], load[2]);
        std::printf("%-36s %10s %10s %10s %10s   %s\n", "view", "median ms", "p99 ms", "cpu med", "cpu p99", "p99");
        for (const auto& p : paints_) {
            const auto& wall = bench::frameTimes()[p.name];
            const auto& cpu = bench::frameCpuTimes()[p.name];
            if (wall.empty()) continue;
            const double wall99 = nthPercentile(wall, 99) / 1e6;
            std::printf("%-36s %10.2f %10.2f %10.2f %10.2f   %s\n", p.name.c_str(), nthPercentile(wall, 50) / 1e6,
                        wall99, nthPercentile(cpu, 50) / 1e6, nthPercentile(cpu, 99) / 1e6,
                        wall99 <= kResizeFrameMs ? "within the frame" : "over the frame");
        }
        windows();
    }

private:
    // CPU time of the painting thread per frame: the window's median and 99th percentile over all
    // its frames, and the median of the pairs' ratios of medians.
    void windows() const {
        std::printf("\nthe whole Operator window (EQ page, 64 bands) against a plain Qt window of stock widgets in "
                    "a process of its own, offscreen, %d alternating pairs, CPU ms per frame\n",
                    bench::kPairs);
        std::printf("%-6s %12s %12s %12s %12s %18s\n", "ratio", "ours med", "ours p99", "plain med", "plain p99",
                    "ours/plain (pairs)");
        for (const WindowPairs& w : windows_) {
            std::vector<double> ratios;
            for (std::size_t i = 0; i < w.ours.size() && i < w.peer.size(); ++i) {
                const double plain = nthPercentile(bench::frameCpuTimes()[w.peer[i]], 50);
                if (plain > 0.0) ratios.push_back(nthPercentile(bench::frameCpuTimes()[w.ours[i]], 50) / plain);
            }
            const std::vector<double> ours = joined(w.ours), peer = joined(w.peer);
            if (ours.empty() || peer.empty()) continue;
            const double oursMedian = nthPercentile(ours, 50) / 1e6, ours99 = nthPercentile(ours, 99) / 1e6;
            const double peerMedian = nthPercentile(peer, 50) / 1e6, peer99 = nthPercentile(peer, 99) / 1e6;
            std::printf("%4dx   %12.2f %12.2f %12.2f %12.2f %18.2f\n", w.ratio, oursMedian, ours99, peerMedian, peer99,
                        bench::medianOf(ratios));
            const double aim = w.ratio > 1 ? 33.0 : kResizeFrameMs;
            bench::summaryRow("Operator window, EQ page, 64 bands, whole window resized 900x600 to 1400x950, offscreen, " +
                                  std::to_string(w.ratio) + "x, CPU per frame, median (p99)",
                              bench::figure(oursMedian, "ms") + " (" + bench::figure(ours99, "ms") + ")",
                              "plain Qt window of stock widgets, a process of its own, " +
                                  bench::figure(peerMedian, "ms") + " (" +
                                  bench::figure(peer99, "ms") + ")",
                              bench::timesText(bench::medianOf(ratios)) + " the plain window (median of " +
                                  std::to_string(ratios.size()) + " pairs); p99 " + bench::timesText(ours99 / aim) +
                                  " of the aim",
                              bench::Aim::atMost(bench::shown(ours99), bench::shown(aim),
                                                 "p99 of a frame's CPU at most " + bench::figure(aim, "ms")));
        }
    }

    std::vector<bench::PaintBudget> paints_;
    std::vector<WindowPairs> windows_;
};

// Runs this program again with `flag` added (the benchmark flags it was given kept); true when it
// ended well.
bool runAgain(const std::vector<std::string>& args, const char* flag) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(const_cast<char*>(flag));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The whole window at 2x runs in a process of its own at that scale (the views alone are
    // rendered into images of both ratios here).
    constexpr const char* kWindowAt2x = "--window-at-2x";
    const std::vector<std::string> args(argv, argv + argc);
    const bool windowAt2x = std::find(args.begin(), args.end(), kWindowAt2x) != args.end();
    if (windowAt2x) {
        setenv("QT_SCALE_FACTOR", "2", 1);
        argc = static_cast<int>(std::remove(argv, argv + argc, std::string_view(kWindowAt2x)) - argv);
    }
    bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    QApplication::setPalette(ViewTheme::palette(Appearance::Dark));

    bench::ViewControllerRig rig;
    DspAppState& state = rig.state;
    const OutputBusConfig bus = rig.selectSpectrumBus();

    std::vector<std::unique_ptr<ResizeBands>> bandLists;
    std::vector<std::unique_ptr<QWidget>> widgets;
    std::vector<Resized> views;
    for (const int count : {16, 64}) {
        bandLists.push_back(std::make_unique<ResizeBands>());
        bandLists.back()->list = bench::editableBandsOf(count);
        const InteractiveEQCurve::Faces faces{state.status(), state.buses(), state.meters()};
        widgets.push_back(std::make_unique<InteractiveEQCurve>(*bandLists.back(), faces, true, true, [] {}));
        for (const int ratio : {1, 2})
            views.push_back({"EQGraph_" + std::to_string(count) + "bands@" + std::to_string(ratio) + "x",
                             widgets.back().get(), ratio});
    }
    std::vector<std::unique_ptr<ChartSession>> sessions;
    for (const bool noisy : {false, true}) {
        sessions.push_back(std::make_unique<ChartSession>(rig.executor, noisy ? 10.0f : 0.0f));
        widgets.push_back(std::make_unique<ResponseChartView>(sessions.back()->readings));
        for (const int ratio : {1, 2})
            views.push_back({std::string("ResponseChart_") + (noisy ? "noisy" : "smooth") + "@" + std::to_string(ratio) +
                                 "x",
                             widgets.back().get(), ratio});
    }
    for (auto& w : widgets) {
        w->resize(1000, 500);
        w->show();
    }

    // The whole Operator window on its EQ page, 64 bands on the selected bus, and its plain peer in a
    // process of its own at this process's scale.
    OutputBusConfig withBands = bus;
    withBands.userBands = PEQBandText(bench::bandsOf(64));
    TestWrite::set(state.buses().outputBusConfigs, {withBands});
    QWidget operatorWindow;
    auto* operatorLayout = new QVBoxLayout(&operatorWindow);
    operatorLayout->setContentsMargins(0, 0, 0, 0);
    operatorLayout->addWidget(assembleOperatorWindowView(state, OperatorTab::ParametricEQ));
    const std::vector<QSize> windowSteps = resizeSteps({900, 600}, {1400, 950});
    operatorWindow.resize(windowSteps.front());
    operatorWindow.show();
    rig.executor.runPending();
    // Shown and exposed, laid out and painted once.
    QCoreApplication::processEvents();
    const int ratio = windowAt2x ? 2 : 1;
    bench::ProgramProcess plainWindow(VELTRO_PEER_PATH, {"--eq-resize", "64", sizeText(windowSteps.front())},
                                      {{"QT_QPA_PLATFORM", "offscreen"}, {"QT_SCALE_FACTOR", windowAt2x ? "2" : ""}});
    const auto peerRatio = plainWindow.waitForLine("ready ", 60.0, true);
    if (!peerRatio || std::lround(std::atof(peerRatio->c_str())) != ratio) {
        std::fprintf(stderr, "the plain window's process is not ready at %dx:\n%s\n", ratio,
                     plainWindow.errorText().c_str());
        return 1;
    }

    std::vector<bench::PaintBudget> budgets;
    for (const auto& view : windowAt2x ? std::vector<Resized>() : views) {
        const std::string name = "BM_Resize_" + view.name;
        Resized named = view;
        named.name = name;
        benchmark::RegisterBenchmark(name.c_str(), [named](benchmark::State& s) {
            resizeFrames(s, named);
        })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(static_cast<benchmark::IterationCount>(kWalks * resizeSteps().size()));
        budgets.push_back({name, view.name + " alone (not its window), offscreen, resized 600x300 to 1400x700",
                           bench::kDragHz});
    }

    std::vector<WindowPairs> windows;
    {
        WindowPairs pairs{ratio, {}, {}};
        for (int pair = 0; pair < bench::kPairs; ++pair) {
            for (int half = 0; half < 2; ++half) {
                const bool ours = (half == 0) == (pair % 2 == 0);
                const std::string name = std::string("BM_Resize_") + (ours ? "OperatorWindow_EQ64bands" : "PlainWindow") +
                                         "@" + std::to_string(ratio) + "x_pair" + std::to_string(pair + 1);
                (ours ? pairs.ours : pairs.peer).push_back(name);
                benchmark::internal::Benchmark* frames = nullptr;
                if (ours) {
                    const Resized view{name, &operatorWindow, ratio, windowSteps, true};
                    frames = benchmark::RegisterBenchmark(name.c_str(), [view](benchmark::State& s) { resizeFrames(s, view); });
                } else {
                    frames = benchmark::RegisterBenchmark(name.c_str(), [&plainWindow, name, &windowSteps](benchmark::State& s) {
                                 peerFrames(s, plainWindow, name, windowSteps);
                             })->UseManualTime();
                }
                frames->Unit(benchmark::kMillisecond)->Iterations(static_cast<benchmark::IterationCount>(windowSteps.size()));
            }
        }
        windows.push_back(std::move(pairs));
    }

    benchmark::Initialize(&argc, argv);
    ResizeReporter reporter(budgets, std::move(windows));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    plainWindow.end();
    return windowAt2x || runAgain(args, kWindowAt2x) ? 0 : 1;
}
