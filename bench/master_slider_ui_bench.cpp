// A sweep of the mixer toolbar's master slider through its 145 values from -60 to +12 dB, paced like
// a drag (one step per 1/60 s of virtual time), with the settings in a JSON file that coalesces its
// writes: the time per step and how many times the settings file is written per sweep (after the
// closing flush), against the same sweep calling setMasterVolume directly, in the same run. Every
// step stores the level under two settings keys; the file is written at most once per write delay.
// The machine's load average is printed beside the figures.
#include <QApplication>
#include <QCoreApplication>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "PaintBench.hpp"
#include "ControllerBench.hpp"
#include "Controller/DspAppState.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Files/Settings.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "Views/MixerWindow/Core/MixerToolbarPresenter.hpp"
#include "Views/MixerWindow/MixerToolbar.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace {

using namespace veltro;

constexpr int kSteps = 145;  // -60 … +12 in 0.5 dB
constexpr auto kStepPace = std::chrono::nanoseconds(1'000'000'000 / 60);

// Counts replacements of a file written atomically: each write renames a new file into place, which
// has another inode than the one it replaces.
class FileWrites {
public:
    explicit FileWrites(std::filesystem::path file) : file_(std::move(file)) { seen_ = identity(); }
    // Call at least once per write delay, so that no two writes fall between two looks.
    void look() {
        const auto now = identity();
        if (now != seen_) ++count_;
        seen_ = now;
    }
    long count() const { return count_; }

private:
    std::pair<ino_t, long> identity() const {
        struct stat st {};
        if (::stat(file_.c_str(), &st) != 0) return {0, 0};
        return {st.st_ino, st.st_mtim.tv_nsec};
    }
    std::filesystem::path file_;
    std::pair<ino_t, long> seen_;
    long count_ = 0;
};

struct Rig {
    VirtualClock clock;
    ManualExecutor executor{clock};
    SimulatedAudioHardware hardware{executor};
    bench::ControllerSurroundings around;
    TemporaryDirectory settingsFolder;
    std::filesystem::path settingsFile = settingsFolder.path() / "settings.json";
    JsonFileSettings settings{settingsFile, &executor};
    std::unique_ptr<DspAppState> state;
    std::unique_ptr<ScopedViewServices> services;

    Rig() {
        ControllerEnvironment env = around.environment(executor, clock, hardware);
        env.settings = &settings;
        state = std::make_unique<DspAppState>(env);
        services = std::make_unique<ScopedViewServices>(ViewServices{&executor, &settings});
        settings.flush();
    }
};

Rig* rig = nullptr;

// One sweep: each step made by `step(index)`, then the pace of a drag; the file written at the end.
template <class Step>
void sweep(benchmark::State& s, Step step) {
    FileWrites writes(rig->settingsFile);
    long sweeps = 0;
    for (auto _ : s) {
        for (int index = 0; index < kSteps; ++index) {
            step(index);
            rig->executor.advance(kStepPace);
            QCoreApplication::sendPostedEvents();
            writes.look();
        }
        if (!rig->settings.flush()) s.SkipWithError("the settings file could not be written");
        // The drag ends: the write the store had scheduled falls due and finds nothing new.
        rig->executor.advance(JsonFileSettings::kWriteDelay);
        writes.look();
        ++sweeps;
    }
    s.counters["file_writes_per_sweep"] = static_cast<double>(writes.count()) / static_cast<double>(sweeps);
}

class SweepReporter : public bench::TimesReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        TimesReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            const std::string name = r.benchmark_name();
            const std::string key = name.substr(0, name.find('/'));
            const auto it = r.counters.find("file_writes_per_sweep");
            if (it != r.counters.end()) writes_[key] = it->second.value;
            cpu_[key] = r.GetAdjustedCPUTime() * (r.time_unit == benchmark::kMicrosecond ? 1e3 : 1.0);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double load[3] = {0.0, 0.0, 0.0};
        const int got = getloadavg(load, 3);
        const double slider = times_["BM_SliderSweep"] / kSteps, direct = times_["BM_DirectSweep"] / kSteps;
        const double sliderCpu = cpu_["BM_SliderSweep"] / kSteps, directCpu = cpu_["BM_DirectSweep"] / kSteps;
        std::printf("\n%d steps at 60 Hz: through the slider %.1f us a step (CPU %.1f us), %.1f settings-file writes "
                    "a sweep; setMasterVolume directly %.1f us a step (CPU %.1f us), %.1f writes a sweep; ratio %.3f",
                    kSteps, slider / 1e3, sliderCpu / 1e3, writes_["BM_SliderSweep"], direct / 1e3, directCpu / 1e3,
                    writes_["BM_DirectSweep"], ratio(slider, direct));
        if (got == 3)
            std::printf("   (load average %.2f %.2f %.2f)\n", load[0], load[1], load[2]);
        else
            std::printf("   (load average unavailable)\n");
        bench::summaryRow("master slider step, toolbar shown (" + bench::figure(writes_["BM_SliderSweep"], "file writes") +
                              " per 145-step sweep)",
                          bench::figure(slider / 1e3, "us"), "setMasterVolume alone, " + bench::figure(direct / 1e3, "us"),
                          bench::timesText(ratio(slider, direct)),
                          bench::Aim::atMost(slider, 1e9 / 60.0, "within a frame of the 60 Hz sweep"));
    }

private:
    std::map<std::string, double> writes_;
    std::map<std::string, double> cpu_;  // ns per sweep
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
    Rig shared;
    rig = &shared;

    // Through the toolbar: every slider step reaches setMasterVolume and the toolbar shows the level.
    benchmark::RegisterBenchmark("BM_SliderSweep", [](benchmark::State& s) {
        bool showing = false;
        MixerToolbarPresenter presenter({rig->state->status(), rig->state->processing(), rig->state->master(),
                                         rig->state->master(), rig->state->profiles(), rig->state->profiles(),
                                         rig->state->operatorWindow()});
        MixerToolbar toolbar(presenter, {[&] { return showing; }, [&](bool b) { showing = b; }});
        toolbar.resize(956, 40);
        toolbar.show();
        QCoreApplication::sendPostedEvents();
        auto* slider = toolbar.findChild<SteppedSlider*>(QStringLiteral("masterVolume"));
        sweep(s, [slider](int index) { slider->setValue(index); });
    })->Unit(benchmark::kMicrosecond);
    // The same levels written by the controller call alone, no view.
    benchmark::RegisterBenchmark("BM_DirectSweep", [](benchmark::State& s) {
        const SteppedScale scale(-60.0, 12.0, 0.5);
        sweep(s, [&scale](int index) { rig->state->master().setMasterVolume(static_cast<float>(scale.valueAt(index))); });
    })->Unit(benchmark::kMicrosecond);

    const int result = bench::runBenchmarks<SweepReporter>(argc, argv);
    rig = nullptr;
    return result;
}
