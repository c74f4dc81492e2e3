/*
 * Draws the response chart off-screen and checks its plan, its pixels and its work counts. Values
 * written into a measurement session reach the chart through the readings built on it. The chart
 * makes a plan of layers, and the plan is painted with curves taken from a cache that works in two
 * stages. Some tests stop at the plan, and two paint into an image and read pixels back. The last
 * runs whole simulated sweeps in a live wizard and compares paint and build counts before and
 * after, so the moment at which a count is read matters there.
 */
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Views/RoomWizard/Core/RoomWizardReadings.hpp"
#include "Views/RoomWizard/ResponseChart.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/Support/RoomWizardTest.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/RoomWizard/Core/WizardFaces.hpp"

namespace veltro::testing {
namespace {

using namespace std::chrono_literals;

// A smooth room curve on a log grid of `bins` points from 10 Hz to 24 kHz, shifted by `offsetDb`.
FrequencyResponse roomCurve(float offsetDb, int bins = 4000) {
    // The grid takes bins - 1 as a divisor, so a curve needs at least two points. Both vectors
    // grow together, one entry each per bin, and index i in one belongs to index i in the other.
    FrequencyResponse r;
    r.sampleRate = 48000.0;
    for (int i = 0; i < bins; ++i) {
        // Equal steps in i are equal frequency ratios: i = 0 gives 10 Hz, and i = bins - 1 gives
        // 10 * 2400 = 24000 Hz, half the sample rate.
        const double f = 10.0 * std::pow(2400.0, static_cast<double>(i) / (bins - 1));
        // Adds an 8 dB hump at 60 Hz, a 5 dB dip at 180 Hz, a ripple of up to 3 dB either way and
        // a fall of 6 dB per octave above 8 kHz. At 24 kHz the fall is 6 * log2(3), about 9.5 dB.
        // The offset moves the whole curve without changing its shape.
        const double db = static_cast<double>(offsetDb) + 8.0 * std::exp(-std::pow(std::log(f / 60.0), 2.0) * 2.0) -
                          5.0 * std::exp(-std::pow(std::log(f / 180.0), 2.0) * 6.0) + 3.0 * std::sin(std::log(f) * 4.0) -
                          (f > 8000.0 ? 6.0 * std::log2(f / 8000.0) : 0.0);
        r.frequencies.push_back(static_cast<float>(f));
        r.magnitudesDb.push_back(static_cast<float>(db));
    }
    return r;
}

// Both response arguments get the same curve and the impulse is a single sample, so nothing here
// is consistent as acoustics. The chart tests need just an id, a label and a level.
MeasurementPosition seat(const char* label, float offsetDb) {
    const ImpulseResponse impulse(Uuid::random(), label, 48000.0, {1.0f}, std::chrono::system_clock::now());
    return MeasurementPosition(Uuid::random(), label, impulse, roomCurve(offsetDb), roomCurve(offsetDb),
                               std::chrono::system_clock::now());
}

// Members are initialised in the order they are declared, and the readings are built from the
// session, so the session has to stay first.
class ResponseChartTest : public RoomWizardTest {
protected:
    std::shared_ptr<MeasurementSession> session = MeasurementSession::make(microphoneInput());
    // What a wizard's presenter publishes of the session.
    const roomwizard::RoomWizardReadings readings =
        roomwizard::RoomWizardReadings::of(workflowsOf(session), state().buses().outputBusConfigs,
                                           state().buses().programMutes, state().buses().trialHeld);
};

// The curves a chart's plan draws.
std::vector<ResponseCurveKey> chartCurves(const ResponseChartView& chart) {
    std::vector<ResponseCurveKey> curves;
    // Layers that hold something other than a curve are skipped, and the keys keep the order in
    // which the plan draws them.
    for (const auto& layer : chart.plan().layers)
        if (const auto* curve = std::get_if<ResponseChartPlan::Curve>(&layer)) curves.push_back(curve->key);
    return curves;
}

TEST_F(ResponseChartTest, CapturesTheFilledAndTheEmptyChart) {
    // The chart is built while the session has no results. What is set further down must therefore
    // reach it through the readings, not through its constructor.
    ResponseChartView chart(readings);
    chart.resize(720, 420);
    capture(&chart, QStringLiteral("ResponseChart-empty"));
    EXPECT_TRUE(chartCurves(chart).empty());

    MeasurementSessionTestAccess::setAlways(session->positions(), {seat("Sofa", 2.0f), seat("Desk", -2.5f), seat("Door", 0.5f)});
    MeasurementSessionTestAccess::set(session->averagedSmoothedResponse(), roomCurve(0.0f));
    FrequencyResponse corrected = roomCurve(0.0f);
    // A quarter of each dB value gives a flatter curve that still differs from the average: a
    // point at 8 dB moves to 2 dB.
    for (float& db : corrected.magnitudesDb) db *= 0.25f;
    MeasurementSessionTestAccess::set(session->correctedResponse(), corrected);
    MeasurementSessionTestAccess::set(session->correctionType(), CorrectionType::peq);
    MeasurementSessionTestAccess::set(session->correctionPEQBands(), std::vector<CorrectionBand>{{60.0f, 4.0f, -7.0f}, {180.0f, 3.0f, 4.0f}, {900.0f, 2.0f, -2.5f}});
    capture(&chart, QStringLiteral("ResponseChart-filled"));

    // A curve per seat, the average and the corrected curve, the chart inside the view.
    const std::vector<ResponseCurveKey> filled = chartCurves(chart);
    for (const MeasurementPosition& position : session->positions().get())
        EXPECT_NE(std::find(filled.begin(), filled.end(), ResponseCurveKey::position(position.id())), filled.end())
            << position.label();
    EXPECT_NE(std::find(filled.begin(), filled.end(), ResponseCurveKey::average()), filled.end());
    EXPECT_NE(std::find(filled.begin(), filled.end(), ResponseCurveKey::corrected()), filled.end());
    // Three seats, the average and the corrected curve make five. Together with the lookups above,
    // the count rules out a curve drawn twice or one left over.
    EXPECT_EQ(filled.size(), 5u);
    // toAlignedRect rounds outwards to whole pixels, so even a fraction of a pixel outside the
    // widget fails here.
    EXPECT_TRUE(QRect(QPoint(0, 0), chart.size()).contains(chart.chartRect().toAlignedRect()));
}

// A bus measured well below 0 dB: its curve is drawn inside the chart, not off its bottom.
TEST_F(ResponseChartTest, TheRangeFollowsABusMeasuredBelowZero) {
    ResponseChartView chart(readings);
    chart.resize(720, 420);
    MeasurementSessionTestAccess::setAlways(session->positions(), {seat("Sofa", -19.0f)});
    MeasurementSessionTestAccess::set(session->averagedSmoothedResponse(), roomCurve(-19.0f));
    // The plan is asked for without painting, so the range checked below comes straight from the
    // session's values.
    const ResponseChartPlan plan = chart.plan();
    const auto grid = std::find_if(plan.layers.begin(), plan.layers.end(),
                                   [](const auto& layer) { return std::holds_alternative<ResponseChartPlan::Grid>(layer); });
    // Stops the test before the iterator is dereferenced if the plan has no grid.
    ASSERT_NE(grid, plan.layers.end());
    const roomwizard::ChartLevelRange range = std::get<ResponseChartPlan::Grid>(*grid).range;
    EXPECT_LT(range.bottom, -24);
    // Every drawn bin of the average lies inside the chart area.
    const FrequencyResponse& average = *session->averagedSmoothedResponse().get();
    const double height = chart.chartRect().height();
    for (std::size_t i = 0; i < average.magnitudesDb.size(); ++i) {
        // A bin the chart leaves out may lie anywhere, so it is not held to the chart's height.
        if (!roomwizard::chartKeepsBin(average.frequencies[i], average.magnitudesDb[i])) continue;
        const double y = roomwizard::chartLevelY(average.magnitudesDb[i], range, height);
        // The vertical position runs from 0 to the chart's height. ASSERT ends the test at the
        // first bin outside, where EXPECT could report thousands of them.
        ASSERT_GE(y, 0.0) << average.frequencies[i];
        ASSERT_LE(y, height) << average.frequencies[i];
    }
    capture(&chart, QStringLiteral("ResponseChart-below-zero"));
}

// Curves in one colour at different opacities have their filled columns composed together and
// blended once: drawn one group after the other instead, the picture is the same but for rounding.
// Noise makes nearly every column double back, so it is filled; at two and one and a half device
// pixels per unit.
TEST_F(ResponseChartTest, FilledColumnsOfOneColourAreComposedTogether) {
    // A fixed seed repeats the same noise on each run with the same standard library, which keeps
    // the pixel comparison repeatable.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> plusMinus(-8.0f, 8.0f);
    // 20000 bins on an image 800 device pixels wide would be 25 to a column if all were drawn, and
    // noise of up to 8 dB either way makes the line turn back within a column.
    const auto noisy = [&](float offsetDb) {
        FrequencyResponse r = roomCurve(offsetDb, 20000);
        for (float& db : r.magnitudesDb) db += plusMinus(random);
        return r;
    };
    const Uuid seatId = Uuid::random();
    ResponseCurveCache cache;
    // The responses go straight into the cache, with no session involved. Their keys must match
    // the curves named in the content below, because the plan carries keys and the painter gets
    // the data from this cache.
    cache.setResponse(ResponseCurveKey::position(seatId), noisy(3.0f));
    cache.setResponse(ResponseCurveKey::average(), noisy(0.0f));
    constexpr double kW = 400.0, kH = 240.0;
    ResponseChartContent content;
    content.width = kW;
    content.height = kH;
    content.positions = {seatId};
    content.hasAverage = true;
    const ResponseChartPlan together = responseChartPlan(content, ResponseChartView::textMetrics());
    // The same plan with an empty layer between the seat's curve and the average's.
    ResponseChartPlan apart = together;
    const auto average = std::find_if(apart.layers.begin(), apart.layers.end(), [](const auto& layer) {
        const auto* curve = std::get_if<ResponseChartPlan::Curve>(&layer);
        // The null check comes first because get_if returns null for layers of other kinds.
        return curve != nullptr && curve->key == ResponseCurveKey::average();
    });
    ASSERT_NE(average, apart.layers.end());
    // The empty layer paints nothing, but the two curves no longer follow each other directly, so
    // they cannot be composed as one group. Inserting may move the layers, so the iterator is not
    // used after this.
    apart.layers.insert(average, DrawPlan{});

    for (const double ratio : {2.0, 1.5}) {
        SCOPED_TRACE(ratio);
        const auto render = [&](const ResponseChartPlan& plan) {
            // Both ratios give whole image sizes, 800 by 480 and 600 by 360, so the casts cut
            // nothing off.
            QImage image(static_cast<int>(kW * ratio), static_cast<int>(kH * ratio), QImage::Format_ARGB32_Premultiplied);
            // Set before the painter starts, so that it works in chart units and one unit covers 2
            // or 1.5 device pixels.
            image.setDevicePixelRatio(ratio);
            // An opaque ground defines every pixel, so differences can come just from the curves
            // and what is drawn with them.
            image.fill(Qt::black);
            QPainter painter(&image);
            ResponseChartView::paintChart(painter, plan, cache, kW, kH, Appearance::Dark);
            return image;
        };
        const QImage one = render(together), two = render(apart);
        int differ = 0, most = 0;
        for (int y = 0; y < one.height(); ++y)
            for (int x = 0; x < one.width(); ++x) {
                const QRgb a = one.pixel(x, y), b = two.pixel(x, y);
                // The largest difference over the four channels decides for the pixel. A pixel off
                // by 1 in red and 3 in blue counts once and gives 3.
                const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                differ += d > 0 ? 1 : 0;
                most = std::max(most, d);
            }
        EXPECT_LE(most, 3) << "more than rounding";
        // Without this check the test would also pass if grouping never happened, since both
        // renderings would then be identical.
        EXPECT_GT(differ, 0) << "blended once, the rounding shows somewhere";
    }
}

TEST_F(ResponseChartTest, TheZeroLineIsDashedSixOnFourOff) {
    ResponseChartContent content;
    content.width = 400;
    content.height = 200;
    content.hasAverage = true;
    const ResponseChartPlan plan = responseChartPlan(content, ResponseChartView::textMetrics());
    // Relies on the last layer being a DrawPlan whose first primitive is the zero line. std::get
    // throws if either is of another kind.
    const auto& front = std::get<DrawPlan>(plan.layers.back());
    DrawPlan line;
    // The zero line is copied alone into a new plan, so no grid line or label can light a pixel in
    // the rows read below.
    line.line(std::get<PlanLine>(front.primitives()[0]).from, std::get<PlanLine>(front.primitives()[0]).to,
              std::get<PlanLine>(front.primitives()[0]).stroke);

    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    PlanPainter::paint(painter, line, Appearance::Dark);
    // The painter is ended before the image is read.
    painter.end();
    // Rows 99 and 100 hold the 1-px line at y = 100 between them; a column is lit where either is.
    std::string pattern;
    // Forty columns hold four periods of ten. The expected text also fixes the phase: the first
    // dash begins at column 0.
    for (int x = 0; x < 40; ++x) {
        // On black, any green above 0 is paint, so a faint antialiased pixel counts as lit.
        const bool lit = qGreen(image.pixel(x, 99)) > 0 || qGreen(image.pixel(x, 100)) > 0;
        pattern += lit ? '#' : '.';
    }
    EXPECT_EQ(pattern, "######....######....######....######....");
}

// The wizard in its split layout on a measured room: the chart follows only the fields it reads.
TEST_F(ResponseChartTest, RepaintsAndRebuildsOnlyWhatAMeasurementChanges) {
    const OutputBusConfig mains = addBus("Mains", "sim:mains");
    // Selected before the wizard opens, because the wizard takes over the controller's bus when it
    // appears and its session has none.
    state().buses().selectBus(mains.id);
    addMicrophone();
    placeMicrophone({SimulatedRoomPath{"sim:mains", {1.0f, 0.0f, 0.3f}, 0.5, 0.01, {}}});
    startProcessingAndSettle();

    // In a tab, as the Operator window holds it: a layout request from the wizard repaints the tab.
    auto window = std::make_unique<QWidget>();
    auto* wizard = new RoomCorrectionView(wizardFaces(state()), WizardStep::measure);
    auto* windowLayout = new QVBoxLayout(window.get());
    windowLayout->setContentsMargins(0, 0, 0, 0);
    // The layout hands the wizard to the window, which deletes it. Chart, cache and session
    // references below are good until the window is reset.
    windowLayout->addWidget(wizard);
    window->resize(1100, 700);
    window->show();
    activate(window.get());
    pump();
    MeasurementSession& s = sessionOf(wizard->presenter());
    ASSERT_FALSE(s.inputDevices().get().empty());
    MeasurementSessionTestAccess::set(s.selectedInputDevice(), s.inputDevices().get().front());
    // A one-second sweep keeps the simulated time short.
    MeasurementSessionTestAccess::set(s.sweepDurationSecs(), 1.0f);
    const auto measure = [&](const char* label) {
        // Starts the measurement and lets the presenter follow it, but does not wait for the end.
        // The caller advances virtual time until its own condition holds.
        wizard->presenter().awaitOperation(s.runMeasurement(label));
        pump();
    };
    const auto idleWith = [&](std::size_t n) {
        // The count is captured by value because the returned predicate outlives this call, while
        // the session outlives the predicate.
        return [&s, n] { return s.positions().get().size() == n && !s.isOperationActive(); };
    };

    // The wizard-only layout hides the chart: it does no work.
    auto* chart = byName<ResponseChartView>(wizard, "responseChart");
    ASSERT_NE(chart, nullptr);
    ASSERT_FALSE(wizard->showsSplitLayout());
    // An average without any position does not split the layout, so the hidden chart is given new
    // data it could react to.
    MeasurementSessionTestAccess::set(s.averagedSmoothedResponse(), FrequencyResponse({20.0f, 20000.0f}, {0.0f, 0.0f}, 48000.0));
    pump();
    EXPECT_EQ(chart->paintCount(), 0);
    EXPECT_EQ(chart->curveCache().totalBuilds(), (ResponseCurveCache::Builds{0, 0}));

    measure("Sofa");
    ASSERT_TRUE(advanceUntil(idleWith(1), 30s)) << s.phase().get().message();
    ASSERT_TRUE(wizard->showsSplitLayout());
    pump();
    const Uuid first = s.positions().get()[0].id();
    const auto firstKey = ResponseCurveKey::position(first);
    const auto averageKey = ResponseCurveKey::average();
    const ResponseCurveCache& cache = chart->curveCache();
    // The first number counts the curve's first stage (fractions), the second its second stage
    // (reductions). One of each means the curve was built once since it appeared.
    EXPECT_EQ(cache.builds(firstKey), (ResponseCurveCache::Builds{1, 1}));

    // The second sweep, with its progress and level posts: no paint, no rebuild. (Its start may
    // lay the tab out once.)
    const ResponseCurveCache::Builds totalBefore = cache.totalBuilds();
    // Copied before the sweep starts, since the cache goes on counting. The average has been built
    // before, so further down just its increase is checked.
    const ResponseCurveCache::Builds averageBefore = cache.builds(averageKey);
    int phaseChanges = 0;
    auto counter = s.phase().changed.connect([&](const MeasurementPhase&) { ++phaseChanges; });
    measure("Desk");
    ASSERT_TRUE(advanceUntil(
        [&] {
            const MeasurementPhase& phase = s.phase().get();
            return phase.phaseCase() == MeasurementPhase::Case::playingSweep && phase.progress() > 0.0;
        },
        30s));
    // Read after the sweep has shown progress, so a layout and repaint caused by its start is
    // already counted.
    const int paintsBefore = chart->paintCount();
    bool quiet = true;
    ASSERT_TRUE(advanceUntil(
        [&] {
            // The predicate does the checking while it waits. Until the second position arrives,
            // each call compares the counts, and one mismatch keeps quiet false for good. The call
            // that sees the new position checks nothing, because that change may repaint the
            // chart.
            if (s.positions().get().size() == 1) {
                quiet = quiet && chart->paintCount() == paintsBefore && cache.totalBuilds() == totalBefore;
                return false;
            }
            return true;
        },
        30s));
    counter.disconnect();
    // Without progress posts the quiet check would prove nothing.
    EXPECT_GT(phaseChanges, 2) << "the sweep posted its progress";
    EXPECT_TRUE(quiet) << "the chart painted or rebuilt during the sweep";

    // The new position: its curve and the average, once; the old curve stays.
    pump();
    const Uuid second = s.positions().get()[1].id();
    EXPECT_EQ(cache.builds(firstKey), (ResponseCurveCache::Builds{1, 1}));
    EXPECT_EQ(cache.builds(ResponseCurveKey::position(second)), (ResponseCurveCache::Builds{1, 1}));
    EXPECT_EQ(cache.builds(averageKey).fractions, averageBefore.fractions + 1);
    // The new curve and the new average arrive together and cost one paint, not one each.
    EXPECT_EQ(chart->paintCount(), paintsBefore + 1);
    ASSERT_TRUE(advanceUntil(idleWith(2), 5s));
    EXPECT_EQ(chart->paintCount(), paintsBefore + 1) << "the phase's return to idle is not the chart's";

    // A resize: every curve's second stage, no first stage.
    const ResponseCurveCache::Builds beforeResize = cache.totalBuilds();
    window->resize(1200, 760);
    pump();
    EXPECT_EQ(cache.totalBuilds().fractions, beforeResize.fractions);
    // The width changed, so each cached curve is reduced again: with three curves in the cache the
    // count would rise by three.
    EXPECT_EQ(cache.totalBuilds().reductions, beforeResize.reductions + static_cast<int>(cache.size()));

    // The window goes before processing stops, and the extra 300 ms of virtual time let the stop
    // play out.
    window.reset();
    state().processing().stopProcessing(true);
    advance(300ms);
}

}  // namespace
}  // namespace veltro::testing
