#pragma once
// Paint benchmarks of the Qt views: a headless application, a widget's paint into an offscreen image,
// and a reporter that prints each paint's time per frame next to its baseline from the same run.

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "BenchSupport.hpp"

namespace veltro::bench {

// Paints `widget` into `image` once per iteration.
inline void paintFrames(benchmark::State& state, QWidget& widget, QImage& image) {
    for (auto _ : state) {
        widget.render(&image);
        benchmark::DoNotOptimize(image.constBits());
        benchmark::ClobberMemory();
    }
}

// The baseline of a paint: a plain fill of the same image.
inline void fillFrames(benchmark::State& state, QImage& image) {
    for (auto _ : state) {
        image.fill(Qt::darkGray);
        benchmark::DoNotOptimize(image.constBits());
        benchmark::ClobberMemory();
    }
}

// Prints "name: N ns/frame, baseline M ns/frame, ratio R" for each (paint, baseline) pair.
class PaintRatioReporter : public TimesReporter {
public:
    explicit PaintRatioReporter(std::vector<std::pair<std::string, std::string>> pairs) : pairs_(std::move(pairs)) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n");
        for (const auto& [paint, baseline] : pairs_) {
            const double ours = times_[paint], base = times_[baseline];
            std::printf("%-28s %10.0f ns/frame   %-16s %8.0f ns/frame   ratio %6.1f\n", paint.c_str(), ours,
                        baseline.c_str(), base, base > 0 ? ours / base : 0.0);
        }
    }

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
};

// The offscreen platform must be chosen before the application exists.
inline void useOffscreenPlatform() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }

}  // namespace veltro::bench
