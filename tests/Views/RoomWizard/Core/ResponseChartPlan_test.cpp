/*
 * Checks how a measured frequency response becomes the drawn room chart. Bins in range map to
 * exact points, a reduction cuts those to a few per device-pixel column, and a drawing step turns
 * the reduced points into simplified lines and filled columns. The cache tests check that these
 * steps are rerun only when a response or a size changes, and that curves sharing work still match
 * curves reduced alone. The plan tests turn the chart's layers into words or read their primitives
 * by index, so they depend on drawing order. Long synthetic sweeps feed the curve tests, and short
 * hand-made responses feed the cases with known numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Measurement/Session/MeasurementPosition.hpp"
#include "Views/RoomWizard/Core/ResponseChartPlan.hpp"
#include "Views/RoomWizard/Core/RoomWizardReviewTexts.hpp"

namespace veltro {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// At the plain range of 24 to -24 dB, 480 units of height give 10 units per dB with 0 dB at y =
// 240. The width of 1000 covers the three decades from 20 Hz to 20 kHz. The expected positions
// below rest on both.
constexpr double kW = 1000.0, kH = 480.0;

FrequencyResponse response(std::vector<float> hz, std::vector<float> db) { return {std::move(hz), std::move(db), 48000.0}; }

// A 5 s sweep's response at 48 kHz: 524,289 bins from 0 to 24 kHz, a smooth room curve with ripple
// that changes direction inside most pixel columns.
FrequencyResponse sweepResponse() {
    constexpr std::size_t kBins = 524289;
    FrequencyResponse r;
    r.sampleRate = 48000.0;
    r.frequencies.resize(kBins);
    r.magnitudesDb.resize(kBins);
    for (std::size_t i = 0; i < kBins; ++i) {
        // Dividing by kBins - 1 puts the last bin exactly on 24 kHz, with bins about 0.0458 Hz
        // apart. The first bin is 0 Hz, so the level below takes the logarithm of f + 1.
        const double f = 24000.0 * static_cast<double>(i) / static_cast<double>(kBins - 1);
        r.frequencies[i] = static_cast<float>(f);
        // The second sine repeats about every 17 bins, so a column holding hundreds of bins
        // contains many turns. The sum stays within 8 dB of zero, so no level comes near the -100
        // dB at which bins are dropped.
        r.magnitudesDb[i] = static_cast<float>(6.0 * std::sin(std::log(f + 1.0) * 3.0) + 2.0 * std::sin(0.37 * static_cast<double>(i)));
    }
    return r;
}

TEST(ResponseCurve, KeepsBinsInRangeAndMapsThemWithoutClamping) {
    struct Case {
        const char* name;
        float hz, db;
        std::optional<PointF> expected;  // none: dropped
    };
    // 200 Hz is one decade of three, so x = 1000 / 3. At 10 units per dB, -99.9 dB lands at 240 +
    // 999 = 1239 and +30 dB at 240 - 300 = -60: levels outside the chart keep their true position,
    // so a line towards them leaves the chart at the right slope. Bins outside 20 Hz to 20 kHz are
    // dropped instead of moved to an edge.
    const std::vector<Case> cases = {
        {"20 Hz on the left edge", 20.0f, 0.0f, PointF{0.0, kH / 2}},
        {"20 kHz on the right edge", 20000.0f, 0.0f, PointF{kW, kH / 2}},
        {"200 Hz at a third", 200.0f, 24.0f, PointF{kW / 3, 0.0}},
        {"below 20 Hz", 19.9f, 0.0f, std::nullopt},
        {"above 20 kHz", 20000.5f, 0.0f, std::nullopt},
        {"-100 dB", 1000.0f, -100.0f, std::nullopt},
        {"-99.9 dB far below the bottom", 20.0f, -99.9f, PointF{0.0, kH * (99.9 / 48.0 + 0.5)}},
        {"+30 dB above the top", 20.0f, 30.0f, PointF{0.0, -kH * 6.0 / 48.0}},
        {"NaN frequency", kNaN, 0.0f, std::nullopt},
        {"NaN level", 1000.0f, kNaN, std::nullopt},
        {"infinite level", 1000.0f, std::numeric_limits<float>::infinity(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrequencyResponse r = response({c.hz}, {c.db});
        const auto points = ResponseCurve(r, kW, kH).points();
        // A response whose only bin is dropped must give no path elements either, not even a lone
        // Move.
        if (!c.expected) {
            EXPECT_TRUE(points.empty());
            EXPECT_TRUE(ResponseCurve(r, kW, kH).path().empty());
            continue;
        }
        ASSERT_EQ(points.size(), 1u);
        EXPECT_NEAR(points[0].x, c.expected->x, 1e-3);
        EXPECT_NEAR(points[0].y, c.expected->y, 1e-3);
    }
    // Columns are found by flooring x, so a value a hair below zero would put the first bin in
    // column -1. That is why the tolerance above is not enough here.
    EXPECT_EQ(ResponseCurve(response({20.0f}, {0.0f}), kW, kH).points()[0].x, 0.0) << "exactly, not nearly";
}

TEST(ResponseCurve, EndsAtTheMeasuredTopAsTheStatisticsDo) {
    // A sweep that stops below the chart's top (here at 15 kHz): the held levels above are not drawn or counted.
    FrequencyResponse r = response({1000.0f, 10000.0f, 15000.0f, 18000.0f, 20000.0f}, {0.0f, -2.0f, -3.0f, 9.0f, 9.0f});
    // The limit includes its own bin: 1, 10 and 15 kHz stay, which makes three. The two 9 dB bins
    // above it must not raise the peak, which stays at the 0 dB of the first bin.
    r.measuredTopHz = 15000.0f;
    EXPECT_EQ(ResponseCurve(r, kW, kH).points().size(), 3u);
    EXPECT_EQ(roomwizard::responseStats(r).binCount, 3u);
    EXPECT_EQ(roomwizard::responseStats(r).peak, 0.0f);
    // Zero means no measured limit, so all five bins return and the peak becomes 9 dB.
    r.measuredTopHz = 0.0f;
    EXPECT_EQ(ResponseCurve(r, kW, kH).points().size(), 5u);
    EXPECT_EQ(roomwizard::responseStats(r).peak, 9.0f);
}

TEST(ResponseCurve, BridgesSkippedBinsAndWalksTheShorterList) {
    // Six frequencies meet five levels, so 50 Hz has no partner and must not be read past the end
    // of the levels. Of the rest, 25 Hz is not a number, 30 Hz sits on the excluded -100 dB and 19
    // Hz is below the range, which leaves only 20 and 40 Hz.
    const FrequencyResponse r = response({20.0f, 25.0f, 30.0f, 19.0f, 40.0f, 50.0f}, {0.0f, kNaN, -100.0f, 0.0f, 6.0f});
    const PlanPath path = ResponseCurve(r, kW, kH).path();
    ASSERT_EQ(path.elements().size(), 2u) << "40 Hz is joined to 20 Hz; 50 Hz has no level";
    EXPECT_EQ(path.elements()[0].op, PlanPath::Op::Move);
    EXPECT_EQ(path.elements()[1].op, PlanPath::Op::Line);
    EXPECT_EQ(path.elements()[1].p1, roomwizard::chartPoint(40.0f, 6.0f, kW, kH));

    EXPECT_TRUE(ResponseCurve(FrequencyResponse{}, kW, kH).path().empty());
    EXPECT_EQ(ResponseCurve(response({100.0f, 200.0f}, {0.0f}), kW, kH).points().size(), 1u);
}

TEST(ResponseCurve, TheReductionKeepsEveryColumnsEndsAndExtremesOfTheExactPath) {
    // The sweep as measured, and levels in whole dB: many equal levels in a column, where the first
    // of them is kept. Then random noise of +-10 dB, whose extremes lie anywhere in a column, as is
    // and in whole dB (equal extremes in many blocks of a column).
    FrequencyResponse whole = sweepResponse();
    for (float& db : whole.magnitudesDb) db = std::round(db);
    FrequencyResponse noise = sweepResponse();
    // The fixed seed makes the noise repeat from run to run, so a failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> plusMinus10(-10.0f, 10.0f);
    for (float& db : noise.magnitudesDb) db += plusMinus10(random);
    FrequencyResponse wholeNoise = noise;
    for (float& db : wholeNoise.magnitudesDb) db = std::round(db);
    // The loop changes levels only, so its four responses have the same frequencies, and their
    // levels stay well above -100 dB. Each therefore keeps the same bins, and the runs taken from
    // this curve can be applied to the others by index.
    const ResponseCurveFractions sweep = responseCurveFractions(sweepResponse());
    for (const FrequencyResponse& r : {sweepResponse(), whole, noise, wholeNoise}) {
        const ResponseCurveFractions fractions = responseCurveFractions(r);
        // From 20 Hz to 20 kHz at about 0.0458 Hz per bin there are roughly 436,000 bins, so
        // nearly the whole sweep reaches the reduction.
        EXPECT_GT(fractions.size(), 430000u);
        EXPECT_TRUE(fractions.ascending);
        // Columns of one unit, and of half a unit (device pixels at twice the scale).
        for (const auto& [width, scale] : std::vector<std::pair<double, double>>{
                 {1.0, 1.0}, {300.0, 1.0}, {1000.0, 1.0}, {1001.0, 1.0}, {1000.0, 2.0}, {617.0, 1.5}}) {
            SCOPED_TRACE(::testing::Message() << width << " at " << scale);
            const std::vector<PointF> exact = ResponseCurve(r, width, kH).points();
            const std::vector<PointF> reduced = reducedResponseCurve(fractions, width, kH, scale);
            ASSERT_FALSE(reduced.empty());
            // The bisecting reduction of ascending bins keeps the same points as a walk over every bin,
            // and the same whether a column's extremes are found in windows or one by one.
            ResponseCurveFractions walked = fractions;
            // Only the flag changes; the bins still ascend. Clearing it forces the route that
            // needs no order, so the two ways of finding column borders are compared on the same
            // data.
            walked.ascending = false;
            EXPECT_EQ(reducedResponseCurve(walked, width, kH, scale), reduced);
            ResponseCurveFractions otherWay = fractions;
            // Flipping the flag forces the other search for extremes. The flag may change the
            // speed but never the points, including which of several equal levels is kept.
            otherWay.wiggly = !fractions.wiggly;
            EXPECT_EQ(reducedResponseCurve(otherWay, width, kH, scale), reduced);
            // Runs kept by a curve with the same bins and taken from it give the same points.
            std::vector<std::uint32_t> ends;
            // The call fills the empty vector with the run ends. Each end is an index one past its
            // run, so the last one equals the number of kept bins. Passing the filled vector to
            // the next call lets that curve reuse the borders.
            reducedResponseCurve(sweep, width, kH, scale, &ends);
            ASSERT_FALSE(ends.empty());
            EXPECT_EQ(ends.back(), fractions.size());
            EXPECT_EQ(reducedResponseCurve(fractions, width, kH, scale, &ends), reduced);
            EXPECT_EQ(reduced.front(), exact.front());
            EXPECT_EQ(reduced.back(), exact.back());

            // Each column's exact extremes, then the reduced points: a subsequence of the exact ones.
            std::map<double, std::pair<double, double>> extremes;
            // Columns are device pixels, hence the multiplication by scale before flooring. A
            // column seen for the first time starts with the point's own y as both extremes; later
            // points only widen them.
            for (const PointF& p : exact) {
                auto [it, added] = extremes.try_emplace(std::floor(p.x * scale), p.y, p.y);
                it->second.first = std::min(it->second.first, p.y);
                it->second.second = std::max(it->second.second, p.y);
            }
            std::size_t at = 0;
            std::map<double, std::pair<double, double>> reducedExtremes;
            std::map<double, int> perColumn;
            for (const PointF& p : reduced) {
                while (at < exact.size() && !(exact[at] == p)) ++at;
                // The search only moves forwards, and the step after a match uses that point up. A
                // reduced point that was changed, repeated or out of order therefore runs the
                // index to the end and fails here.
                ASSERT_LT(at, exact.size()) << "not an exact point, or out of order";
                ++at;
                const double column = std::floor(p.x * scale);
                ++perColumn[column];
                auto [it, added] = reducedExtremes.try_emplace(column, p.y, p.y);
                it->second.first = std::min(it->second.first, p.y);
                it->second.second = std::max(it->second.second, p.y);
            }
            for (const auto& [column, count] : perColumn) EXPECT_LE(count, 4) << column;
            // Comparing whole maps checks the set of columns as well as their extremes, so a
            // column that vanished or was added would fail too.
            EXPECT_EQ(reducedExtremes, extremes);
            // Each column keeps at most its first, last, highest and lowest point. The extra
            // column is for 20 kHz, which lies at x = width: 1000 units at scale 2 give columns 0
            // to 2000, so at most 8004 points.
            EXPECT_LE(reduced.size(), 4 * (static_cast<std::size_t>(width * scale) + 1));
        }
    }
    EXPECT_FALSE(responseCurveFractions(response({1000.0f, 100.0f}, {0.0f, 0.0f})).ascending);
    // Noise is found wiggly, a smooth curve not.
    EXPECT_TRUE(responseCurveFractions(noise).wiggly);
    FrequencyResponse smooth = sweepResponse();
    for (std::size_t i = 0; i < smooth.magnitudesDb.size(); ++i)
        smooth.magnitudesDb[i] = 6.0f * std::sin(std::log(smooth.frequencies[i] + 1.0f) * 3.0f);
    EXPECT_FALSE(responseCurveFractions(smooth).wiggly);
}

// The curve as painted, at one and two device pixels per unit: where the line reads as a line it is
// stroked, simplified by no more than a tenth of a device pixel; where it doubles back within a
// column by more than a pixel the column is filled from its top to its bottom. Either way every
// reduced point, each column's ends and extremes, stays drawn: a one-bin spike among thousands of
// bins in its column as much as the noise.
TEST(ResponseCurve, TheDrawingKeepsEveryReducedPoint) {
    // The ripple of the sweep is replaced by the slow curve alone. Within a column this hardly
    // turns, so the case expects no filled columns.
    FrequencyResponse smooth = sweepResponse();
    for (std::size_t i = 0; i < smooth.magnitudesDb.size(); ++i)
        smooth.magnitudesDb[i] = 6.0f * std::sin(std::log(smooth.frequencies[i] + 1.0f) * 3.0f);
    FrequencyResponse spike = smooth;
    const std::size_t spikeBin = 400000;  // about 18 kHz, where a column holds hundreds of bins
    // One bin raised by 20 dB makes the line go up and back down inside a single column, which is
    // enough for that column to be filled.
    spike.magnitudesDb[spikeBin] += 20.0f;
    struct Case {
        const char* name;
        // A pointer avoids copying half a million bins per case and lets the loop recognise the
        // spike by its address. The responses are locals that outlive the cases.
        const FrequencyResponse* response;
        bool filled;  // any column filled
    };
    const FrequencyResponse noisy = sweepResponse();  // a 4 dB ripple from bin to bin
    // The smooth curve with its bins in falling frequency: drawn leftwards, column by column.
    FrequencyResponse falling = smooth;
    std::reverse(falling.frequencies.begin(), falling.frequencies.end());
    std::reverse(falling.magnitudesDb.begin(), falling.magnitudesDb.end());
    const std::vector<Case> cases{
        {"smooth", &smooth, false}, {"spike", &spike, true}, {"noisy", &noisy, true}, {"falling", &falling, false}};
    for (const Case& c : cases) {
        const ResponseCurveFractions fractions = responseCurveFractions(*c.response);
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << scale);
            const std::vector<PointF> reduced = reducedResponseCurve(fractions, kW, kH, scale);
            const ResponseCurveDrawing drawing = responseCurveDrawing(reduced, scale, 1.5);
            // The spans are checked in both directions: a curve that doubles back must fill
            // something, and one that reads as a line must fill nothing.
            EXPECT_EQ(!drawing.spans.empty(), c.filled);
            std::vector<std::pair<PointF, PointF>> segments;
            const auto& elements = drawing.lines.elements();
            // A segment runs from the end of the previous element to the end of this one. A Move
            // starts a new piece, so no segment is made across the gap before it.
            for (std::size_t k = 1; k < elements.size(); ++k)
                if (elements[k].op == PlanPath::Op::Line) segments.emplace_back(elements[k - 1].p1, elements[k].p1);
            EXPECT_LT(segments.size(), reduced.size() / 4) << "the line is simplified";
            std::map<double, std::pair<double, double>> filled;
            // The spans carry device-pixel columns, so they are looked up with the same floor(x *
            // scale) that the reduction uses, while top and bottom are compared directly with the
            // points' y.
            for (const ResponseCurveSpan& span : drawing.spans) filled[span.column] = {span.top, span.bottom};
            const auto distance = [](PointF p, PointF a, PointF b) {
                const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
                const double along = (p.x - a.x) * dx + (p.y - a.y) * dy;
                // Clamping measures to the segment rather than to the endless line through it. A
                // segment of no length would divide by zero, so it falls back to the distance from
                // its first end.
                const double t = length2 > 0.0 ? std::clamp(along / length2, 0.0, 1.0) : 0.0;
                return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
            };
            int lost = 0;
            for (const PointF& p : reduced) {
                const auto span = filled.find(std::floor(p.x * scale));
                // A point inside its column's filled span is already drawn, its edges included,
                // and needs no line near it.
                if (span != filled.end() && span->second.first <= p.y && p.y <= span->second.second) continue;
                double nearest = std::numeric_limits<double>::infinity();
                for (const auto& [a, b] : segments) nearest = std::min(nearest, distance(p, a, b));
                // Distances are in chart units, so the scale turns them into device pixels: at
                // scale 2 a line may pass at most 0.05 units from the point. The tiny addition
                // absorbs rounding.
                if (nearest * scale > 0.1 + 1e-9) ++lost;
            }
            EXPECT_EQ(lost, 0);
            if (c.response == &spike) {
                const PointF top =
                    roomwizard::chartPoint(spike.frequencies[spikeBin], spike.magnitudesDb[spikeBin], kW, kH);
                // The comparison is exact, so the spike must survive the reduction as its own
                // point and not as a nearby one.
                EXPECT_NE(std::find(reduced.begin(), reduced.end(), top), reduced.end());
            }
        }
    }
}

MeasurementPosition position(float level) {
    // Every call draws fresh random ids, so two positions are never the same to the cache even
    // with equal levels. A test must keep the object to ask for its id again.
    const ImpulseResponse impulse(Uuid::random(), "Seat", 48000.0, {1.0f}, std::chrono::system_clock::time_point{});
    const FrequencyResponse r = response({20.0f, 1000.0f, 20000.0f}, {level, level, level});
    return MeasurementPosition(Uuid::random(), "Seat", impulse, r, r, std::chrono::system_clock::time_point{});
}

TEST(ResponseCurveCache, CurvesShareTheirRunsOnlyWithCurvesOfTheSameBins) {
    // The average and the corrected preview on the same bins, then the preview on bins as many but
    // every other one moved by 0.4 of their spacing (some into the next column), then on every other
    // bin: each curve is the reduction it has alone, whichever curve was reduced first.
    const FrequencyResponse room = sweepResponse();
    FrequencyResponse lower = room, moved = room, fewer;
    for (float& db : lower.magnitudesDb) db -= 3.0f;
    const float spacing = room.frequencies[1] - room.frequencies[0];
    // Moving by 0.4 of the spacing keeps the bins in ascending order, and the first and last bins,
    // both even, stay put. Comparing only the number of bins and the ends of the list could not
    // tell this response from the room's, yet its column borders differ.
    for (std::size_t i = 1; i < moved.frequencies.size(); i += 2) moved.frequencies[i] += 0.4f * spacing;
    for (std::size_t i = 0; i < room.frequencies.size(); i += 2) {
        fewer.frequencies.push_back(room.frequencies[i]);
        fewer.magnitudesDb.push_back(room.magnitudesDb[i]);
    }
    const ResponseCurveGeometry sizes[] = {{1000.0, kH, 2.0, 1.0}, {617.0, kH, 1.5, 1.0}};
    const auto alone = [](const FrequencyResponse& r, const ResponseCurveGeometry& g) {
        return reducedResponseCurve(responseCurveFractions(r), g.width, g.height, g.scale);
    };
    ResponseCurveCache cache;
    const auto average = ResponseCurveKey::average(), corrected = ResponseCurveKey::corrected();
    cache.setResponse(average, room);
    // The lowered curve comes twice, so sharing is also checked when the preview returns to the
    // average's bins after having had different ones.
    for (const FrequencyResponse& preview : {lower, moved, fewer, lower}) {
        cache.setResponse(corrected, preview);
        for (const ResponseCurveGeometry& g : sizes) {
            SCOPED_TRACE(::testing::Message() << g.width << " at " << g.scale);
            EXPECT_EQ(cache.curve(average, g).points, alone(room, g));
            EXPECT_EQ(cache.curve(corrected, g).points, alone(preview, g));
        }
        // The preview reduced first.
        cache.setResponse(average, room);
        // The order of requests is reversed here, since the curve asked for first may be the one
        // whose runs the other takes. Neither order may alter the points.
        EXPECT_EQ(cache.curve(corrected, sizes[0]).points, alone(preview, sizes[0]));
        EXPECT_EQ(cache.curve(average, sizes[0]).points, alone(room, sizes[0]));
    }
}

TEST(ResponseCurveCache, RebuildsTheFirstStageOnAResponseAndTheSecondOnASize) {
    using Builds = ResponseCurveCache::Builds;
    ResponseCurveCache cache;
    const auto average = ResponseCurveKey::average();
    cache.setResponse(average, response({20.0f, 20000.0f}, {0.0f, 0.0f}));
    EXPECT_EQ(cache.curve(average, {100, 50}).points.size(), 2u);
    // The same size again must build nothing, so the counts of first and second stage stay at one
    // each.
    cache.curve(average, {100, 50});
    EXPECT_EQ(cache.builds(average), (Builds{1, 1}));
    // 20 kHz lies on the right edge, so its x equals the new width. This shows that the points
    // were placed again and not taken from the size before.
    EXPECT_EQ(cache.curve(average, {200, 50}).points.back().x, 200.0);
    EXPECT_EQ(cache.builds(average), (Builds{1, 2})) << "a size costs the second stage only";
    cache.setResponse(average, response({20.0f}, {0.0f}));
    EXPECT_EQ(cache.curve(average, {200, 50}).points.size(), 1u);
    // A new response costs one more first stage, and the next request one more second stage, even
    // though the size is unchanged.
    EXPECT_EQ(cache.builds(average), (Builds{2, 3}));
    // Setting no response removes the entry. Asking for its curve afterwards gives an empty one
    // instead of failing.
    cache.setResponse(average, std::nullopt);
    EXPECT_FALSE(cache.contains(average));
    EXPECT_TRUE(cache.curve(average, {200, 50}).points.empty());

    // Positions by id: a new one costs one curve, a removed one is dropped.
    const MeasurementPosition a = position(-3.0f), b = position(3.0f);
    cache.syncPositions({a});
    cache.curve(ResponseCurveKey::position(a.id()), {200, 50});
    cache.syncPositions({a, b});
    EXPECT_EQ(cache.builds(ResponseCurveKey::position(a.id())), (Builds{1, 1}));
    // This position was synced but its curve was not yet requested: the first stage is built on
    // syncing, the second waits until a size is known. The other position kept its counts through
    // the second sync.
    EXPECT_EQ(cache.builds(ResponseCurveKey::position(b.id())), (Builds{1, 0}));
    cache.syncPositions({b});
    EXPECT_FALSE(cache.contains(ResponseCurveKey::position(a.id())));
    // Only the remaining position is left. The earlier request for the removed average must not
    // have created an entry, or the size would be two.
    EXPECT_EQ(cache.size(), 1u);
}

// The plan as words: one per layer or primitive, in drawing order.
std::string describe(const ResponseChartPlan& plan) {
    std::string out;
    const auto add = [&out](const std::string& word) { out += (out.empty() ? "" : " ") + word; };
    for (const auto& layer : plan.layers) {
        if (std::holds_alternative<ResponseChartPlan::Grid>(layer)) {
            add("grid");
        } else if (const auto* curve = std::get_if<ResponseChartPlan::Curve>(&layer)) {
            using Kind = ResponseCurveKey::Kind;
            add(curve->key.kind == Kind::Position ? "position" : curve->key.kind == Kind::Average ? "average" : "corrected");
        } else if (std::holds_alternative<ResponseChartPlan::Symbol>(layer)) {
            add("symbol");
        } else {
            // The last branch takes the layer as a DrawPlan, and std::get throws if it is
            // something else, so a new kind of layer needs its own branch above. A stroked shape
            // reads as a marker and one with only a fill as "fill"; a primitive not named here
            // reads as "rect".
            for (const auto& item : std::get<DrawPlan>(layer).primitives()) {
                if (const auto* text = std::get_if<PlanText>(&item)) add("'" + text->text + "'");
                else if (std::holds_alternative<PlanLine>(item)) add("line");
                else if (const auto* shape = std::get_if<PlanShape>(&item)) add(shape->stroke ? "marker" : "fill");
                else add("rect");
            }
        }
    }
    return out;
}

ResponseChartTextMetrics metrics() {
    ResponseChartTextMetrics m;
    // Five units per character stand in for font measuring, so legend widths can be worked out by
    // hand: the nine letters of "Corrected" give 45.
    m.legendLabelWidth = [](const std::string& text) { return 5.0 * static_cast<double>(text.size()); };
    return m;
}

TEST(ResponseChartPlan, TheLevelRangeFollowsTheCurvesAndTheirMarks) {
    using roomwizard::ChartLevelRange;
    // In the widest case the range from 18 to -78 dB spans 96 dB and the -99 dB bin stays below
    // its bottom: when not everything fits, the loud end is kept. Marks widen the range as curves
    // do, as the -20 dB mark shows.
    const struct {
        const char* what;
        std::vector<float> levels;  // one curve's bins, 20 Hz upwards
        std::vector<float> marks;
        ChartLevelRange range;
    } cases[] = {
        {"no curve: the plain range", {}, {0.0f}, {24, -24}},
        {"a curve around 0 dB", {-10.0f, 8.0f, 2.0f}, {0.0f}, {24, -24}},
        {"a bus at -7 dB with its ripple", {-19.0f, -7.0f, 4.0f}, {0.0f}, {18, -30}},
        {"a quiet recording and the 0 dB line: a wider span", {-62.0f, -58.0f}, {0.0f}, {12, -72}},
        {"a mark below the curve", {-3.0f, 3.0f}, {-20.0f}, {18, -30}},
        {"wider than the widest span: the top stays", {-200.0f, -99.0f, 10.0f}, {0.0f}, {18, -78}},
        {"bins the chart leaves out count for nothing", {kNaN, 3.0f}, {0.0f}, {24, -24}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> hz;
        // Each level gets a bin one decade above the last: 20, 200, 2000 Hz. A case can have four
        // levels before its bins leave the chart and stop counting.
        for (std::size_t i = 0; i < c.levels.size(); ++i) hz.push_back(20.0f * std::pow(10.0f, static_cast<float>(i)));
        const FrequencyResponse curve = response(hz, c.levels);
        const ChartLevelRange range = roomwizard::chartLevelRange(roomwizard::chartLevelExtent({&curve}), c.marks);
        EXPECT_EQ(range.top, c.range.top);
        EXPECT_EQ(range.bottom, c.range.bottom);
        EXPECT_EQ(range.top % 6, 0);
        EXPECT_LE(range.top - range.bottom, roomwizard::kChartMaximumSpanDb);
    }
    // The curves' fractions placed in a range land where the range puts their levels.
    const ChartLevelRange range{18, -30};
    const roomwizard::ChartCurvePlacement place = roomwizard::chartCurvePlacement(range, kH);
    for (float db : {-30.0f, -7.0f, 0.0f, 18.0f})
        EXPECT_NEAR(kH * place.scale * static_cast<double>(roomwizard::chartLevelFraction(db)) + place.offset,
                    roomwizard::chartLevelY(db, range, kH), 1e-3) << db;
}

TEST(ResponseChartPlan, LayersFollowTheSession) {
    // The third band has no usable frequency. It must get no marker, and its NaN must not reach
    // any primitive, which the allFinite check below confirms.
    const CorrectionBand cut(100.0f, 4.0f, -6.0f), boost(1000.0f, 2.0f, 3.0f), lost(kNaN, 1.0f, 0.0f);
    const std::vector<Uuid> two = {Uuid::random(), Uuid::random()};
    struct Case {
        const char* name;
        ResponseChartContent content;
        std::string expected;
    };
    const std::string empty = "symbol 'Run a measurement to see the room frequency response'";
    // The words also fix the order: the zero line, then markers, then the legend's box, swatches
    // and labels. Only a PEQ correction shows its bands, and it does so even without an average.
    // "Positions" joins the legend with two positions but not with one.
    const std::vector<Case> cases = {
        {"nothing", {kW, kH, {}, false, false, std::nullopt, CorrectionType::fir, {}}, "fill grid " + empty},
        {"positions without an average", {kW, kH, two, false, false, std::nullopt, CorrectionType::fir, {}},
         "fill grid position position " + empty},
        {"one position", {kW, kH, {two[0]}, true, false, std::nullopt, CorrectionType::fir, {}},
         "fill grid position average line fill fill 'Measured'"},
        {"corrected preview, two positions", {kW, kH, two, true, true, std::nullopt, CorrectionType::fir, {}},
         "fill grid position position average corrected line fill fill 'Measured' fill 'Corrected' fill 'Positions'"},
        {"bands of an FIR correction", {kW, kH, {}, true, true, std::vector{cut, boost}, CorrectionType::fir, {}},
         "fill grid average corrected line fill fill 'Measured' fill 'Corrected'"},
        {"bands of a PEQ correction, one not a number",
         {kW, kH, {}, true, false, std::vector{cut, lost, boost}, CorrectionType::peq, {}},
         "fill grid average line marker marker fill fill 'Measured'"},
        {"markers without an average", {kW, kH, {}, false, false, std::vector{cut}, CorrectionType::peq, {}},
         "fill grid marker " + empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResponseChartPlan plan = responseChartPlan(c.content, metrics());
        EXPECT_EQ(describe(plan), c.expected);
        for (const auto& layer : plan.layers) {
            if (const auto* draw = std::get_if<DrawPlan>(&layer)) {
                EXPECT_TRUE(draw->allFinite());
            }
        }
    }
}

TEST(ResponseChartPlan, PlacesTheZeroLineMarkersAndLegend) {
    const CorrectionBand cut(100.0f, 4.0f, -6.0f);
    // The fixed indexes below rely on this content: with a single PEQ band the front layer starts
    // with the zero line, one marker and the legend box. A second band would move the box to index
    // 3.
    const ResponseChartPlan plan = responseChartPlan(
        {kW, kH, {Uuid::random(), Uuid::random()}, true, true, std::vector{cut}, CorrectionType::peq, {}}, metrics());
    const auto& background = std::get<DrawPlan>(plan.layers.front());
    EXPECT_EQ(std::get<PlanShape>(background.primitives()[0]).fill->color, PlanColor::explicitValue({15, 15, 15, 255}));

    const auto& front = std::get<DrawPlan>(plan.layers.back());
    const auto& zero = std::get<PlanLine>(front.primitives()[0]);
    EXPECT_EQ(zero.from, (PointF{0.0, kH / 2}));
    EXPECT_EQ(zero.to, (PointF{kW, kH / 2}));
    EXPECT_EQ(zero.stroke.dashes, (std::vector<double>{6.0, 4.0}));
    EXPECT_EQ(zero.stroke.color, PlanColor::named(ColorRole::Green, 0.2));

    const auto& marker = std::get<PlanShape>(front.primitives()[1]);
    // 100 Hz lies at about x = 233 and -6 dB at y = 240 + 60 = 300. The circle's path starts at
    // its rightmost point, 4 units to the right of that centre.
    const PointF centre = roomwizard::chartPoint(100.0f, -6.0f, kW, kH);
    EXPECT_GT(centre.y, kH / 2) << "a cut sits below the 0 dB line";
    EXPECT_EQ(marker.path.elements().front().p1.x, centre.x + 4.0) << "an 8 x 8 circle around the band";
    EXPECT_EQ(marker.stroke->width, 1.5);
    EXPECT_EQ(marker.stroke->cap, LineCap::Butt);
    EXPECT_EQ(marker.stroke->join, LineJoin::Miter);
    EXPECT_EQ(marker.stroke->miterLimit, 10.0);

    // The box: 8 in from the top-right corner, 8 around a column as wide as its widest entry, and
    // every entry's label ending on the column's trailing edge.
    const auto& box = std::get<PlanShape>(front.primitives()[2]);
    EXPECT_EQ(box.fill->color, PlanColor::named(ColorRole::Black, 0.5));
    double left = kW, right = 0.0, top = kH;
    for (const auto& e : box.path.elements()) {
        for (const PointF& p : {e.p1, e.p2, e.p3}) {
            // Points an element does not use are left at the origin and would pull the left and
            // top edges to zero. The box sits at the right of the chart, so none of its real
            // points is lost by skipping them.
            if (p == PointF{}) continue;
            left = std::min(left, p.x), right = std::max(right, p.x), top = std::min(top, p.y);
        }
    }
    EXPECT_NEAR(right, kW - 8.0, 1e-9);
    EXPECT_NEAR(top, 8.0, 1e-9);
    // The widest entry is 18 units plus a 45-unit label, so 63. With 8 units of padding on both
    // sides and 8 from the chart's edge, the box starts at 1000 - 8 - 63 - 16 = 913, and the
    // labels end at 984.
    const double widest = 14.0 + 4.0 + 5.0 * 9;  // "Corrected", "Positions"
    std::vector<std::string> labels;
    for (const auto& item : front.primitives()) {
        const auto* text = std::get_if<PlanText>(&item);
        if (text == nullptr) continue;
        labels.push_back(text->text);
        EXPECT_NEAR(text->box.right(), kW - 16.0, 1e-9) << text->text;
        EXPECT_EQ(text->pixelSize, std::optional<int>(9));
        EXPECT_EQ(text->color, PlanColor::named(ColorRole::White, 0.6));
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Measured", "Corrected", "Positions"}));
    EXPECT_NEAR(left, kW - 8.0 - widest - 16.0, 1e-9);
}

}  // namespace
}  // namespace veltro
