// Paint cost of the console's drawn spectrum at 800 × 400: the master and 8 buses (9 series of 64
// bands) with their dashed peak holds over the grid, smooth and in third octaves. Each frame's time is
// recorded, so the report gives the median and the 99th percentile against the 66.7 ms redraw period
// of the spectra (15 Hz).
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Processing/Meters.hpp"
#include "PaintBench.hpp"
#include "ViewControllerBench.hpp"
#include "Audio/Meters/SpectrumAnalyzer.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Views/Widgets/LiveViews/ConsoleLiveViews.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "support/TestWrite.hpp"

namespace {

using namespace veltro;

constexpr int kBuses = 8;

// A level per band that moves with the series, and its held peak 6 dB above.
std::vector<double> levels(int series, double offsetDb) {
    std::vector<double> out;
    for (int i = 0; i < 64; ++i)
        out.push_back(offsetDb - 12.0 - 3.0 * series - 30.0 * std::abs(std::sin(0.11 * i + 0.7 * series)));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    veltro::bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    QApplication::setPalette(ViewTheme::palette(Appearance::Dark));

    bench::ViewControllerRig rig;
    DspAppState& state = rig.state;

    std::vector<OutputBusConfig> buses;
    const auto dB = [](const std::vector<double>& v) { return std::vector<float>(v.begin(), v.end()); };
    SpectrumReadings spectrum{.ts = 1.0, .master = dB(levels(0, 0.0)), .buses = {}, .peakHold = {{"master", levels(0, 6.0)}}};
    for (int i = 0; i < kBuses; ++i) {
        buses.emplace_back("Bus " + std::to_string(i + 1), "sim:" + std::to_string(i));
        spectrum.buses.emplace_back(buses.back().id.text(), dB(levels(i + 1, 0.0)));
        spectrum.peakHold[buses.back().id.text()] = levels(i + 1, 6.0);
    }
    TestWrite::set(state.buses().outputBusConfigs, buses);
    DspAppStateTestAccess::meters(state).consoleSpectrum = std::move(spectrum);

    ConsoleSpectrumView smooth(state.meters(), state.status(), state.buses());
    smooth.resize(800, 400);
    ConsoleSpectrumView octave(state.meters(), state.status(), state.buses());
    octave.setOctave(true);
    octave.resize(800, 400);
    QImage image(smooth.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);

    benchmark::RegisterBenchmark("BM_Spectrum800x400", [&](benchmark::State& s) {
        bench::paintFrames(s, "BM_Spectrum800x400", smooth, image);
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_SpectrumThirdOctave800x400", [&](benchmark::State& s) {
        bench::paintFrames(s, "BM_SpectrumThirdOctave800x400", octave, image);
    })->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    bench::FrameBudgetReporter reporter(
        {{"BM_Spectrum800x400", "console spectrum paint, 9 series, 800 x 400", bench::kSpectrumHz},
         {"BM_SpectrumThirdOctave800x400", "console spectrum paint, third octaves, 800 x 400", bench::kSpectrumHz}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
