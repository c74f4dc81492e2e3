// Cost of the Profiles page's list against the store's own listing, for 10, 100 and 1000 profiles
// of about 20 KB each: the store's listProfileSummaries() alone, the page's reload when it comes on
// screen with its rows kept (every row's texts set again), and a new page built and shown (every row
// made). Each reads every file; the closing note gives the figures with the machine's load average.
#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "PaintBench.hpp"
#include "ViewControllerBench.hpp"
#include "Profiles/Profile.hpp"
#include "Views/Profiles/Core/ProfilesPresenter.hpp"
#include "Views/Profiles/ProfilesView.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace {

using namespace veltro;
namespace fs = std::filesystem;

constexpr int kCounts[] = {10, 100, 1000};
constexpr std::size_t kTargetBytes = 20 * 1024;

// A profile text of about 20 KB: buses are added until it is that large.
std::string profileText() {
    Profile profile("Bench");
    std::string text;
    while (text.size() < kTargetBytes) {
        OutputBusConfig bus("Bus " + std::to_string(profile.outputBuses.size() + 1), "sink.bench");
        bus.userBands = PEQBandText(R"([{"type":"peaking","freq":1000.0,"q":1.0,"gain":-3.0}])");
        profile.outputBuses.push_back(std::move(bus));
        const auto encoded = encodeProfile(profile);
        if (!encoded.ok()) return {};
        text = encoded.value();
    }
    return text;
}

// Makes the profiles folder hold exactly `count` profiles.
void fillProfiles(const fs::path& folder, int count, const std::string& text) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) std::ofstream(folder / ("Profile " + std::to_string(i) + ".json"), std::ios::binary) << text;
}

class ProfilesReporter : public bench::TimesReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        double load[3] = {0.0, 0.0, 0.0};
        const bool haveLoad = getloadavg(load, 3) == 3;
        std::printf("\n%-9s %14s %14s %14s %14s\n", "profiles", "store list ms", "page reload ms", "page build ms",
                    "reload/list");
        for (const int n : kCounts) {
            const std::string suffix = "_" + std::to_string(n);
            const double list = ms("BM_StoreList" + suffix), reload = ms("BM_PageReload" + suffix),
                         build = ms("BM_PageBuild" + suffix);
            std::printf("%-9d %14.2f %14.2f %14.2f %14s\n", n, list, reload, build, bench::timesText(ratio(reload, list)).c_str());
            bench::summaryRow("Profiles page reload, " + std::to_string(n) + " profiles of 20 KB",
                              bench::figure(reload, "ms"), "store listing " + bench::figure(list, "ms"),
                              bench::timesText(ratio(reload, list)),
                              bench::Aim::atMost(bench::shown(ratio(reload, list)), 1.5, "at most 1.5x the store's listing"));
            bench::summaryRow("Profiles page built and shown, " + std::to_string(n) + " profiles of 20 KB",
                              bench::figure(build, "ms"), "store listing " + bench::figure(list, "ms"),
                              bench::timesText(ratio(build, list)),
                              bench::Aim::atMost(bench::shown(ratio(build, list)), 1.5, "at most 1.5x the store's listing"));
        }
        if (haveLoad) std::printf("(load average %.2f %.2f %.2f)\n", load[0], load[1], load[2]);
        else std::printf("(load average unavailable)\n");
    }
};

void settle(ManualExecutor& executor) {
    QCoreApplication::sendPostedEvents();
    executor.runPending();
    QCoreApplication::sendPostedEvents();
}

void quietOffscreenWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QStringLiteral("propagateSizeHints"))) return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

int main(int argc, char** argv) {
    bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    qInstallMessageHandler(quietOffscreenWarnings);
    QApplication::setPalette(ViewTheme::palette(Appearance::Light));

    bench::ViewControllerRig rig;
    DspAppState& state = rig.state;
    const fs::path folder = state.profileManager().profilesDirectoryURL();
    const std::string text = profileText();

    for (const int n : kCounts) {
        const std::string suffix = "_" + std::to_string(n);
        // Each group fills the folder first; the benchmarks of one group run one after the other.
        benchmark::RegisterBenchmark(("BM_StoreList" + suffix).c_str(), [&, n](benchmark::State& s) {
            fillProfiles(folder, n, text);
            for (auto _ : s) benchmark::DoNotOptimize(state.profileManager().listProfileSummaries());
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_PageReload" + suffix).c_str(), [&](benchmark::State& s) {
            ProfilesView page(state.profiles(), ProfilesPresenter::messagesOf(state.status()));
            page.resize(900, 600);
            page.show();
            settle(rig.executor);
            for (auto _ : s) {
                page.hide();
                page.show();  // a non-spontaneous show reads the store again
                settle(rig.executor);
            }
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_PageBuild" + suffix).c_str(), [&](benchmark::State& s) {
            for (auto _ : s) {
                auto page = std::make_unique<ProfilesView>(state.profiles(), ProfilesPresenter::messagesOf(state.status()));
                page->resize(900, 600);
                page->show();
                settle(rig.executor);
                s.PauseTiming();
                page.reset();
                settle(rig.executor);
                s.ResumeTiming();
            }
        })->Unit(benchmark::kMillisecond);
    }
    return bench::runBenchmarks<ProfilesReporter>(argc, argv);
}
