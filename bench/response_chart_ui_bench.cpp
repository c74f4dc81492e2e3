// The room-response chart with the responses of a 5 s sweep at 48 kHz (524,289 bins, about 436,000
// drawn): (1) the curve cache's two stages per bin beside building the literal path; (2) the whole
// chart painted into a 1000 x 600 image from the cache (8 positions, average, corrected preview,
// 8 PEQ markers, grid, legend) beside painting the literal paths, against one 60 Hz frame; (3) the
// widget's repaint with nothing changed, which does no cache work; (4) a resize, rebuilding every
// curve's second stage. Smooth curves, as the smoothed responses drawn are; a noisy one is the
// worst case. Ratios are of figures measured in the same run; the load average is printed beside.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PaintBench.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "Platform/Files/Settings.hpp"
#include "Views/DetailWindow/ResponseChart.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace {

using namespace veltro;

constexpr std::size_t kBins = 524289;
constexpr int kWidth = 1000, kHeight = 600;
constexpr int kPositions = 8;
constexpr double kFrameMs = 1000.0 / 60.0;

// A smoothed room response over the sweep's linear bins, shifted per position; `noise` adds a
// random +-noise dB to every bin.
FrequencyResponse sweepResponse(float offsetDb, float noise = 0.0f, unsigned seed = 1) {
    FrequencyResponse r;
    r.sampleRate = 48000.0;
    r.frequencies.resize(kBins);
    r.magnitudesDb.resize(kBins);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> jitter(-noise, noise);
    for (std::size_t i = 0; i < kBins; ++i) {
        const double f = 24000.0 * static_cast<double>(i) / static_cast<double>(kBins - 1);
        const double lf = std::log(std::max(f, 1.0));
        const double db = static_cast<double>(offsetDb) + 8.0 * std::exp(-std::pow(lf - std::log(60.0), 2.0) * 2.0) -
                          5.0 * std::exp(-std::pow(lf - std::log(180.0), 2.0) * 6.0) + 3.0 * std::sin(lf * 4.0);
        r.frequencies[i] = static_cast<float>(f);
        r.magnitudesDb[i] = static_cast<float>(db) + (noise > 0.0f ? jitter(random) : 0.0f);
    }
    return r;
}

MeasurementPosition seat(int index, const FrequencyResponse& response) {
    const ImpulseResponse impulse(Uuid::random(), "Seat", 48000.0, {1.0f}, std::chrono::system_clock::now());
    return MeasurementPosition(Uuid::random(), "Seat " + std::to_string(index + 1), impulse, {}, response,
                               std::chrono::system_clock::now());
}

struct Rig {
    VirtualClock clock;
    ManualExecutor executor{clock};
    SimulatedAudioHardware hardware{executor};
    SimulatedAudioInput input{hardware};
    std::shared_ptr<MeasurementSession> session = MeasurementSession::make(input);
    InMemorySettings settings;
    ScopedViewServices services{ViewServices{&executor, &settings, nullptr, nullptr, nullptr}};
    std::unique_ptr<ResponseChartView> chart;
    QImage image{kWidth + 2 * ResponseChartView::kPadding, kHeight + 2 * ResponseChartView::kPadding,
                 QImage::Format_ARGB32_Premultiplied};

    explicit Rig(float noise) {
        std::vector<MeasurementPosition> positions;
        for (int i = 0; i < kPositions; ++i)
            positions.push_back(seat(i, sweepResponse(static_cast<float>(i) - 3.5f, noise, static_cast<unsigned>(i + 1))));
        session->positions().setAlways(std::move(positions));
        session->averagedSmoothedResponse().set(sweepResponse(0.0f, noise, 100));
        session->correctedResponse().set(sweepResponse(-1.0f, noise * 0.25f, 101));
        std::vector<CorrectionBand> bands;
        for (int i = 0; i < 8; ++i)
            bands.emplace_back(40.0f * std::pow(2.0f, static_cast<float>(i)), 4.0f, -2.0f - static_cast<float>(i));
        session->correctionPEQBands().set(bands);
        session->correctionType().set(CorrectionType::peq);
        chart = std::make_unique<ResponseChartView>(*session);
        chart->resize(image.size());
        executor.runPending();
        chart->render(&image);  // fills the cache
    }
};

