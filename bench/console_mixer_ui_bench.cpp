// The console mixer page painted offscreen at 1280 × 900 with 4, 8 and 16 buses; for 8 buses one
// 30 Hz tick (the meters, and the spectrum on even frames) against a plain fill of the page; the
// response evaluations over 30 ticks (none expected); and master level writes on the file-backed
// settings. Every figure is printed with the load average at the time.
#include <QApplication>
#include <QPainter>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "PaintBench.hpp"
#include "ViewControllerBench.hpp"
#include "Audio/Meters/SpectrumAnalyzer.hpp"
#include "Models/EQBand.hpp"
#include "Platform/Files/Settings.hpp"
#include "Views/Widgets/LiveViews/ConsoleLiveViews.hpp"
#include "Views/MixerPages/Mixer/ConsoleMixer.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "support/TestWrite.hpp"

namespace {

using namespace veltro;

// One frame at 30 Hz in whole nanoseconds, the step by which the benchmarks move the virtual
// clock. Thirty of them make 999,999,990 ns, just short of a second.
constexpr std::chrono::nanoseconds kTick{33'333'333};
// Shared by every function that counted() returns and never reset, so a reader must take the
// difference of two loads.
std::atomic<long> evaluations{0};

// When the file can't be read the three figures stay 0, so the label reads "load 0.00 0.00 0.00"
// instead of failing the run.
std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    file >> one >> five >> fifteen;
    char text[64];
    std::snprintf(text, sizeof text, "load %.2f %.2f %.2f", one, five, fifteen);
    return text;
}

// Wraps the default response function so that each call adds one to the count and passes its
// result on unchanged. The inner function is captured by value because the wrapper outlives this
// call.
EQResponseFunction counted() {
    auto inner = defaultEQResponseFunction();
    return [inner](std::span<const veltro::EQBand> bands, double rate, const std::vector<float>& frequencies) {
        ++evaluations;
        return inner(bands, rate, frequencies);
    };
}

// Levels for 64 bands on a parabola that loses 0.15 dB times the squared distance from `centre`.
// With bell(30, -12), band 30 is at -12 dB and band 40 at -12 - 0.6 * 100 / 4 = -27 dB.
std::vector<double> bell(double centre, double peak) {
    std::vector<double> out;
    for (int i = 0; i < 64; ++i) out.push_back(peak - 0.6 * std::pow(i - centre, 2.0) / 4.0);
    return out;
}

