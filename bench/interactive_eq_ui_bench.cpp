// Frame cost of the interactive EQ graph at 1200 × 600 (device pixel ratio 1 and 2) with 16 and 64
// bands, a crossover on the selected bus and the spectrum overlay fed a preset spectrum: the whole
// widget with its children rendered into an image. "Steady" frames repaint with the bands unchanged
// (the spectrum animating beneath); "drag" frames move a handle by one pixel first, so every frame
// evaluates the n + 2 responses again, as a drag does. The drag reports how many band writes reached
// the controller (none are expected: the graph only writes the page's list). "Top" and "Spectrum"
// time the layer over the spectrum and the spectrum overlay on their own.
#include <QMouseEvent>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/Meters/SpectrumAnalyzer.hpp"
#include "PaintBench.hpp"
#include "ViewControllerBench.hpp"
#include "Views/Console/ConsoleSpectrum.hpp"
#include "Views/DetailWindow/InteractiveEQCurve.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace {

using namespace veltro;

struct Bands final : InteractiveEQCurve::BandAccess {
    std::vector<EQBandUI> list;
    const std::vector<EQBandUI>& bands() const override { return list; }
    void setFrequencyAndGain(const Uuid& band, float frequency, float gainDb) override {
        for (auto& b : list) {
            if (b.id == band) {
                b.frequency = frequency;
                b.gainDb = gainDb;
            }
        }
    }
    void setQ(const Uuid& band, float q) override {
        for (auto& b : list) {
            if (b.id == band) b.q = q;
        }
    }
};

std::vector<EQBandUI> bandsOf(int count) {
    const char* types[] = {"peaking", "low_shelf", "high_shelf", "peaking", "notch", "band_pass", "peaking", "all_pass"};
    std::vector<EQBandUI> out;
    for (int i = 0; i < count; ++i) {
        const double f = 30.0 * std::pow(600.0, (i + 0.5) / count);
        out.emplace_back(types[i % 8], static_cast<float>(f), 1.0f + 0.1f * static_cast<float>(i % 5),
                         static_cast<float>(6.0 * std::sin(i * 0.9)));
    }
    return out;
}

std::vector<double> levels(double offsetDb) {
    std::vector<double> out;
    for (int i = 0; i < 64; ++i) out.push_back(offsetDb - 20.0 - 25.0 * std::abs(std::sin(0.09 * i)));
    return out;
}

void move(QWidget& widget, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(QEvent::MouseMove, at, widget.mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

void button(QWidget& widget, QEvent::Type type, QPointF at) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

}  // namespace

int main(int argc, char** argv) {
    veltro::bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    QApplication::setPalette(ViewTheme::palette(Appearance::Dark));

    bench::ViewControllerRig rig;
    DspAppState& state = rig.state;
    OutputBusConfig bus("Sub", "sim:0");
    bus.crossover = CrossoverConfig{CrossoverConfig::FilterType::highPass, 80.0f, 4};
    state.outputBusConfigs().set({bus});
    state.selectedBusId().set(bus.id);
    const auto& centres = SpectrumAnalyzer::defaultBandCenters();
    DspAppStateTestAccess::meters(state).consoleSpectrum = {
        {"ts", 1.0},
        {"bandsHz", std::vector<double>(centres.begin(), centres.end())},
        {"master", levels(0.0)},
        {"buses", {{bus.id.text(), levels(-3.0)}}},
        {"peakHold", {{"master", levels(6.0)}, {bus.id.text(), levels(3.0)}}}};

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
            graph->bands.list = bandsOf(count);
            graph->widget = std::make_unique<InteractiveEQCurve>(graph->bands, &state, true, true, [] {});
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

    for (auto& g : graphs) {
        Graph* graph = g.get();
        const std::string steady = "BM_Steady_" + graph->name;
        benchmark::RegisterBenchmark(steady.c_str(), [graph, steady](benchmark::State& s) {
            bench::paintFrames(s, steady, *graph->widget, graph->image);
        })->Unit(benchmark::kMicrosecond);
        budgets.push_back({steady, "EQ graph frame, " + graph->name + ", bands unchanged", bench::kMeterHz});

        const std::string top = "BM_Top_" + graph->name;
        benchmark::RegisterBenchmark(top.c_str(), [graph, top](benchmark::State& s) {
            bench::paintFrames(s, top, *graph->widget->topLayer(), graph->image);
        })->Unit(benchmark::kMicrosecond);
        const std::string spectrum = "BM_Spectrum_" + graph->name;
        benchmark::RegisterBenchmark(spectrum.c_str(), [graph, spectrum](benchmark::State& s) {
            bench::paintFrames(s, spectrum, *graph->widget->spectrum(), graph->image);
        })->Unit(benchmark::kMicrosecond);
        const std::string drag = "BM_Drag_" + graph->name;
        benchmark::RegisterBenchmark(drag.c_str(), [graph, drag, &state](benchmark::State& s) {
            const EQBandUI& first = graph->bands.list[graph->bands.list.size() / 2];
            const PointF c = eqgraph::handleCentre(first.frequency, first.gainDb, 1200, 600);
            const QPointF start(c.x, c.y);
            int step = 0;
            int busWrites = 0;
            const auto id = state.outputBusConfigs().changed.connect([&](const auto&...) { ++busWrites; });
            button(*graph->widget, QEvent::MouseButtonPress, start);
            bench::timeFrames(s, drag, [&] {
                ++step;
                move(*graph->widget, start + QPointF(12.0 + (step % 200), (step % 2) ? 1.0 : 0.0), Qt::LeftButton);
                graph->widget->render(&graph->image);
                benchmark::DoNotOptimize(graph->image.constBits());
            });
            button(*graph->widget, QEvent::MouseButtonRelease, start);
            state.outputBusConfigs().changed.disconnect(id);
            s.counters["bus_writes"] = busWrites;
        })->Unit(benchmark::kMicrosecond);
        budgets.push_back({drag, "EQ graph move-to-repaint, " + graph->name, bench::kDragHz});
    }

    benchmark::Initialize(&argc, argv);
    bench::FrameBudgetReporter reporter(budgets);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
