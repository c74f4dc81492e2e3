// Cost of one refresh of the status, measurement and spectrum documents on the
// main thread (20 times a second) for 1, 8 and 16 buses with 10 PEQ bands and
// 32 timing events each, as while audio plays: before every refresh the peaks,
// the spectrum levels and peak holds, the time stamp and the buses' running
// figures move, as they do between two refreshes 50 ms apart. Per refresh and as
// a share of a core at 20 Hz, against the floor: a bare dump() of the same
// trees with the same values (status twice, for its rebuilding variant, then
// measurement and spectrum), built untimed. The two are timed in turn in every
// iteration, so that both see the same machine, and compared by their medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "APIBench.hpp"
#include "BenchSupport.hpp"
#include "Network/LocalAPIServer.hpp"
#include "Network/Documents/ReadDocuments.hpp"
#include "Network/Documents/SpectrumDocument.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"

using namespace veltro;

namespace {

using bench::Controller;
using bench::fill;

struct Server {
    explicit Server(Controller& controller) {
        server = LocalAPIServer::create(commands.over(controller), main, clock,
                                        LocalAPIServer::Settings{0, std::nullopt, nullptr});
    }
    bench::NoCommands commands;
    VirtualClock clock;
    ManualExecutor main{clock};
    std::shared_ptr<LocalAPIServer> server;
};

// Each refresh's and each bare dump's time in nanoseconds, per bus count.
struct Samples {
    std::vector<double> refresh, dump;
};
std::map<int, Samples>& samples() {
    static std::map<int, Samples> s;
    return s;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// What 50 ms of playing audio changes: peaks, spectrum levels and holds, the stamp, the buses'
// frame counts and timing figures. `step` counts refreshes.
void play(Controller& c, int step) {
    const double t = 0.05 * step;
    int k = 0;
    for (auto& [id, peak] : c.peaks) {
        const double phase = t * 3.1 + 0.7 * k++;
        peak = {static_cast<float>(0.5 + 0.45 * std::sin(phase)), static_cast<float>(0.5 + 0.45 * std::cos(phase))};
    }
    const auto wobble = [t](std::vector<float>& levels, double base) {
        for (std::size_t i = 0; i < levels.size(); ++i) {
            const double x = static_cast<double>(i);
            levels[i] = static_cast<float>(base - 0.37 * x + 6.0 * std::sin(t * 7.0 + 0.4 * x));
        }
    };
    c.spectrum.ts += 0.05;
    wobble(c.spectrum.master, -15.0);
    for (auto& [id, levels] : c.spectrum.buses) wobble(levels, -20.0);
    for (auto& [id, hold] : c.spectrum.peakHold) {
        for (std::size_t i = 0; i < hold.size(); ++i) {
            const double x = static_cast<double>(i);
            hold[i] = -10.0 - 0.37 * x + 3.0 * std::sin(t + x);
        }
    }
    for (auto& bus : c.view.buses) {
        bus.frames += 2400;
        bus.measured = bus.target + 1e-5 * std::sin(t * 5.0);
        bus.outputLead.mean = 0.0025 + 1e-4 * std::sin(t * 2.0);
        bus.writeLag.maximum = 0.0004 + 1e-5 * std::cos(t * 3.0);
    }
}

// A refresh and the bare dump of the same trees, timed in turn (which goes first alternates).
void refreshAndFloor(benchmark::State& state, int buses) {
    Controller controller;
    fill(controller, buses);
    Server s(controller);
    ReadDocuments::Documents documents;
    nlohmann::json spectrum;
    auto refresh = [&] { s.server->refreshReadSnapshots(); };
    auto dump = [&] {
        auto a = documents.status.dump();
        auto b = documents.status.dump();
        auto m = documents.measurement.dump();
        auto sp = spectrum.dump();
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
        benchmark::DoNotOptimize(m.data());
        benchmark::DoNotOptimize(sp.data());
    };
    auto timed = [](auto&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    };
    Samples& out = samples()[buses];
    out = Samples{};
    bool refreshFirst = true;
    int step = 0;
    for (auto _ : state) {
        // Untimed: the values move, and the floor's trees are built from them.
        play(controller, ++step);
        documents = ReadDocuments::build(controller.readings());
        documents.status["rebuilding"] = false;
        spectrum = SpectrumDocument::build(controller.readings().meters->spectrumSnapshot());
        if (refreshFirst) {
            out.refresh.push_back(timed(refresh));
            out.dump.push_back(timed(dump));
        } else {
            out.dump.push_back(timed(dump));
            out.refresh.push_back(timed(refresh));
        }
        refreshFirst = !refreshFirst;
    }
    auto& store = s.server->snapshots();
    state.counters["statusBytes"] = static_cast<double>(store.readStatus()->size());
    state.counters["measurementBytes"] = static_cast<double>(store.readMeasurement()->size());
    state.counters["spectrumBytes"] = static_cast<double>(store.readSpectrum()->size());
}

constexpr int kSizes[] = {1, 8, 16};

class Ratios : public bench::TimesReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n");
        for (int n : kSizes) {
            const Samples& s = samples()[n];
            const double refreshNs = median(s.refresh), dumpNs = median(s.dump);
            if (dumpNs <= 0) continue;
            // A refresh 20 times a second takes this share of one core.
            const double share = refreshNs * 20.0 / 1e9;
            std::printf("%2d buses: refresh %.1f us (%.2f%% of a core at 20 Hz), bare dump %.1f us, ratio %.2fx "
                        "(medians of %zu each)\n",
                        n, refreshNs / 1000.0, share * 100.0, dumpNs / 1000.0, refreshNs / dumpNs, s.refresh.size());
            bench::summaryRow("document refresh, values moving, " + std::to_string(n) + " buses",
                              bench::figure(refreshNs / 1000.0, "us") + ", " + bench::percentText(share) +
                                  " of a core at 20 Hz",
                              "bare dump of the same trees, " + bench::figure(dumpNs / 1000.0, "us"),
                              bench::timesText(refreshNs / dumpNs),
                              bench::Aim::atMost(refreshNs, dumpNs, "at most a bare dump's time"));
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    // At least a second each: a few thousand pairs, enough for steady medians on a busy machine.
    for (int n : kSizes) {
        benchmark::RegisterBenchmark(("RefreshAndFloor_" + std::to_string(n)).c_str(), refreshAndFloor, n)
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(1.0);
    }
    return bench::runBenchmarks<Ratios>(argc, argv);
}
