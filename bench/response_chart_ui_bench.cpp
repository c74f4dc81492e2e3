// The room-response chart with the responses of a 5 s sweep at 48 kHz (524,289 bins, about 436,000
// drawn): (1) the curve cache's two stages (fractions, then the reduction to each pixel column's
// first, lowest, highest and last point) beside a single-pass min/max reduction written here, which
// keeps the same four points per pixel column in one pass over the bins, placing each bin in its
// column by frequency (its points checked equal to the chart's); (2) the whole chart painted into a 1000 x 600 image from the
// cache (8 positions, average, corrected preview, 8 PEQ markers, grid, legend) beside plain QPainter
// drawing the same layers with each curve's single-pass points as line segments, against one 60 Hz
// frame; (3) the
// widget's repaint with nothing changed, which does no cache work; (4) a resize, rebuilding every
// curve's second stage; (5) the second stage alone (reduction and drawing) at the widest 2x frame
// of a resize. Smooth curves, as the smoothed responses drawn are; a noisy one is the worst case. Ratios are of figures measured in the same run; the load average is printed beside.
#include <QApplication>
#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "PaintBench.hpp"
#include "RoomBenchResponses.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/ProgramMute.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Observable.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "Platform/Files/Settings.hpp"
#include "Views/Widgets/Kit/Core/AudioBandAxis.hpp"
#include "Views/RoomWizard/Core/RoomWizardReadings.hpp"
#include "Views/RoomWizard/ResponseChart.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace {

using namespace veltro;

constexpr std::size_t kBins = veltro::bench::kRoomBins;
constexpr int kWidth = 1000, kHeight = 600;
constexpr int kPositions = 8;
constexpr double kFrameMs = 1000.0 / 60.0;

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
    Observable<std::vector<OutputBusConfig>> buses;
    Observable<std::vector<ProgramMute>> programMutes;
    Observable<bool> trial{false};
    const roomwizard::RoomWizardReadings readings =
        roomwizard::RoomWizardReadings::of(workflowsOf(session), buses, programMutes, trial);
    InMemorySettings settings;
    ScopedViewServices services{ViewServices{&executor, &settings, nullptr, nullptr, nullptr}};
    std::unique_ptr<ResponseChartView> chart;
    QImage image{kWidth + 2 * ResponseChartView::kPadding, kHeight + 2 * ResponseChartView::kPadding,
                 QImage::Format_ARGB32_Premultiplied};

    explicit Rig(float noise) {
        std::vector<MeasurementPosition> positions;
        for (int i = 0; i < kPositions; ++i)
            positions.push_back(
                seat(i, veltro::bench::roomResponse(static_cast<float>(i) - 3.5f, noise, static_cast<unsigned>(i + 1))));
        MeasurementSessionTestAccess::setAlways(session->positions(), std::move(positions));
        MeasurementSessionTestAccess::set(session->averagedSmoothedResponse(), veltro::bench::roomResponse(0.0f, noise, 100));
        MeasurementSessionTestAccess::set(session->correctedResponse(), veltro::bench::roomResponse(-1.0f, noise * 0.25f, 101));
        std::vector<CorrectionBand> bands;
        for (int i = 0; i < 8; ++i)
            bands.emplace_back(40.0f * std::pow(2.0f, static_cast<float>(i)), 4.0f, -2.0f - static_cast<float>(i));
        MeasurementSessionTestAccess::set(session->correctionPEQBands(), bands);
        MeasurementSessionTestAccess::set(session->correctionType(), CorrectionType::peq);
        chart = std::make_unique<ResponseChartView>(readings);
        chart->resize(image.size());
        executor.runPending();
        chart->render(&image);  // fills the cache
    }
};

Rig* smooth = nullptr;
Rig* noisy = nullptr;
FrequencyResponse* single = nullptr;

