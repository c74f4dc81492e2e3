// Cost of one refresh of the status, measurement and spectrum documents on the
// main thread (20 times a second) for 1, 8 and 16 buses with 10 PEQ bands and
// 32 timing events each, per refresh and as a share of a core at 20 Hz, against
// the floor: a bare dump() of the same trees (status twice, for its rebuilding
// variant, then measurement and spectrum). The two are timed in turn in every
// iteration, so that both see the same machine, and compared by their medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
        server = LocalAPIServer::create(&controller, main, clock, LocalAPIServer::Settings{0, std::nullopt, nullptr});
    }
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

// A refresh and the bare dump of the same trees, timed in turn (which goes first alternates).
void refreshAndFloor(benchmark::State& state, int buses) {
    Controller controller;
    fill(controller, buses);
    Server s(controller);
    auto documents = ReadDocuments::build(controller);
    documents.status["rebuilding"] = false;
    const auto spectrum = SpectrumDocument::build(controller.spectrumSnapshot());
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
    for (auto _ : state) {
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
            bench::summaryRow("document refresh, " + std::to_string(n) + " buses",
                              bench::figure(refreshNs / 1000.0, "us") + ", " + bench::percentText(share) +
                                  " of a core at 20 Hz",
                              "bare dump of the same trees " + bench::figure(dumpNs / 1000.0, "us"),
                              bench::timesText(refreshNs / dumpNs));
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
