// Paint cost of the bar spectrum with 64 bands at the menu-bar panel's size and at a large size,
// each against a plain fill of the same image.
#include <cmath>
#include <vector>

#include "PaintBench.hpp"
#include "Views/Components/SpectrumView.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace {

std::vector<float> bands() {
    std::vector<float> out;
    for (int i = 0; i < 64; ++i) out.push_back(static_cast<float>(-20.0 - 50.0 * std::abs(std::sin(i * 0.37))));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace veltro;
    veltro::bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    QApplication::setPalette(ViewTheme::palette(Appearance::Dark));

    SpectrumView small(bands(), -80.0f, 0.0f, PlanColor::named(ColorRole::Green), 0.35);
    small.resize(340, 40);
    QImage smallImage(small.size(), QImage::Format_ARGB32_Premultiplied);
    SpectrumView large(bands(), -80.0f, 0.0f, PlanColor::named(ColorRole::Green), 0.35);
    large.resize(1000, 300);
    QImage largeImage(large.size(), QImage::Format_ARGB32_Premultiplied);

    benchmark::RegisterBenchmark("BM_Spectrum340x40", [&](benchmark::State& s) { veltro::bench::paintFrames(s, small, smallImage); });
    benchmark::RegisterBenchmark("BM_Fill340x40", [&](benchmark::State& s) { veltro::bench::fillFrames(s, smallImage); });
    benchmark::RegisterBenchmark("BM_Spectrum1000x300", [&](benchmark::State& s) { veltro::bench::paintFrames(s, large, largeImage); });
    benchmark::RegisterBenchmark("BM_Fill1000x300", [&](benchmark::State& s) { veltro::bench::fillFrames(s, largeImage); });

    benchmark::Initialize(&argc, argv);
    veltro::bench::PaintRatioReporter reporter({{"BM_Spectrum340x40", "BM_Fill340x40"}, {"BM_Spectrum1000x300", "BM_Fill1000x300"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
