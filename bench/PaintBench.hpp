#pragma once
// Paint benchmarks of the Qt views: a headless application, a widget's paint into an offscreen image
// with every frame timed on its own, and a reporter that holds each paint's median and 99th-percentile
// frame time against the frame period of the rate its view refreshes at.

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "BenchSupport.hpp"

namespace veltro::bench {

// Refresh rates of the views: meters at 30 Hz, spectra at 15 Hz, anything repainted under an
// interactive drag (a slider, a resized window) at 60 Hz.
inline constexpr double kMeterHz = 30.0;
inline constexpr double kSpectrumHz = 15.0;
inline constexpr double kDragHz = 60.0;

// Each frame's time in nanoseconds, per benchmark name, from its last (measured) run.
inline std::map<std::string, std::vector<double>>& frameTimes() {
    static std::map<std::string, std::vector<double>> times;
    return times;
}

// The same frames' CPU time of the painting thread in nanoseconds: on a loaded machine the wall
// time also counts waits for a processor, which this leaves out.
inline std::map<std::string, std::vector<double>>& frameCpuTimes() {
    static std::map<std::string, std::vector<double>> times;
    return times;
}

// Runs `paint` once per iteration and keeps the time of each call under `name`.
template <class Paint>
void timeFrames(benchmark::State& state, const std::string& name, Paint paint) {
    auto& times = frameTimes()[name];
    auto& cpuTimes = frameCpuTimes()[name];
    times.clear();
    cpuTimes.clear();
    times.reserve(static_cast<std::size_t>(state.max_iterations));
    cpuTimes.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const double cpuStart = threadCpuNanos();
        const auto start = std::chrono::steady_clock::now();
        paint();
        benchmark::ClobberMemory();
        times.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
        cpuTimes.push_back(threadCpuNanos() - cpuStart);
    }
}

// Paints `widget` into `image` once per iteration.
inline void paintFrames(benchmark::State& state, const std::string& name, QWidget& widget, QImage& image) {
    timeFrames(state, name, [&] {
        widget.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    });
}

// One paint and the rate its view refreshes at.
struct PaintBudget {
    std::string name;   // the benchmark's name
    std::string what;   // what is painted, for the summary
    double refreshHz;
};

// Prints, for each paint, its median and 99th-percentile frame time and the share of the frame
// period (1 / refresh rate) the 99th percentile takes.
class FrameBudgetReporter : public TimesReporter {
public:
    explicit FrameBudgetReporter(std::vector<PaintBudget> paints) : paints_(std::move(paints)) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-24s %12s %12s %14s %14s\n", "paint", "median us", "p99 us", "frame period", "p99 of frame");
        for (const auto& p : paints_) {
            std::vector<double> times = frameTimes()[p.name];
            if (times.empty()) continue;
            std::sort(times.begin(), times.end());
            const double median = times[times.size() / 2], p99 = times[times.size() * 99 / 100];
            const double periodNs = 1e9 / p.refreshHz;
            std::printf("%-24s %12.1f %12.1f %8.1f ms %-4s %12.2f %%\n", p.name.c_str(), median / 1e3, p99 / 1e3,
                        periodNs / 1e6, rate(p.refreshHz).c_str(), 100.0 * p99 / periodNs);
            summaryRow(p.what + ", p99 of " + std::to_string(times.size()) + " frames", figure(p99 / 1e3, "us"),
                       "frame period at " + rate(p.refreshHz) + ", " + figure(periodNs / 1e6, "ms"),
                       percentText(p99 / periodNs) + " of the frame",
                       Aim::atMost(p99, periodNs, "p99 within the frame period"));
        }
    }

private:
    static std::string rate(double hz) { return std::to_string(static_cast<int>(hz)) + " Hz"; }
    std::vector<PaintBudget> paints_;
};

// The offscreen platform must be chosen before the application exists.
inline void useOffscreenPlatform() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }

}  // namespace veltro::bench
