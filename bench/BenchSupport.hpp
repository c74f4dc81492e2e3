#pragma once
// Helpers the benchmark programs share: test signals, a reporter that keeps
// every benchmark's time, and the main that runs them through a reporter.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace veltro::bench {

// CPU time of the calling thread in nanoseconds: a pair's halves are compared by the work they
// did, not by how long the scheduler let them wait.
inline double threadCpuNanos() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// How many pairs of runs a figure and its peer are measured in, one after the other.
inline constexpr int kPairs = 5;

// The median of the values (0 for none).
inline double medianOf(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The build type these programs were compiled as (BuildHeader.cpp, which also prints the header).
const char* buildType();

// Uniform noise in [-amplitude, amplitude], the same for the same seed.
inline std::vector<float> noise(std::size_t n, unsigned seed, float amplitude = 1.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(n);
    for (auto& x : v) x = dist(rng);
    return v;
}

// A number with its unit, to about three significant digits ("12.3 us", "1340 us").
inline std::string figure(double value, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, value >= 1000.0 ? "%.0f %s" : "%.3g %s", value, unit);
    return text;
}

// The value as figure() prints it, so that a verdict is reached on the figure a reader sees.
inline double shown(double value) { return std::strtod(figure(value, "").c_str(), nullptr); }

// What a summary row's figure is held to, in words, and whether the figure meets it. Every row has
// an aim; where a run cannot judge it (a peer the build lacks, no X server), the row says why and
// the summary counts it as not judged.
class Aim {
public:
    enum class Verdict { met, over, notJudged };

    static Aim judged(bool met, std::string text) { return {std::move(text), met ? Verdict::met : Verdict::over, {}}; }
    static Aim atMost(double value, double bound, std::string text) { return judged(value <= bound, std::move(text)); }
    static Aim atLeast(double value, double bound, std::string text) { return judged(value >= bound, std::move(text)); }
    static Aim notJudged(std::string text, std::string why) {
        return {std::move(text), Verdict::notJudged, std::move(why)};
    }
    // "aim text: met", "aim text: OVER" or "aim text: not judged (why)".
    std::string verdictText() const {
        switch (verdict_) {
            case Verdict::met: return text_ + ": met";
            case Verdict::over: return text_ + ": OVER";
            case Verdict::notJudged: break;
        }
        return text_ + ": not judged (" + why_ + ")";
    }

private:
    Aim(std::string text, Verdict verdict, std::string why)
        : text_(std::move(text)), verdict_(verdict), why_(std::move(why)) {}
    std::string text_;
    Verdict verdict_;
    std::string why_;
};

// One row of the table `scripts/bench.sh summary` prints: what is measured, our figure, the peer
// measured in the same run or the bound it is held to (with its figure), how the two compare, and
// the aim with its verdict. The rows are printed as "summary|..." lines at the program's end, after
// its own report.
void summaryRow(const std::string& what, const std::string& ours, const std::string& peer, const std::string& ratio,
                const Aim& aim);

// "2.35x" for a ratio, "12.5 %" for a share given as a fraction.
inline std::string timesText(double ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3gx", ratio);
    return text;
}
inline std::string percentText(double share) { return figure(100.0 * share, "%"); }

// Console output as usual; keeps each benchmark's real and CPU time per iteration in
// nanoseconds, under its name up to the first '/'.
class TimesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            const std::string name = r.benchmark_name();
            times_[name.substr(0, name.find('/'))] = r.GetAdjustedRealTime() * nanosPerUnit(r.time_unit);
            cpuTimes_[name.substr(0, name.find('/'))] = r.GetAdjustedCPUTime() * nanosPerUnit(r.time_unit);
        }
    }

protected:
    std::map<std::string, double> times_;
    std::map<std::string, double> cpuTimes_;

    // A benchmark's adjusted real or CPU time in milliseconds, and a ratio that is 0 when the base is.
    double ms(const std::string& name) { return times_[name] / 1e6; }
    double cpuMs(const std::string& name) { return cpuTimes_[name] / 1e6; }
    static double ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

private:
    static double nanosPerUnit(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond: return 1e9;
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kMicrosecond: return 1e3;
            default: return 1.0;
        }
    }
};

// Runs the benchmarks chosen on the command line, reporting through a `Reporter`.
template <class Reporter>
int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace veltro::bench
