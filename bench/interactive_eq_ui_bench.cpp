// Frame cost of the interactive EQ graph at 1200 × 600 (device pixel ratio 1 and 2) with 16 and 64
// bands, a crossover on the selected bus and the spectrum overlay fed a preset spectrum: the whole
// widget with its children rendered into an image. "Steady" frames repaint with the bands unchanged
// (the spectrum animating beneath); "drag" frames move a handle by one pixel first, so every frame
// evaluates the dragged band's area and the sums again and draws them, as a drag does. The drag
// reports how many band writes reached the controller (none are expected: the graph only writes
// the page's list). "Top" and "Spectrum" time the layer over the spectrum and the spectrum overlay
// on their own. The graph keeps what it drew as images: the first frame at a new size, scale or
// palette is painted directly and the second draws the images to keep, so both are timed once per
// graph before the others. "Resize" changes
// the width by a pixel before every frame, as a window being resized does. "Idle" changes a
// bus the graph does not draw and counts the graph's repaints (none are expected).
// The closing table holds each frame's median and 99th percentile, wall and CPU time of the painting
// thread, against the graph's aim: p99 under 8 ms, never over 16.7 ms. "PageDrag" drags a handle of
// the graph inside the whole parametric EQ page (bus list, header, band rows and toolbar around it,
// 1280 × 900): each frame moves the handle, lets the page follow (the band's row, the debounce) and
// repaints what changed through the window's backing store; "PageDragRender" renders the whole page
// into an image instead, an upper bound.
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/Meters.hpp"
#include "EQBenchBands.hpp"
#include "PaintBench.hpp"
#include "Platform/Async/Connection.hpp"
#include "ViewControllerBench.hpp"
#include "Views/Widgets/LiveViews/ConsoleSpectrum.hpp"
#include "Views/EQEditor/InteractiveEQCurve.hpp"
#include "Views/EQEditor/Core/ParametricEQEditor.hpp"
#include "Views/EQEditor/ParametricEQView.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "support/TestWrite.hpp"