// `n` buses with crossovers, peaks and spectra, processing.
void preset(DspAppState& state, int n) {
    std::vector<OutputBusConfig> buses;
    auto& meters = DspAppStateTestAccess::meters(state);
    // The state outlives each benchmark and is filled again by the next, so the entries of earlier
    // buses have to go first.
    meters.peakLevels.clear();
    meters.renderingBuses.clear();
    SpectrumReadings spectrum{.ts = 1.0, .master = {}, .buses = {}, .peakHold = {}};
    for (int i = 0; i < n; ++i) {
        OutputBusConfig bus("Bus " + std::to_string(i + 1), "sink-" + std::to_string(i));
        bus.crossover = CrossoverConfig{i % 2 == 0 ? CrossoverConfig::FilterType::highPass
                                                   : CrossoverConfig::FilterType::lowPass,
                                        80.0f + 20.0f * static_cast<float>(i), 4};
        // Levels climb from 0.05 to 0.95 over eight buses and then start again: bus 7 gets 0.95
        // and bus 8 gets 0.05. The second value of each pair is 0.8 of the first.
        const float level = 0.05f + 0.9f * static_cast<float>(i % 8) / 7.0f;
        meters.peakLevels[bus.id] = {level, level * 0.8f};
        meters.renderingBuses.insert(bus.id);
        // Each bus peaks three bands higher and 1 dB lower than the one before. With 16 buses the
        // last peaks at band 51 with -35 dB, still inside the 64 bands.
        const std::vector<double> busDb = bell(6.0 + 3.0 * i, -20.0 - i);
        spectrum.buses.emplace_back(bus.id.text(), std::vector<float>(busDb.begin(), busDb.end()));
        buses.push_back(bus);
    }
    const std::vector<double> master = bell(30, -12);
    spectrum.master.assign(master.begin(), master.end());
    meters.consoleSpectrum = std::move(spectrum);
    TestWrite::set(state.buses().outputBusConfigs, std::move(buses));
    TestWrite::set(state.status().isProcessing, true);
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
    veltro::bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    QApplication::setPalette(ViewTheme::palette(Appearance::Dark));

    bench::ViewControllerRig rig;
    DspAppState& state = rig.state;
    const QSize size(1280, 900);

    std::vector<std::pair<std::string, std::string>> notes;
    std::vector<bench::PaintBudget> budgets;
    std::map<int, std::unique_ptr<ConsoleMixer>> pages;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (const int n : {4, 8, 16}) {
        const std::string name = "BM_MixerPage" + std::to_string(n);
        budgets.push_back({name, "mixer page, " + std::to_string(n) + " buses, full frame", bench::kMeterHz});
        // The benchmark runs long after this loop has ended, so `n` and `name` are captured by
        // value. The rest are locals of main that are still alive then.
        benchmark::RegisterBenchmark(name.c_str(), [&, n, name](benchmark::State& s) {
            // Google Benchmark may call this function several times with growing iteration counts,
            // so state and page are set up afresh on each call, ahead of the timed frames.
            preset(state, n);
            ConsoleMixer page(ConsoleMixerFaces{state.status(), state.buses(), state.master(), state.meters(), state.stalls(),
                                            state.operatorWindow()},
                          counted());
            page.resize(size);
            page.show();
            // Runs the queued tasks and then Qt's events, so that work left over from building and
            // showing the page does not fall into the first timed frames.
            rig.executor.runPending();
            QApplication::processEvents();
            bench::paintFrames(s, name, page, image);
            s.SetLabel(loadAverage());
        })->Unit(benchmark::kMicrosecond);
    }

    budgets.push_back({"BM_MixerTick8", "mixer page, 8 buses, one tick", bench::kMeterHz});
    benchmark::RegisterBenchmark("BM_MixerTick8", [&](benchmark::State& s) {
        preset(state, 8);
        ConsoleMixer page(ConsoleMixerFaces{state.status(), state.buses(), state.master(), state.meters(), state.stalls(),
                                            state.operatorWindow()},
                          counted());
        page.resize(size);
        page.show();
        rig.executor.runPending();
            QApplication::processEvents();
        // Puts a whole frame on the image first, since the ticks below redraw only parts of it.
        page.render(&image);
        // The tick's own work: every meter repaints, and the spectrum on even frames, each into its
        // place on the page's image.
        // The views carry no meta-object of their own, so they are picked out by their C++ type.
        std::vector<ConsoleMeterView*> meters;
        ConsoleSpectrumView* spectrum = nullptr;
        for (QWidget* w : page.findChildren<QWidget*>()) {
            if (auto* meter = dynamic_cast<ConsoleMeterView*>(w)) meters.push_back(meter);
            if (auto* view = dynamic_cast<ConsoleSpectrumView*>(w)) spectrum = view;
        }
        std::int64_t frame = 0;
        bench::timeFrames(s, "BM_MixerTick8", [&] {
            rig.clock.advance(kTick);
            // mapTo gives the view's top-left corner in page coordinates, however deeply the view
            // is nested.
            for (ConsoleMeterView* meter : meters) meter->render(&image, meter->mapTo(&page, QPoint()));
            // The count is raised before the test, so frame 1 draws the meters alone and frame 2
            // adds the spectrum: half of the recorded times include it.
            if (++frame % 2 == 0) spectrum->render(&image, spectrum->mapTo(&page, QPoint()));
            benchmark::DoNotOptimize(image.constBits());
        });
        s.counters["meters"] = static_cast<double>(meters.size());
        // Building the page, its first render and earlier benchmarks have already raised the
        // count, so only the growth over these 30 ticks is reported. They go through the event
        // loop, not the direct renders above.
        const long before = evaluations.load();
        for (int i = 0; i < 30; ++i) {
            rig.clock.advance(kTick);
            QApplication::processEvents();
        }
        s.counters["evaluations_30_ticks"] = static_cast<double>(evaluations.load() - before);
        s.SetLabel(loadAverage());
    })->Unit(benchmark::kMicrosecond);

    budgets.push_back({"BM_PlainFill", "plain fill of the page", bench::kMeterHz});
    benchmark::RegisterBenchmark("BM_PlainFill", [&](benchmark::State& s) {
        // The painter is created and destroyed inside the timed frame, so its setup and end are
        // part of the figure.
        bench::timeFrames(s, "BM_PlainFill", [&] {
            QPainter painter(&image);
            painter.fillRect(image.rect(), QColor(30, 30, 34));
        });
        s.SetLabel(loadAverage());
    })->Unit(benchmark::kMicrosecond);

    benchmark::RegisterBenchmark("BM_MasterVolume1000FileSettings", [&](benchmark::State& s) {
        // Destruction runs in reverse order: the state goes before the settings it was given, and
        // the folder goes last.
        TemporaryDirectory folder;
        JsonFileSettings file(folder.path() / "settings.json", &rig.executor);  // as the program makes it
        ControllerEnvironment env = rig.around.environment(rig.executor, rig.clock, rig.hardware);
        env.settings = &file;
        env.profileSettings = &file;
        DspAppState master(env);
        for (auto _ : s) {
            // The levels run from -60 to about 11.93 dB in steps of 0.072, so no call repeats the
            // level before it, even where one iteration follows another.
            for (int i = 0; i < 1000; ++i) master.master().setMasterVolume(-60.0f + 0.072f * static_cast<float>(i));
        }
        // An inverted rate is time divided by the value: 10 iterations in 0.02 s are 10,000 calls,
        // or 2 us each. The benchmark's own time is for 1,000 calls.
        s.counters["seconds_per_call"] = benchmark::Counter(1000.0 * static_cast<double>(s.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        s.SetLabel(loadAverage());
        // Kept outside the timed loop, so its cost is not in the figures, and done while the
        // folder still exists.
        file.flush();
    })->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    // Built after all registrations, when the budget list is complete. The master volume benchmark
    // has no entry because it draws no frame.
    bench::FrameBudgetReporter reporter(budgets);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("%s\n", loadAverage().c_str());
    return 0;
}
