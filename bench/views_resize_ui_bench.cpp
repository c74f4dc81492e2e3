// Frame cost of the detail views while their window is resized: each frame resizes the view to the
// next of 60 sizes between 600 x 300 and 1400 x 700 (there and back, so every step changes the
// size) and renders it with its children into an image at device pixel ratio 1 and 2, as a window
// being resized repaints each new size once. Views: the interactive EQ graph with 16 and 64 bands, a
// crossover on the selected bus and the spectrum overlay; the room-response chart with 8 positions,
// average and corrected preview of a 5 s sweep (524,289 bins), smooth and noisy (+-10 dB per bin,
// the worst case for the curves). Each view walks the sizes five times over (590 frames), so that
// its 99th percentile is not merely its slowest frame. The closing table holds each view's median
// and 99th-percentile frame, wall and CPU time of the painting thread, against one 60 Hz frame
// (16.7 ms).
#include <QApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/ControllerReadModel.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/Meters.hpp"
#include "EQBenchBands.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "PaintBench.hpp"
#include "RoomBenchResponses.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "ViewControllerBench.hpp"
#include "Views/EQEditor/InteractiveEQCurve.hpp"
#include "Views/RoomWizard/ResponseChart.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace {

using namespace veltro;

constexpr double kResizeFrameMs = 1000.0 / 60.0;
constexpr int kSteps = 60;
// Whole walks there and back that each view is timed over.
constexpr int kWalks = 5;

// The sizes a resize walks through, from 600 x 300 to 1400 x 700 and back.
std::vector<QSize> resizeSteps() {
    std::vector<QSize> out;
    for (int i = 0; i < kSteps; ++i) {
        const double t = static_cast<double>(i) / (kSteps - 1);
        const int w = static_cast<int>(std::lround(600.0 + 800.0 * t));
        out.emplace_back(w, w / 2);
    }
    for (int i = kSteps - 2; i > 0; --i) out.push_back(out[static_cast<std::size_t>(i)]);
    return out;
}

struct ResizeBands final : InteractiveEQCurve::BandAccess {
    std::vector<EQBandUI> list;
    const std::vector<EQBandUI>& bands() const override { return list; }
    void setFrequencyAndGain(const Uuid&, float, float) override {}
    void setQ(const Uuid&, float) override {}
};

struct ChartSession {
    SimulatedAudioHardware hardware;
    SimulatedAudioInput input{hardware};
    std::shared_ptr<MeasurementSession> session = MeasurementSession::make(input);

    ChartSession(ManualExecutor& executor, float noise) : hardware(executor) {
        std::vector<MeasurementPosition> positions;
        for (int i = 0; i < 8; ++i) {
            const ImpulseResponse impulse(Uuid::random(), "Seat", 48000.0, {1.0f}, std::chrono::system_clock::now());
            positions.push_back(MeasurementPosition(
                Uuid::random(), "Seat " + std::to_string(i + 1), impulse, {},
                bench::roomResponse(static_cast<float>(i) - 3.5f, noise, static_cast<unsigned>(i + 1)),
                std::chrono::system_clock::now()));
        }
        session->positions().setAlways(std::move(positions));
        session->averagedSmoothedResponse().set(bench::roomResponse(0.0f, noise, 100));
        session->correctedResponse().set(bench::roomResponse(-1.0f, noise * 0.25f, 101));
        std::vector<CorrectionBand> bands;
        for (int i = 0; i < 8; ++i)
            bands.emplace_back(40.0f * std::pow(2.0f, static_cast<float>(i)), 4.0f, -2.0f - static_cast<float>(i));
        session->correctionPEQBands().set(bands);
        session->correctionType().set(CorrectionType::peq);
    }
};

// One view resized step by step at one device pixel ratio.
struct Resized {
    std::string name;
    QWidget* widget = nullptr;
    int ratio = 1;
};

void resizeFrames(benchmark::State& state, const Resized& view) {
    const std::vector<QSize> steps = resizeSteps();
    QImage image(1400 * view.ratio, 700 * view.ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(view.ratio);
    image.fill(Qt::black);
    std::size_t step = 0;
    bench::timeFrames(state, view.name, [&] {
        view.widget->resize(steps[step++ % steps.size()]);
        view.widget->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    });
}

double nthPercentile(std::vector<double> times, int percent) {
    if (times.empty()) return 0.0;
    std::sort(times.begin(), times.end());
    return times[times.size() * static_cast<std::size_t>(percent) / 100];
}

class ResizeReporter final : public bench::FrameBudgetReporter {
public:
    explicit ResizeReporter(std::vector<bench::PaintBudget> paints)
        : FrameBudgetReporter(paints), paints_(std::move(paints)) {}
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
    }

private:
    std::vector<bench::PaintBudget> paints_;
};

}  // namespace

int main(int argc, char** argv) {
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
        bandLists.back()->list = bench::bandsOf(count);
        const InteractiveEQCurve::Faces faces{state.status(), state.buses(), state.meters(), state.readModel()};
        widgets.push_back(std::make_unique<InteractiveEQCurve>(*bandLists.back(), faces, true, true, [] {}));
        for (const int ratio : {1, 2})
            views.push_back({"EQGraph_" + std::to_string(count) + "bands@" + std::to_string(ratio) + "x",
                             widgets.back().get(), ratio});
    }
    std::vector<std::unique_ptr<ChartSession>> sessions;
    for (const bool noisy : {false, true}) {
        sessions.push_back(std::make_unique<ChartSession>(rig.executor, noisy ? 10.0f : 0.0f));
        widgets.push_back(std::make_unique<ResponseChartView>(*sessions.back()->session));
        for (const int ratio : {1, 2})
            views.push_back({std::string("ResponseChart_") + (noisy ? "noisy" : "smooth") + "@" + std::to_string(ratio) +
                                 "x",
                             widgets.back().get(), ratio});
    }
    for (auto& w : widgets) {
        w->resize(1000, 500);
        w->show();
    }
    rig.executor.runPending();

    std::vector<bench::PaintBudget> budgets;
    for (const auto& view : views) {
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

    benchmark::Initialize(&argc, argv);
    ResizeReporter reporter(budgets);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
