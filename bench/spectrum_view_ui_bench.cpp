// Paint cost of the bar spectrum with 64 bands at the tray panel's size and at a large size,
// per frame against the frame period of the spectrum's 15 Hz refresh.
#include <cmath>
#include <vector>

#include "PaintBench.hpp"
#include "Views/TrayPanel/SpectrumView.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace {

// Fixed levels between -20 and -70 dB, inside the views' -80 to 0 range: band 0 is at -20, band 4
// near -69.8. Bar heights vary, yet every run paints the same picture.
std::vector<float> bands() {
    std::vector<float> out;
    for (int i = 0; i < 64; ++i) out.push_back(static_cast<float>(-20.0 - 50.0 * std::abs(std::sin(i * 0.37))));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace veltro;
    // Has to come before the QApplication, which loads its platform plugin on construction.
    veltro::bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    QApplication::setPalette(ViewTheme::palette(Appearance::Dark));

    SpectrumView small(bands(), -80.0f, 0.0f, PlanColor::named(ColorRole::Green), 0.35);
    small.resize(340, 40);
    // Created after the resize so that the image takes the widget's final size.
    QImage smallImage(small.size(), QImage::Format_ARGB32_Premultiplied);
    SpectrumView large(bands(), -80.0f, 0.0f, PlanColor::named(ColorRole::Green), 0.35);
    large.resize(1000, 300);
    QImage largeImage(large.size(), QImage::Format_ARGB32_Premultiplied);

    // The lambda holds references to the view and image, which must outlive the run; both are
    // locals of main, and the benchmarks run before it returns.
    benchmark::RegisterBenchmark("BM_Spectrum340x40", [&](benchmark::State& s) {
        veltro::bench::paintFrames(s, "BM_Spectrum340x40", small, smallImage);
    });
    benchmark::RegisterBenchmark("BM_Spectrum1000x300", [&](benchmark::State& s) {
        veltro::bench::paintFrames(s, "BM_Spectrum1000x300", large, largeImage);
    });

    benchmark::Initialize(&argc, argv);
    veltro::bench::FrameBudgetReporter reporter(
        {{"BM_Spectrum340x40", "spectrum paint, 64 bars, 340 x 40", veltro::bench::kSpectrumHz},
         {"BM_Spectrum1000x300", "spectrum paint, 64 bars, 1000 x 300", veltro::bench::kSpectrumHz}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
