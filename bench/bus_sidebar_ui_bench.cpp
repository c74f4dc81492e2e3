// Cost of one bus-list change in a sidebar of 16 buses: the sidebar refreshing its rows in place (as
// every fader step of any bus makes it do) against building the whole sidebar anew, in the same run.
// The machine's load average is printed beside the figures: the ratio is what to compare.
#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "PaintBench.hpp"
#include "ViewControllerBench.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Views/Widgets/LiveViews/BusSidebar.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "support/TestWrite.hpp"

namespace {

using namespace veltro;

constexpr int kBuses = 16;

// Buses with every kind of badge among them.
std::vector<OutputBusConfig> sixteenBuses() {
    std::vector<OutputBusConfig> buses;
    for (int i = 0; i < kBuses; ++i) {
        OutputBusConfig bus("Bus " + std::to_string(i + 1), "sink.bench." + std::to_string(i));
        bus.deviceID = static_cast<std::uint32_t>(i + 1);
        if (i % 2 == 0) bus.crossover = CrossoverConfig{CrossoverConfig::FilterType::highPass, 80.0f + static_cast<float>(i), 4};
        if (i % 3 == 0) bus.userBands = PEQBandText(R"([{"type":"peaking","freq":1000,"q":1,"gain":-3}])");
        if (i % 4 == 0) bus.delayMs = 1.5 * i;
        bus.polarityInverted = i % 5 == 0;
        bus.isMuted = i % 6 == 0;
        buses.push_back(std::move(bus));
    }
    return buses;
}

class SidebarReporter : public bench::TimesReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        double load[3] = {0.0, 0.0, 0.0};
        const int got = getloadavg(load, 3);
        const double refresh = times_["BM_InPlaceRefresh"], rebuild = times_["BM_BuildAnew"];
        std::printf("\n%d buses, one bus-list change: in-place refresh %.1f us, building anew %.1f us, ratio %.3f",
                    kBuses, refresh / 1e3, rebuild / 1e3, ratio(refresh, rebuild));
        if (got == 3)
            std::printf("   (load average %.2f %.2f %.2f)\n", load[0], load[1], load[2]);
        else
            std::printf("   (load average unavailable)\n");
    }
};

// The offscreen platform warns about every window shown; nothing else is dropped.
void quietOffscreenWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QStringLiteral("propagateSizeHints"))) return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

int main(int argc, char** argv) {
    veltro::bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    qInstallMessageHandler(quietOffscreenWarnings);
    QApplication::setPalette(ViewTheme::palette(Appearance::Dark));

    bench::ViewControllerRig rig;
    DspAppState& state = rig.state;
    ManualExecutor& executor = rig.executor;
    TestWrite::set(state.buses().outputBusConfigs, sixteenBuses());
    const Uuid fadedBus = state.buses().outputBusConfigs.get()[kBuses / 2].id;

    std::optional<Uuid> selected = fadedBus;
    const BusSelectionBinding selection{[&] { return selected; }, [&](std::optional<Uuid> id) { selected = id; }};

    BusSidebar sidebar({state.status(), state.buses(), state.meters()}, selection);
    sidebar.resize(240, 900);
    sidebar.show();
    QCoreApplication::sendPostedEvents();
    executor.runPending();

    // A fader step: the bus list is written, the sidebar's watch refreshes on the next turn and the
    // layout settles.
    benchmark::RegisterBenchmark("BM_InPlaceRefresh", [&](benchmark::State& s) {
        float db = -10.0f;
        for (auto _ : s) {
            db = db < -20.0f ? -10.0f : db - 0.5f;
            state.buses().updateBusVolume(fadedBus, db);
            executor.runPending();
            QCoreApplication::sendPostedEvents();
        }
    })->Unit(benchmark::kMicrosecond);
    // The same change handled by building a new sidebar of the same size and dropping the old one.
    benchmark::RegisterBenchmark("BM_BuildAnew", [&](benchmark::State& s) {
        for (auto _ : s) {
            auto fresh =
                std::make_unique<BusSidebar>(LiveMeterSources{state.status(), state.buses(), state.meters()}, selection);
            fresh->resize(240, 900);
            fresh->show();
            QCoreApplication::sendPostedEvents();
            fresh.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    })->Unit(benchmark::kMicrosecond);

    return bench::runBenchmarks<SidebarReporter>(argc, argv);
}
