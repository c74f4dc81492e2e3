// Cost of the tray panel's two frequent updates against a 16 ms frame: one refresh after a bus-list
// change with 8 buses (a fader step in the mixer, or a bus row's own slider), and one master-slider
// step: the slider's change, the controller storing and saving the level in a settings file that
// coalesces its writes on the main executor, and the panel's refresh. The machine's load average is
// printed beside the figures.
#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "ControllerBench.hpp"
#include "PaintBench.hpp"
#include "Controller/DspAppState.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Platform/Files/Settings.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "App/TrayPanelFaces.hpp"
#include "Views/TrayPanel/TrayPanelView.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "support/TestWrite.hpp"

namespace {

using namespace veltro;

constexpr int kBuses = 8;
constexpr double kFrameNs = 16e6;

// The controller with the program's own settings store: a JSON file written 250 ms after a change.
struct FileSettingsRig {
    VirtualClock clock;
    ManualExecutor executor{clock};
    SimulatedAudioHardware hardware{executor};
    bench::ControllerSurroundings around;
    JsonFileSettings settings{around.folder.path() / "settings.json", &executor};
    DspAppState state{environment()};
    ScopedViewServices services{ViewServices{&executor, &settings}};

    ControllerEnvironment environment() {
        ControllerEnvironment env = around.environment(executor, clock, hardware);
        env.settings = &settings;
        env.profileSettings = &settings;
        return env;
    }
};

std::vector<OutputBusConfig> eightBuses() {
    std::vector<OutputBusConfig> buses;
    for (int i = 0; i < kBuses; ++i) {
        OutputBusConfig bus("Bus " + std::to_string(i + 1), "sink.bench." + std::to_string(i));
        bus.volumeDb = -3.0f * static_cast<float>(i);
        bus.isMuted = i % 3 == 0;
        buses.push_back(std::move(bus));
    }
    return buses;
}

class PanelReporter : public bench::TimesReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        double load[3] = {0.0, 0.0, 0.0};
        const int got = getloadavg(load, 3);
        const double refresh = times_["BM_RefreshAfterBusChange"], step = times_["BM_MasterSliderStep"];
        std::printf("\nrefresh after a bus-list change (%d buses) %.1f us = %.2f %% of a 16 ms frame; "
                    "master-slider step with its save %.1f us = %.2f %%",
                    kBuses, refresh / 1e3, 100.0 * refresh / kFrameNs, step / 1e3, 100.0 * step / kFrameNs);
        if (got == 3)
            std::printf("   (load average %.2f %.2f %.2f)\n", load[0], load[1], load[2]);
        else
            std::printf("   (load average unavailable)\n");
        bench::summaryRow("tray panel refresh after a bus-list change, 8 buses", bench::figure(refresh / 1e3, "us"),
                          "frame of 16 ms", bench::percentText(refresh / kFrameNs) + " of the frame",
                          bench::Aim::atMost(refresh, kFrameNs, "within a frame"));
        bench::summaryRow("tray panel master-slider step, saved through the settings file", bench::figure(step / 1e3, "us"),
                          "frame of 16 ms", bench::percentText(step / kFrameNs) + " of the frame",
                          bench::Aim::atMost(step, kFrameNs, "within a frame"));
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

    FileSettingsRig rig;
    DspAppState& state = rig.state;
    ManualExecutor& executor = rig.executor;
    TestWrite::set(state.buses().outputBusConfigs, eightBuses());
    const Uuid fadedBus = state.buses().outputBusConfigs.get()[kBuses / 2].id;

    TrayPanelView panel(veltro::trayPanelParts(state));
    panel.show();
    QCoreApplication::sendPostedEvents();
    executor.runPending();
    QCoreApplication::sendPostedEvents();

    // A bus-list change: the list is written, the panel's watch refreshes on the next turn and the
    // layout settles.
    benchmark::RegisterBenchmark("BM_RefreshAfterBusChange", [&](benchmark::State& s) {
        float db = -10.0f;
        for (auto _ : s) {
            db = db < -20.0f ? -10.0f : db - 0.5f;
            state.buses().updateBusVolume(fadedBus, db);
            executor.runPending();
            QCoreApplication::sendPostedEvents();
        }
    })->Unit(benchmark::kMicrosecond);
    // One slider position: snapped, stored, saved (a map write; the file is written once, later) and
    // shown by the panel's refresh.
    auto* slider = panel.findChild<SteppedSlider*>(QStringLiteral("masterSlider"));
    benchmark::RegisterBenchmark("BM_MasterSliderStep", [&](benchmark::State& s) {
        const int low = slider->scale().indexOf(-40.0), high = slider->scale().indexOf(-5.0);
        int index = high;
        for (auto _ : s) {
            index = index <= low ? high : index - 37;
            slider->setValue(index);
            executor.runPending();
            QCoreApplication::sendPostedEvents();
        }
    })->Unit(benchmark::kMicrosecond);

    const int result = bench::runBenchmarks<PanelReporter>(argc, argv);
    if (!rig.settings.flush()) std::fprintf(stderr, "the settings file could not be written\n");
    return result;
}
