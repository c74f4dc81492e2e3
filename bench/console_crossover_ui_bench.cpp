// Paint cost of the Crossover page at 1280 × 900 with 8 buses, each with a crossover: a full paint
// with the kept response lines (as any repaint of the page), and a paint after the console's sample
// rate changed, which computes and strokes every line again; the plot alone and its grid alone. Each
// frame's time is recorded, so the report gives the median and the 99th percentile against the
// 30 Hz redraw period (a knob drag repaints only the knob: the lines change when the drag ends).
#include <string>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Processing/Meters.hpp"
#include "PaintBench.hpp"
#include "ViewControllerBench.hpp"
#include "Views/MixerPages/Crossover/ConsoleCrossover.hpp"
#include "Views/MixerPages/Common/ConsoleResponse.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "support/TestWrite.hpp"

int main(int argc, char** argv) {
    using namespace veltro;
    veltro::bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    QApplication::setPalette(ViewTheme::palette(Appearance::Dark));

    bench::ViewControllerRig rig;
    std::vector<OutputBusConfig> buses;
    for (int i = 0; i < 8; ++i) {
        buses.emplace_back("Bus " + std::to_string(i + 1), "sim:" + std::to_string(i));
        buses.back().crossover = CrossoverConfig{i % 2 == 0 ? CrossoverConfig::FilterType::highPass
                                                            : CrossoverConfig::FilterType::lowPass,
                                                 60.0f + 40.0f * static_cast<float>(i), i % 3 == 0 ? 8 : 4};
    }
    TestWrite::set(rig.state.buses().outputBusConfigs, buses);

    ConsoleCrossover page(rig.state.buses(), rig.state.meters());
    page.resize(1280, 900);
    page.show();
    QImage image(page.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    page.render(&image);
    auto* plot = page.findChild<ConsoleResponse*>(QStringLiteral("response"));

    benchmark::RegisterBenchmark("BM_CrossoverPage", [&](benchmark::State& s) {
        bench::paintFrames(s, "BM_CrossoverPage", page, image);
    })->Unit(benchmark::kMicrosecond);
    QImage plotImage(plot->size(), QImage::Format_ARGB32_Premultiplied);
    benchmark::RegisterBenchmark("BM_CrossoverPlot", [&](benchmark::State& s) {
        bench::paintFrames(s, "BM_CrossoverPlot", *plot, plotImage);
    })->Unit(benchmark::kMicrosecond);
    ConsoleResponse gridOnly({}, ConsoleResponse::Options{true, true, 48000.0, {}});
    gridOnly.resize(plot->size());
    benchmark::RegisterBenchmark("BM_CrossoverGrid", [&](benchmark::State& s) {
        bench::paintFrames(s, "BM_CrossoverGrid", gridOnly, plotImage);
    })->Unit(benchmark::kMicrosecond);
    bool high = false;
    benchmark::RegisterBenchmark("BM_CrossoverPageNewRate", [&](benchmark::State& s) {
        bench::timeFrames(s, "BM_CrossoverPageNewRate", [&] {
            high = !high;
            plot->setSampleRate(high ? 96000.0 : 48000.0);
            page.render(&image);
            benchmark::DoNotOptimize(image.constBits());
        });
    })->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    bench::FrameBudgetReporter reporter(
        {{"BM_CrossoverPage", "crossover page paint, 8 buses, 1280 x 900", bench::kMeterHz},
         {"BM_CrossoverPlot", "crossover page's plot alone, 8 buses", bench::kMeterHz},
         {"BM_CrossoverGrid", "crossover page's grid alone", bench::kMeterHz},
         {"BM_CrossoverPageNewRate", "crossover page paint after a rate change, 8 buses", bench::kMeterHz}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