namespace {

using namespace veltro;

struct Bands final : InteractiveEQCurve::BandAccess {
    std::vector<EditableBand> list;
    const std::vector<EditableBand>& bands() const override { return list; }
    void setFrequencyAndGain(const Uuid& band, float frequency, float gainDb) override {
        for (auto& b : list) {
            if (b.id == band) {
                b.band.frequency = frequency;
                b.band.gain = gainDb;
            }
        }
    }
    void setQ(const Uuid& band, float q) override {
        for (auto& b : list) {
            if (b.id == band) b.band.q = q;
        }
    }
};

void move(QWidget& widget, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(QEvent::MouseMove, at, widget.mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

void button(QWidget& widget, QEvent::Type type, QPointF at) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

constexpr double kAimMs = 8.0;
constexpr double kCeilingMs = 1000.0 / 60.0;

double percentile(std::vector<double> times, int percent) {
    if (times.empty()) return 0.0;
    std::sort(times.begin(), times.end());
    return times[times.size() * static_cast<std::size_t>(percent) / 100];
}

std::string verdict(double p99Ms) {
    if (p99Ms < kAimMs) return "met";
    return p99Ms <= kCeilingMs ? "over the aim" : "over 16.7 ms";
}

// Counts the paints a widget receives.
struct PaintCounter final : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

struct FirstFrame {
    std::string name;
    double wallNs, cpuNs;
};

// The frame table, then each frame's median and p99 against the graph's aim, wall and CPU time.
class GraphBudgetReporter final : public bench::FrameBudgetReporter {
public:
    GraphBudgetReporter(std::vector<bench::PaintBudget> paints, const std::vector<FirstFrame>& first)
        : FrameBudgetReporter(paints), paints_(std::move(paints)), first_(first) {}
    void Finalize() override {
        FrameBudgetReporter::Finalize();
        double load[3] = {0.0, 0.0, 0.0};
        if (getloadavg(load, 3) != 3) load[0] = load[1] = load[2] = -1.0;
        std::printf("\nEQ graph against its aim: p99 under %.1f ms, never over %.1f ms (load average %.2f %.2f %.2f)\n",
                    kAimMs, kCeilingMs, load[0], load[1], load[2]);
        std::printf("%-24s %10s %10s %10s %10s   %-14s %s\n", "frame", "median ms", "p99 ms", "cpu med", "cpu p99",
                    "wall p99", "cpu p99");
        for (const auto& p : paints_) {
            const auto& wall = bench::frameTimes()[p.name];
            const auto& cpu = bench::frameCpuTimes()[p.name];
            if (wall.empty()) continue;
            const double wall99 = percentile(wall, 99) / 1e6, cpu99 = percentile(cpu, 99) / 1e6;
            std::printf("%-24s %10.2f %10.2f %10.2f %10.2f   %-14s %s\n", p.name.c_str(), percentile(wall, 50) / 1e6,
                        wall99, percentile(cpu, 50) / 1e6, cpu99, verdict(wall99).c_str(), verdict(cpu99).c_str());
        }
        for (const auto& f : first_) {
            std::printf("%-24s %10.2f %10s %10.2f %10s   (once: %s)\n", f.name.c_str(), f.wallNs / 1e6, "",
                        f.cpuNs / 1e6, "", f.name.starts_with("first") ? "painted directly" : "kept images drawn");
        }
    }

private:
    std::vector<bench::PaintBudget> paints_;
    const std::vector<FirstFrame>& first_;
};

}  // namespace

int main(int argc, char** argv) {
    veltro::bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    QApplication::setPalette(ViewTheme::palette(Appearance::Dark));

    bench::ViewControllerRig rig;
    DspAppState& state = rig.state;
    const OutputBusConfig bus = rig.selectSpectrumBus();

    struct Graph {
        std::string name;
        Bands bands;
        std::unique_ptr<InteractiveEQCurve> widget;
        QImage image;
    };
    std::vector<std::unique_ptr<Graph>> graphs;
    std::vector<bench::PaintBudget> budgets;
    for (const int count : {16, 64}) {
        for (const int ratio : {1, 2}) {
            auto graph = std::make_unique<Graph>();
            graph->bands.list = bench::editableBandsOf(count);
            const InteractiveEQCurve::Faces faces{state.status(), state.buses(), state.meters()};
            graph->widget = std::make_unique<InteractiveEQCurve>(graph->bands, faces, true, true, [] {});
            graph->widget->resize(1200, 600);
            graph->widget->show();
            graph->image = QImage(1200 * ratio, 600 * ratio, QImage::Format_ARGB32_Premultiplied);
            graph->image.setDevicePixelRatio(ratio);
            graph->image.fill(Qt::black);
            graph->name = std::to_string(count) + "bands@" + std::to_string(ratio) + "x";
            graphs.push_back(std::move(graph));
        }
    }
    rig.executor.runPending();

    std::vector<FirstFrame> firstFrames;
    for (const char* which : {"first ", "second "}) {
        for (auto& g : graphs) {
            const double cpuStart = bench::threadCpuNanos();
            const auto start = std::chrono::steady_clock::now();
            g->widget->render(&g->image);
            firstFrames.push_back({which + g->name,
                                   std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count(),
                                   bench::threadCpuNanos() - cpuStart});
        }
    }

    // A graph on screen while another bus changes: nothing it draws changed, so it must not repaint.
    for (const bool overlay : {false, true}) {
        const std::string name = std::string("BM_Idle_16bands_") + (overlay ? "overlay" : "plain");
        benchmark::RegisterBenchmark(name.c_str(), [&state, &rig, &graphs, bus, overlay](benchmark::State& s) {
            // Only this graph is on screen.
            for (auto& g : graphs) g->widget->hide();
            Bands bands;
            bands.list = bench::editableBandsOf(16);
            InteractiveEQCurve graph(bands, InteractiveEQCurve::Faces{state.status(), state.buses(), state.meters()},
                                     overlay, true, [] {});
            graph.resize(1200, 600);
            graph.show();
            rig.executor.runPending();
            QApplication::processEvents();
            PaintCounter counter;
            graph.findChild<QWidget*>(QStringLiteral("topLayer"))->installEventFilter(&counter);
            OutputBusConfig other("Other", "sim:1");
            int step = 0;
            for (auto _ : s) {
                other.name = "Other " + std::to_string(++step % 2);
                TestWrite::set(state.buses().outputBusConfigs, {bus, other});
                rig.executor.runPending();
                QApplication::processEvents();
            }
            TestWrite::set(state.buses().outputBusConfigs, {bus});
            rig.executor.runPending();
            s.counters["top_repaints"] = counter.paints;
            for (auto& g : graphs) g->widget->show();
        })->Unit(benchmark::kMicrosecond);
    }

    for (auto& g : graphs) {
        Graph* graph = g.get();
        const std::string steady = "BM_Steady_" + graph->name;
        benchmark::RegisterBenchmark(steady.c_str(), [graph, steady](benchmark::State& s) {
            bench::paintFrames(s, steady, *graph->widget, graph->image);
        })->Unit(benchmark::kMicrosecond);
        budgets.push_back({steady, "EQ graph frame, " + graph->name + ", bands unchanged", bench::kMeterHz});

        const std::string resize = "BM_Resize_" + graph->name;
        benchmark::RegisterBenchmark(resize.c_str(), [graph, resize](benchmark::State& s) {
            int step = 0;
            bench::timeFrames(s, resize, [&] {
                graph->widget->resize(1200 - (++step % 2), 600);
                graph->widget->render(&graph->image);
                benchmark::DoNotOptimize(graph->image.constBits());
            });
            graph->widget->resize(1200, 600);
        })->Unit(benchmark::kMicrosecond);
        budgets.push_back({resize, "EQ graph frame while resized, " + graph->name, bench::kDragHz});
        const std::string top = "BM_Top_" + graph->name;
        benchmark::RegisterBenchmark(top.c_str(), [graph, top](benchmark::State& s) {
            bench::paintFrames(s, top, *graph->widget->findChild<QWidget*>(QStringLiteral("topLayer")), graph->image);
        })->Unit(benchmark::kMicrosecond);
        const std::string spectrum = "BM_Spectrum_" + graph->name;
        benchmark::RegisterBenchmark(spectrum.c_str(), [graph, spectrum](benchmark::State& s) {
            bench::paintFrames(s, spectrum, *graph->widget->findChild<QWidget*>(QStringLiteral("spectrum")), graph->image);
        })->Unit(benchmark::kMicrosecond);
        const std::string drag = "BM_Drag_" + graph->name;
        benchmark::RegisterBenchmark(drag.c_str(), [graph, drag, &state](benchmark::State& s) {
            const EQBand& first = graph->bands.list[graph->bands.list.size() / 2].band;
            const PointF c = eqeditor::handleCentre(first.frequency, first.gain, 1200, 600);
            const QPointF start(c.x, c.y);
            int step = 0;
            int busWrites = 0;
            Connection counting = state.buses().outputBusConfigs.changed.connect([&](const auto&...) { ++busWrites; });
            button(*graph->widget, QEvent::MouseButtonPress, start);
            bench::timeFrames(s, drag, [&] {
                ++step;
                move(*graph->widget, start + QPointF(12.0 + (step % 200), (step % 2) ? 1.0 : 0.0), Qt::LeftButton);
                graph->widget->render(&graph->image);
                benchmark::DoNotOptimize(graph->image.constBits());
            });
            button(*graph->widget, QEvent::MouseButtonRelease, start);
            counting.disconnect();
            s.counters["bus_writes"] = busWrites;
        })->Unit(benchmark::kMicrosecond);
        budgets.push_back({drag, "EQ graph move-to-repaint, " + graph->name, bench::kDragHz});
    }

    for (const bool render : {false, true}) {
        const std::string name = std::string(render ? "BM_PageDragRender" : "BM_PageDrag") + "_16bands@1x";
        benchmark::RegisterBenchmark(name.c_str(), [&state, &rig, &graphs, bus, name, render](benchmark::State& s) {
            for (auto& g : graphs) g->widget->hide();
            OutputBusConfig edited = bus;
            edited.userBands = PEQBandText(bench::bandsOf(16));
            TestWrite::set(state.buses().outputBusConfigs, {edited});
            QWidget window;
            auto* page = new ParametricEQView({state.status(), state.buses(), state.meters(),
                                               *state.environment().executor, *state.environment().settings,
                                               *state.environment().presets});
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(page);
            window.resize(1280, 900);
            window.show();
            rig.executor.runPending();
            QApplication::processEvents();
            QImage image(1280, 900, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            InteractiveEQCurve& graph = *page->findChild<InteractiveEQCurve*>(QStringLiteral("eqGraph"));
            const auto& bands = page->editor().bands();
            const EQBand& middle = bands[bands.size() / 2].band;
            const PointF c = eqeditor::handleCentre(middle.frequency, middle.gain, graph.width(), graph.height());
            const QPointF start(c.x, c.y);
            int step = 0;
            int busWrites = 0;
            Connection counting = state.buses().outputBusConfigs.changed.connect([&](const auto&...) { ++busWrites; });
            button(graph, QEvent::MouseButtonPress, start);
            bench::timeFrames(s, name, [&] {
                ++step;
                move(graph, start + QPointF(12.0 + (step % 200), (step % 2) ? 1.0 : 0.0), Qt::LeftButton);
                rig.executor.runPending();
                if (render) {
                    window.render(&image);
                    benchmark::DoNotOptimize(image.constBits());
                } else {
                    QApplication::processEvents();
                }
            });
            button(graph, QEvent::MouseButtonRelease, start);
            counting.disconnect();
            s.counters["bus_writes"] = busWrites;
            window.hide();
            TestWrite::set(state.buses().outputBusConfigs, {bus});
            rig.executor.runPending();
            for (auto& g : graphs) g->widget->show();
        })->Unit(benchmark::kMicrosecond);
        budgets.push_back({name, render ? "EQ page rendered whole under a graph drag, 16 bands"
                                        : "EQ page move-to-repaint under a graph drag, 16 bands",
                           bench::kDragHz});
    }

    benchmark::Initialize(&argc, argv);
    GraphBudgetReporter reporter(budgets, firstFrames);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