Rig* smooth = nullptr;
Rig* noisy = nullptr;
FrequencyResponse* single = nullptr;

// The literal chart: every curve as one path of all its kept bins, stroked as it stands.
void paintLiteral(QImage& image, Rig& rig) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const ResponseChartPlan plan = rig.chart->plan();
    painter.translate(ResponseChartView::kPadding, ResponseChartView::kPadding);
    for (const auto& layer : plan.layers) {
        if (const auto* curve = std::get_if<ResponseChartPlan::Curve>(&layer)) {
            const FrequencyResponse* response = nullptr;
            if (curve->key.kind == ResponseCurveKey::Kind::Average) {
                response = &*rig.session->averagedSmoothedResponse().get();
            } else if (curve->key.kind == ResponseCurveKey::Kind::Corrected) {
                response = &*rig.session->correctedResponse().get();
            } else {
                for (const auto& p : rig.session->positions().get())
                    if (p.id() == curve->key.id) response = &p.smoothedFrequencyResponse();
            }
            PlanStroke joined = curve->stroke;
            joined.separateSegments = false;
            DrawPlan literal;
            literal.shape(ResponseCurve(*response, kWidth, kHeight).path(), std::nullopt, joined);
            PlanPainter::paint(painter, literal, Appearance::Dark);
        } else {
            ResponseChartPlan only;
            only.layers.push_back(layer);
            ResponseCurveCache none;
            ResponseChartView::paintChart(painter, only, none, kWidth, kHeight, Appearance::Dark);
        }
    }
}