// One pass over the bins, in ascending frequency: each run of consecutive kept bins in one pixel
// column (floor of x) reduced to its first, lowest, highest and last point, in index order. A bin's
// column is known from its frequency against the column's upper edge (one pow per column); only
// bins within a hair of an edge, and the kept points, are mapped through the chart's own log10
// arithmetic, so the points are the chart's.
std::vector<PointF> singlePassMinMax(const FrequencyResponse& r, double width, double height) {
    const std::size_t n = std::min(r.frequencies.size(), r.magnitudesDb.size());
    const float* f = r.frequencies.data();
    const float* g = r.magnitudesDb.data();
    const auto x = [&](std::size_t i) {
        return width * static_cast<double>((std::log10(std::max(f[i], 20.0f)) - kLog10Of20) / 3.0f);
    };
    const auto y = [&](std::size_t i) { return height * static_cast<double>(g[i] / -48.0f + 0.5f); };
    // Below this frequency a bin lies in a column before `column + 1`, whatever the rounding.
    const auto safeBelow = [&](double column) { return 20.0 * std::pow(10.0, 3.0 * (column + 1.0) / width) * (1.0 - 1e-4); };
    std::vector<PointF> out;
    out.reserve(4 * (static_cast<std::size_t>(std::max(width, 0.0)) + 2));
    std::size_t first = 0, low = 0, high = 0, last = 0;
    double lowY = 0.0, highY = 0.0, column = 0.0, edge = 0.0;
    bool open = false;
    const auto flush = [&] {
        std::array<std::size_t, 4> picks = {first, low, high, last};
        std::sort(picks.begin(), picks.end());
        for (std::size_t k = 0; k < 4; ++k)
            if (k == 0 || picks[k] != picks[k - 1]) out.push_back({x(picks[k]), y(picks[k])});
    };
    for (std::size_t i = 0; i < n; ++i) {
        const float hz = f[i], db = g[i];
        if (!(hz >= 20.0f && hz <= 20000.0f && db > -100.0f && std::isfinite(db))) continue;
        const double py = y(i);
        bool same = open && static_cast<double>(hz) < edge;
        if (open && !same) same = std::floor(x(i)) == column;
        if (same) {
            if (py < lowY) lowY = py, low = i;
            if (py > highY) highY = py, high = i;
            last = i;
            continue;
        }
        if (open) flush();
        first = low = high = last = i;
        lowY = highY = py;
        column = std::floor(x(i));
        edge = safeBelow(column);
        open = true;
    }
    if (open) flush();
    return out;
}

// The single-pass points of each curve of the rig, computed once, as a cache would keep them.
std::map<std::string, std::vector<PointF>> plainCurves(Rig& rig) {
    std::map<std::string, std::vector<PointF>> curves;
    curves["average"] = singlePassMinMax(*rig.session->averagedSmoothedResponse().get(), kWidth, kHeight);
    curves["corrected"] = singlePassMinMax(*rig.session->correctedResponse().get(), kWidth, kHeight);
    for (const auto& p : rig.session->positions().get())
        curves[p.id().text()] = singlePassMinMax(p.smoothedFrequencyResponse(), kWidth, kHeight);
    return curves;
}

