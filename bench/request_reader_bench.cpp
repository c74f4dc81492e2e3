// Request reader throughput: 1 KiB and 1 MiB requests fed in 1-byte and 64 KiB
// reads. The header search resumes where the previous read ended, so the cost
// per byte at 1-byte reads stays within a small factor of 64 KiB reads.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchSupport.hpp"
#include "Network/Http/RequestAccumulator.hpp"

using veltro::RequestAccumulator;

namespace {

// The result is total bytes long in both shapes. The subtractions are unsigned, so a total smaller
// than the fixed text would wrap to a huge count.
std::string request(std::size_t total, bool bodyHeavy) {
    if (bodyHeavy) {
        std::string head = "POST /bus/x/eq HTTP/1.1\r\nHost: 127.0.0.1:19877\r\nContent-Length: ";
        const std::size_t body = total - head.size() - 16;
        head += std::to_string(body) + "\r\n\r\n";
        head.append(total - head.size(), 'b');
        return head;
    }
    // All header: the worst case for the terminator search.
    std::string head = "GET /status HTTP/1.1\r\nX-Pad: ";
    // The 4 bytes held back are the blank-line terminator: for a total of 1024 the head is 29
    // bytes, so 991 are padding.
    head.append(total - head.size() - 4, 'h');
    return head + "\r\n\r\n";
}

void feed(benchmark::State& state, const std::string& bytes, std::size_t piece) {
    for (auto _ : state) {
        // A fresh accumulator per iteration, since each one takes in a single request; its
        // construction is part of the timed cost.
        RequestAccumulator acc;
        std::size_t pos = 0;
        RequestAccumulator::Step step;
        while (pos < bytes.size()) {
            // The last term keeps the final piece within the string, so pos ends exactly at its
            // size.
            const std::size_t n = std::min({piece, acc.nextReadSize(), bytes.size() - pos});
            step = acc.feed(std::string_view(bytes).substr(pos, n), false);
            pos += n;
            if (step.kind != RequestAccumulator::Step::Kind::ReadMore) break;
        }
        // This also catches a request whose bytes ran out while the reader still wanted more.
        if (step.kind != RequestAccumulator::Step::Kind::HandOn) state.SkipWithError("request not handed on");
        benchmark::DoNotOptimize(acc.request().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    // Rate plus invert gives seconds per byte: 1e9 bytes in one second yield 1e-9.
    state.counters["ns/byte"] = benchmark::Counter(static_cast<double>(state.iterations() * bytes.size()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Header-only requests are capped at 64 KiB by the reader's limit.
void BM_Header1KiB_1Byte(benchmark::State& s) { feed(s, request(1024, false), 1); }
void BM_Header1KiB_64KiB(benchmark::State& s) { feed(s, request(1024, false), 65536); }
void BM_Header64KiB_1Byte(benchmark::State& s) { feed(s, request(65536, false), 1); }
void BM_Header64KiB_64KiB(benchmark::State& s) { feed(s, request(65536, false), 65536); }
// The request is built once, as an argument, before the timed loop starts.
void BM_Body1MiB_1Byte(benchmark::State& s) { feed(s, request(1 << 20, true), 1); }
void BM_Body1MiB_64KiB(benchmark::State& s) { feed(s, request(1 << 20, true), 65536); }

BENCHMARK(BM_Header1KiB_1Byte);
BENCHMARK(BM_Header1KiB_64KiB);
BENCHMARK(BM_Header64KiB_1Byte);
BENCHMARK(BM_Header64KiB_64KiB);
BENCHMARK(BM_Body1MiB_1Byte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Body1MiB_64KiB)->Unit(benchmark::kMillisecond);

class Ratios : public veltro::bench::TimesReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto ratio = [&](const char* slow, const char* fast) {
            // Counting first matters because operator[] would insert a zero entry for a benchmark
            // that a filter left out; such a pair prints nothing.
            if (times_.count(slow) && times_.count(fast) && times_[fast] > 0)
                std::printf("%s / %s: %.1fx\n", slow, fast, times_[slow] / times_[fast]);
        };
        // These strings must match the registered function names, or the line silently disappears.
        ratio("BM_Header1KiB_1Byte", "BM_Header1KiB_64KiB");
        ratio("BM_Header64KiB_1Byte", "BM_Header64KiB_64KiB");
        ratio("BM_Body1MiB_1Byte", "BM_Body1MiB_64KiB");
    }
};

}  // namespace

int main(int argc, char** argv) { return veltro::bench::runBenchmarks<Ratios>(argc, argv); }