void BM_StageOne(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(responseCurveFractions(*single));
    s.counters["ns_per_bin"] = benchmark::Counter(static_cast<double>(kBins) * static_cast<double>(s.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_StageTwo(benchmark::State& s) {
    const ResponseCurveFractions fractions = responseCurveFractions(*single);
    for (auto _ : s) benchmark::DoNotOptimize(reducedResponseCurve(fractions, kWidth, kHeight));
    s.counters["ns_per_bin"] = benchmark::Counter(static_cast<double>(kBins) * static_cast<double>(s.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    s.counters["points"] = static_cast<double>(reducedResponseCurve(fractions, kWidth, kHeight).size());
}

void BM_LiteralPath(benchmark::State& s) {
    for (auto _ : s)
        benchmark::DoNotOptimize(PlanPainter::toPainterPath(ResponseCurve(*single, kWidth, kHeight).path()));
    s.counters["ns_per_bin"] = benchmark::Counter(static_cast<double>(kBins) * static_cast<double>(s.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// (2) The plan and every layer, the curves from the cache.
void cachedPaint(benchmark::State& s, Rig& rig, const std::string& name) {
    ResponseCurveCache& cache = const_cast<ResponseCurveCache&>(rig.chart->curveCache());
    bench::timeFrames(s, name, [&] {
        QPainter painter(&rig.image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.translate(ResponseChartView::kPadding, ResponseChartView::kPadding);
        ResponseChartView::paintChart(painter, rig.chart->plan(), cache, kWidth, kHeight, Appearance::Dark);
    });
}
void BM_CachedPaint(benchmark::State& s) { cachedPaint(s, *smooth, "BM_CachedPaint"); }
void BM_CachedPaintNoisy(benchmark::State& s) { cachedPaint(s, *noisy, "BM_CachedPaintNoisy"); }

void BM_LiteralPaint(benchmark::State& s) {
    bench::timeFrames(s, "BM_LiteralPaint", [&] { paintLiteral(smooth->image, *smooth); });
}

// (3) The widget repainted with nothing changed.
void BM_Repaint(benchmark::State& s) {
    const auto before = smooth->chart->curveCache().totalBuilds();
    bench::paintFrames(s, "BM_Repaint", *smooth->chart, smooth->image);
    if (!(smooth->chart->curveCache().totalBuilds() == before)) s.SkipWithError("the repaint rebuilt a curve");
}

// (4) Every other frame one pixel wider: each paint rebuilds all ten curves' second stage.
void BM_ResizePaint(benchmark::State& s) {
    ResponseChartView& chart = *smooth->chart;
    bool wide = false;
    bench::timeFrames(s, "BM_ResizePaint", [&] {
        wide = !wide;
        chart.resize(smooth->image.width() - (wide ? 0 : 1), smooth->image.height());
        chart.render(&smooth->image);
    });
    chart.resize(smooth->image.size());
}

class ChartReporter : public bench::FrameBudgetReporter {
public:
    ChartReporter()
        : FrameBudgetReporter({{"BM_CachedPaint", "chart from the cache, 10 smooth curves, 1000 x 600", bench::kDragHz},
                               {"BM_CachedPaintNoisy", "chart from the cache, 10 noisy curves (worst case)", bench::kDragHz},
                               {"BM_Repaint", "chart repaint, nothing changed", bench::kDragHz},
                               {"BM_ResizePaint", "chart paint after a resize (10 reductions)", bench::kDragHz},
                               {"BM_LiteralPaint", "chart with the literal paths", bench::kDragHz}}) {}
    void Finalize() override {
        FrameBudgetReporter::Finalize();
        const double one = ms("BM_StageOne"), two = ms("BM_StageTwo"), path = ms("BM_LiteralPath");
        const double cached = ms("BM_CachedPaint"), literal = ms("BM_LiteralPaint");
        const double repaint = ms("BM_Repaint"), resize = ms("BM_ResizePaint"), noisyPaint = ms("BM_CachedPaintNoisy");
        const double bins = static_cast<double>(kBins);
        std::printf("\nper 524,289-bin curve: stage one %.2f ms (%.1f ns/bin), stage two %.2f ms (%.1f ns/bin), "
                    "literal path %.2f ms (%.1f ns/bin)\n",
                    one, one * 1e6 / bins, two, two * 1e6 / bins, path, path * 1e6 / bins);
        std::printf("chart 1000 x 600 per frame: cached %.2f ms, repaint %.2f ms, after resize %.2f ms, noisy %.2f ms, "
                    "literal %.1f ms; literal / cached %.1fx; frame %.1f ms\n",
                    cached, repaint, resize, noisyPaint, literal, ratio(literal, cached), kFrameMs);
        bench::summaryRow("curve stage two (reduction), 524,289 bins", bench::figure(two, "ms"), "bound 3 ms",
                          bench::percentText(two / 3.0) + " of the bound");
        bench::summaryRow("curve stages one + two", bench::figure(one + two, "ms"), "literal path " + bench::figure(path, "ms"),
                          bench::timesText(ratio(path, one + two)) + " faster");
        bench::summaryRow("chart paint from the cache", bench::figure(cached, "ms"),
                          "literal paths " + bench::figure(literal, "ms"), bench::timesText(ratio(literal, cached)) + " faster");
        bench::summaryRow("chart paint from the cache", bench::figure(cached, "ms"), "60 Hz frame 16.7 ms",
                          bench::percentText(cached / kFrameMs) + " of the frame");
        bench::summaryRow("chart paint after a resize", bench::figure(resize, "ms"), "60 Hz frame 16.7 ms",
                          bench::percentText(resize / kFrameMs) + " of the frame");
    }
};

}  // namespace

int main(int argc, char** argv) {
    bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    QApplication::setPalette(ViewTheme::palette(Appearance::Dark));
    FrequencyResponse oneResponse = sweepResponse(0.0f);
    single = &oneResponse;
    Rig smoothRig(0.0f);
    Rig noisyRig(10.0f);
    smooth = &smoothRig;
    noisy = &noisyRig;

    benchmark::RegisterBenchmark("BM_StageOne", BM_StageOne)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_StageTwo", BM_StageTwo)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LiteralPath", BM_LiteralPath)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_CachedPaint", BM_CachedPaint)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_CachedPaintNoisy", BM_CachedPaintNoisy)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Repaint", BM_Repaint)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ResizePaint", BM_ResizePaint)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LiteralPaint", BM_LiteralPaint)->Unit(benchmark::kMillisecond)->Iterations(3);

    benchmark::Initialize(&argc, argv);
    ChartReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