// Plain QPainter: the chart's other layers as the chart paints them, each curve as line segments
// between its single-pass points with a pen of the curve's colour and width.
void paintPlain(QImage& image, Rig& rig, const std::map<std::string, std::vector<PointF>>& curves) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const ResponseChartPlan plan = rig.chart->plan();
    painter.translate(ResponseChartView::kPadding, ResponseChartView::kPadding);
    std::vector<QLineF> lines;
    for (const auto& layer : plan.layers) {
        if (const auto* curve = std::get_if<ResponseChartPlan::Curve>(&layer)) {
            const std::string key = curve->key.kind == ResponseCurveKey::Kind::Average     ? "average"
                                    : curve->key.kind == ResponseCurveKey::Kind::Corrected ? "corrected"
                                                                                           : curve->key.id.text();
            const auto& points = curves.at(key);
            lines.clear();
            for (std::size_t i = 1; i < points.size(); ++i)
                lines.emplace_back(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
            painter.setPen(QPen(ViewTheme::color(curve->stroke.color, Appearance::Dark), curve->stroke.width));
            painter.drawLines(lines.data(), static_cast<int>(lines.size()));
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

void BM_SinglePassMinMax(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(singlePassMinMax(*single, kWidth, kHeight));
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

void BM_PlainPaint(benchmark::State& s) {
    const auto curves = plainCurves(*smooth);
    bench::timeFrames(s, "BM_PlainPaint", [&] { paintPlain(smooth->image, *smooth, curves); });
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

// (5) The widest resize frame at 2x, the two stages alone: each frame one device column wider or
// narrower (1,384 or 1,383 units, 2,768 or 2,766 device columns), all ten curves reduced and drawn
// through a cache of their own; then the reduction and the drawing apart.
constexpr double kWideWidth = 1400.0 - 2 * ResponseChartView::kPadding;
constexpr double kWideHeight = 700.0 - 2 * ResponseChartView::kPadding;

struct WideCurves {
    ResponseCurveCache cache;
    std::vector<std::pair<ResponseCurveKey, double>> keys;  // with the pen's width
    std::vector<const ResponseCurveFractions*> fractions;
    explicit WideCurves(Rig& rig) {
        cache.syncPositions(rig.session->positions().get());
        cache.setResponse(ResponseCurveKey::average(), rig.session->averagedSmoothedResponse().get());
        cache.setResponse(ResponseCurveKey::corrected(), rig.session->correctedResponse().get());
        for (const auto& p : rig.session->positions().get()) keys.emplace_back(ResponseCurveKey::position(p.id()), 0.5);
        keys.emplace_back(ResponseCurveKey::average(), 1.5);
        keys.emplace_back(ResponseCurveKey::corrected(), 1.5);
    }
    ResponseCurveGeometry geometry(bool narrower, double lineWidth) const {
        return {kWideWidth - (narrower ? 1.0 : 0.0), kWideHeight, 2.0, lineWidth};
    }
};

void wideStages(benchmark::State& s, Rig& rig, const std::string& name) {
    WideCurves wide(rig);
    bool narrower = false;
    std::size_t points = 0, lines = 0, spans = 0;
    bench::timeFrames(s, name, [&] {
        narrower = !narrower;
        points = lines = spans = 0;
        for (const auto& [key, pen] : wide.keys) {
            const auto& curve = wide.cache.curve(key, wide.geometry(narrower, pen));
            points += curve.points.size();
            lines += curve.drawing.lines.elements().size();
            spans += curve.drawing.spans.size();
        }
    });
    s.counters["points"] = static_cast<double>(points);
    s.counters["lines"] = static_cast<double>(lines);
    s.counters["spans"] = static_cast<double>(spans);
}
void BM_WideStages(benchmark::State& s) { wideStages(s, *smooth, "BM_WideStages"); }
void BM_WideStagesNoisy(benchmark::State& s) { wideStages(s, *noisy, "BM_WideStagesNoisy"); }

// The reduction alone as the cache does it (the first curve finding the run ends the others take,
// all reading the first one's x, each into storage kept from the last frame); the drawing alone.
std::vector<ResponseCurveFractions> wideFractions(Rig& rig) {
    std::vector<ResponseCurveFractions> out;
    for (const auto& p : rig.session->positions().get()) out.push_back(responseCurveFractions(p.smoothedFrequencyResponse()));
    out.push_back(responseCurveFractions(*rig.session->averagedSmoothedResponse().get()));
    out.push_back(responseCurveFractions(*rig.session->correctedResponse().get()));
    return out;
}

void wideReduce(benchmark::State& s, Rig& rig, const std::string& name) {
    const std::vector<ResponseCurveFractions> curves = wideFractions(rig);
    std::vector<std::uint32_t> ends;
    std::vector<std::vector<PointF>> points(curves.size());
    bool narrower = false;
    bench::timeFrames(s, name, [&] {
        narrower = !narrower;
        ends.clear();
        for (std::size_t k = 0; k < curves.size(); ++k) {
            reducedResponseCurve(curves[k], kWideWidth - (narrower ? 1.0 : 0.0), kWideHeight, 2.0, &ends, points[k]);
            benchmark::DoNotOptimize(points[k].data());
        }
    });
}
void BM_WideReduce(benchmark::State& s) { wideReduce(s, *smooth, "BM_WideReduce"); }
void BM_WideReduceNoisy(benchmark::State& s) { wideReduce(s, *noisy, "BM_WideReduceNoisy"); }

void wideDraw(benchmark::State& s, Rig& rig, const std::string& name) {
    const std::vector<ResponseCurveFractions> curves = wideFractions(rig);
    std::vector<std::vector<PointF>> reduced[2];
    for (int narrower = 0; narrower < 2; ++narrower)
        for (const ResponseCurveFractions& f : curves)
            reduced[narrower].push_back(reducedResponseCurve(f, kWideWidth - narrower, kWideHeight, 2.0));
    bool narrower = false;
    bench::timeFrames(s, name, [&] {
        narrower = !narrower;
        for (std::size_t k = 0; k < curves.size(); ++k)
            benchmark::DoNotOptimize(responseCurveDrawing(reduced[narrower ? 1 : 0][k], 2.0, k < 8 ? 0.5 : 1.5));
    });
}
void BM_WideDraw(benchmark::State& s) { wideDraw(s, *smooth, "BM_WideDraw"); }
void BM_WideDrawNoisy(benchmark::State& s) { wideDraw(s, *noisy, "BM_WideDrawNoisy"); }

class ChartReporter : public bench::FrameBudgetReporter {
public:
    ChartReporter()
        : FrameBudgetReporter({{"BM_CachedPaint", "chart from the cache, 10 smooth curves, 1000 x 600", bench::kDragHz},
                               {"BM_CachedPaintNoisy", "chart from the cache, 10 noisy curves (worst case)", bench::kDragHz},
                               {"BM_Repaint", "chart repaint, nothing changed", bench::kDragHz},
                               {"BM_ResizePaint", "chart paint after a resize (10 reductions)", bench::kDragHz},
                               {"BM_PlainPaint", "plain QPainter, single-pass curves", bench::kDragHz},
                               {"BM_WideStages", "10 smooth curves reduced and drawn, 2,768 device columns", bench::kDragHz},
                               {"BM_WideStagesNoisy", "10 noisy curves reduced and drawn, 2,768 device columns",
                                bench::kDragHz},
                               {"BM_WideReduce", "10 smooth curves reduced, 2,768 device columns", bench::kDragHz},
                               {"BM_WideReduceNoisy", "10 noisy curves reduced, 2,768 device columns", bench::kDragHz},
                               {"BM_WideDraw", "10 smooth curves' drawings, 2,768 device columns", bench::kDragHz},
                               {"BM_WideDrawNoisy", "10 noisy curves' drawings, 2,768 device columns", bench::kDragHz}}) {}
    void Finalize() override {
        FrameBudgetReporter::Finalize();
        const double one = ms("BM_StageOne"), two = ms("BM_StageTwo"), pass = ms("BM_SinglePassMinMax");
        const double cached = ms("BM_CachedPaint"), plain = ms("BM_PlainPaint");
        const double repaint = ms("BM_Repaint"), resize = ms("BM_ResizePaint"), noisyPaint = ms("BM_CachedPaintNoisy");
        const double bins = static_cast<double>(kBins);
        std::printf("\nper 524,289-bin curve: stage one %.2f ms (%.1f ns/bin), stage two %.2f ms (%.1f ns/bin), "
                    "single-pass min/max %.2f ms (%.1f ns/bin); stages / single pass %.2fx, stage two / single pass "
                    "%.2fx\n",
                    one, one * 1e6 / bins, two, two * 1e6 / bins, pass, pass * 1e6 / bins, ratio(one + two, pass),
                    ratio(two, pass));
        std::printf("chart 1000 x 600 per frame: cached %.2f ms, repaint %.2f ms, after resize %.2f ms, noisy %.2f ms, "
                    "plain QPainter %.2f ms; cached / plain %.2fx; frame %.1f ms\n",
                    cached, repaint, resize, noisyPaint, plain, ratio(cached, plain), kFrameMs);
        bench::summaryRow("curve stage two (reduction), 524,289 bins", bench::figure(two, "ms"), "bound 3 ms",
                          bench::percentText(two / 3.0) + " of the bound", bench::Aim::atMost(two, 3.0, "at most 3 ms"));
        bench::summaryRow("curve stages one + two", bench::figure(one + two, "ms"),
                          "single-pass min/max " + bench::figure(pass, "ms"), bench::timesText(ratio(one + two, pass)) + " its time",
                          bench::Aim::atMost(one + two, kFrameMs, "within the 60 Hz frame"));
        bench::summaryRow("curve stage two (a resize)", bench::figure(two, "ms"),
                          "single-pass min/max " + bench::figure(pass, "ms"), bench::timesText(ratio(two, pass)) + " its time",
                          bench::Aim::atMost(two, kFrameMs, "within the 60 Hz frame"));
        bench::summaryRow("chart paint from the cache", bench::figure(cached, "ms"),
                          "plain QPainter " + bench::figure(plain, "ms"), bench::timesText(ratio(cached, plain)) + " its time",
                          bench::Aim::atMost(ratio(cached, plain), 1.0, "at most plain QPainter's time"));
        bench::summaryRow("chart paint from the cache", bench::figure(cached, "ms"), "60 Hz frame 16.7 ms",
                          bench::percentText(cached / kFrameMs) + " of the frame",
                          bench::Aim::atMost(cached, kFrameMs, "within the frame"));
        bench::summaryRow("chart paint after a resize", bench::figure(resize, "ms"), "60 Hz frame 16.7 ms",
                          bench::percentText(resize / kFrameMs) + " of the frame",
                          bench::Aim::atMost(resize, kFrameMs, "within the frame"));
    }
};

}  // namespace

int main(int argc, char** argv) {
    bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    QApplication::setPalette(ViewTheme::palette(Appearance::Dark));
    FrequencyResponse oneResponse = veltro::bench::roomResponse(0.0f);
    single = &oneResponse;
    Rig smoothRig(0.0f);
    Rig noisyRig(10.0f);
    smooth = &smoothRig;
    noisy = &noisyRig;

    // The peer's points against the chart's reduction, smooth and noisy, before anything is timed.
    for (const auto& [name, response] : {std::pair<const char*, FrequencyResponse>{"smooth", oneResponse},
                                         {"noisy", veltro::bench::roomResponse(0.0f, 10.0f, 7)}}) {
        const auto chart = reducedResponseCurve(responseCurveFractions(response), kWidth, kHeight);
        const auto pass = singlePassMinMax(response, kWidth, kHeight);
        double worst = 0.0;
        for (std::size_t i = 0; i < std::min(chart.size(), pass.size()); ++i)
            worst = std::max({worst, std::fabs(chart[i].x - pass[i].x), std::fabs(chart[i].y - pass[i].y)});
        std::printf("%s curve: chart's reduction %zu points, single pass %zu points, max difference %.3g px\n", name,
                    chart.size(), pass.size(), worst);
    }

    benchmark::RegisterBenchmark("BM_StageOne", BM_StageOne)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_StageTwo", BM_StageTwo)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SinglePassMinMax", BM_SinglePassMinMax)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_CachedPaint", BM_CachedPaint)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_CachedPaintNoisy", BM_CachedPaintNoisy)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Repaint", BM_Repaint)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ResizePaint", BM_ResizePaint)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PlainPaint", BM_PlainPaint)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_WideStages", BM_WideStages)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_WideStagesNoisy", BM_WideStagesNoisy)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_WideReduce", BM_WideReduce)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_WideReduceNoisy", BM_WideReduceNoisy)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_WideDraw", BM_WideDraw)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_WideDrawNoisy", BM_WideDrawNoisy)->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    ChartReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
