// Paint cost of one console tick on a mixer page with 8 buses: nine vertical 18 × 150 meters (the
// strips and the master) and nine horizontal 120 × 28 meters (the bridge), drawn while processing
// runs, per tick against the frame period of the meters' 30 Hz refresh.
#include <vector>

#include "Controller/Core/ControllerStatus.hpp"
#include "PaintBench.hpp"
#include "ViewControllerBench.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Views/Widgets/LiveViews/ConsoleLiveViews.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "support/TestWrite.hpp"

namespace {

using namespace veltro;

constexpr int kBuses = 8;

// The page's meters at fixed places: the strips' column of vertical meters, the bridge's rows.
class MeterPage final : public QWidget {
public:
    MeterPage(DspAppState& state, const std::vector<Uuid>& buses) {
        resize(9 * 24, 150 + 9 * 32);
        for (int i = 0; i <= kBuses; ++i) {
            const std::optional<Uuid> bus = i < kBuses ? std::optional(buses[static_cast<std::size_t>(i)]) : std::nullopt;
            auto* upright = new ConsoleMeterView({state.status(), state.buses(), state.meters()}, bus, false, this);
            upright->setGeometry(i * 24, 0, 18, 150);
            auto* lying = new ConsoleMeterView({state.status(), state.buses(), state.meters()}, bus, true, this);
            lying->setGeometry(0, 150 + i * 32, 120, 28);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    veltro::bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    QApplication::setPalette(ViewTheme::palette(Appearance::Dark));

    bench::ViewControllerRig rig;
    DspAppState& state = rig.state;
    VirtualClock& clock = rig.clock;

    // Levels in every colour band, the loudest clipping.
    std::vector<Uuid> buses;
    for (int i = 0; i < kBuses; ++i) {
        buses.push_back(Uuid::random());
        const float level = 0.05f + 0.95f * static_cast<float>(i) / (kBuses - 1);
        DspAppStateTestAccess::meters(state).peakLevels[buses.back()] = {level, level * 0.8f};
        DspAppStateTestAccess::meters(state).renderingBuses.insert(buses.back());
    }
    TestWrite::set(state.status().isProcessing, true);

    MeterPage page(state, buses);
    QImage image(page.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);

    benchmark::RegisterBenchmark("BM_MeterPageTick", [&](benchmark::State& s) {
        bench::timeFrames(s, "BM_MeterPageTick", [&] {
            clock.advance(std::chrono::nanoseconds(33'333'333));
            page.render(&image);
            benchmark::DoNotOptimize(image.constBits());
        });
    })->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    bench::FrameBudgetReporter reporter({{"BM_MeterPageTick", "18 meters of a mixer page, one tick", bench::kMeterHz}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
