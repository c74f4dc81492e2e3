#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Models/EQBand.hpp"
#include "Views/Widgets/Kit/Core/EQResponseShapes.hpp"

namespace veltro {
namespace {

// The defaults give a 1 kHz peak with 0 dB of gain, so a test names just the values it cares
// about. The type goes in as text and is stored as the code eqBandTypeCode returns for it.
EQBand band(std::string_view type = "peaking", float frequency = 1000.0f, float q = 1.0f, float gainDb = 0.0f) {
    return EQBand{frequency, q, gainDb, eqBandTypeCode(type)};
}

// Twice the signed area enclosed by a closed outline (shoelace).
double enclosedArea(const EQOutline& outline) {
    double sum = 0;
    const auto& p = outline.points;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const auto& a = p[i];
        // The modulo joins the last point back to the first, which supplies the closing edge.
        const auto& b = p[(i + 1) % p.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    // The loop has summed twice the signed area. Halving the magnitude gives the plain area,
    // whichever way round the outline runs.
    return std::abs(sum) / 2;
}

// Expects all points on the 0 dB line at half the height, with x running from 0 to the width. A
// closed outline ends with two extra corner points, so its last curve point is the third from the
// end: index 32 of 35. The ASSERT leaves only this helper, and the calling test carries on.
void expectFlat(const EQOutline& outline, double width, double height) {
    ASSERT_FALSE(outline.points.empty());
    EXPECT_EQ(outline.points.front().x, 0.0);
    for (const auto& p : outline.points) EXPECT_EQ(p.y, height / 2);
    EXPECT_EQ(outline.points[outline.points.size() - (outline.closed ? 3 : 1)].x, width);
}

// Records what the shapes hand to the response call and answers with `answer` (or the length
// of the frequency list in zeros).
struct RecordingResponse {
    EQBands bands;
    double rate = 0;
    std::vector<float> frequencies;
    std::optional<std::vector<float>> answer;
    bool answerNothing = false;

    // The returned function captures this, so the recorder must stay alive and in place for as
    // long as a shape may call it.
    EQResponseFunction function() {
        return [this](std::span<const EQBand> given, double sampleRate, const std::vector<float>& freqs) {
            bands.assign(given.begin(), given.end());
            rate = sampleRate;
            frequencies = freqs;
            // An empty optional plays the part of a response call that refuses its input.
            if (answerNothing) return std::optional<std::vector<float>>();
            return answer ? answer : std::optional<std::vector<float>>(std::vector<float>(freqs.size(), 0.0f));
        };
    }
};

// The expected counts fit one point per two units of width plus one, with a floor of 33. For
// example, 1001.9 / 2 is cut to 500 and gives 501 points, while 40 would give only 21 and so gets
// 33. Zero, negative and NaN widths must not shrink the list, and the frequencies still span 20 Hz
// to 20 kHz.
TEST(EQResponseCurve, PointCountAndFrequencies) {
    const EQBands none;
    const struct {
        double width;
        std::size_t points;
    } cases[] = {{40, 33}, {1000, 501}, {1001.9, 501}, {10, 33}, {-5, 33}, {std::nan(""), 33}, {600, 301}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        RecordingResponse recorder;
        const auto outline = EQResponseCurve(none, c.width, 300, 48000, recorder.function()).outline();
        ASSERT_EQ(outline.points.size(), c.points);
        EXPECT_FALSE(outline.closed);
        ASSERT_EQ(recorder.frequencies.size(), c.points);
        EXPECT_NEAR(recorder.frequencies.front(), 20.0f, 1e-3f);
        EXPECT_NEAR(recorder.frequencies.back(), 20000.0f, 0.02f);
        // NaN compares unequal even to itself, so the end point is checked only for finite widths.
        if (std::isfinite(c.width)) {
            EXPECT_EQ(outline.points.back().x, c.width);
        }
        for (std::size_t i = 1; i < c.points; ++i) {
            EXPECT_GT(recorder.frequencies[i], recorder.frequencies[i - 1]);
            // With a width of -5 the points run from 0 down to -5, so x rises only for positive
            // widths. The frequencies must rise in all cases.
            if (std::isfinite(c.width) && c.width > 0) {
                EXPECT_GT(outline.points[i].x, outline.points[i - 1].x);
            }
        }
    }
}

TEST(EQResponseCurve, EmptyBandListIsTheZeroLine) {
    const EQBands none;
    RecordingResponse recorder;
    expectFlat(EQResponseCurve(none, 600, 300, 48000, recorder.function()).outline(), 600, 300);
    EXPECT_TRUE(recorder.bands.empty());
    // Through the real response call too.
    const auto curve = EQResponseCurve(none, 600, 300).outline();
    expectFlat(curve, 600, 300);
    const auto area = EQResponseArea(none, 600, 300).outline();
    EXPECT_TRUE(area.closed);
    EXPECT_EQ(enclosedArea(area), 0.0);
}

TEST(EQResponseCurve, TheBandsAndTheRateAsGiven) {
    // Both gains are zero, one of them negative zero. The bands must still reach the response call
    // as they are, not dropped for having no effect.
    const EQBands bands = {band("peaking", 1000.0f, 1.0f, 0.0f), band("notch", 50.0f, 10.0f, -0.0f)};
    RecordingResponse recorder;
    (void)EQResponseCurve(bands, 400, 300, 44100, recorder.function()).outline();
    EXPECT_TRUE(sameBands(recorder.bands, bands));
    EXPECT_EQ(recorder.rate, 44100.0);
    // Cleared so that the next comparison cannot pass on what the curve's call left behind.
    recorder.bands.clear();
    (void)EQResponseArea(bands, 400, 300, 96000, recorder.function()).outline();
    EXPECT_TRUE(sameBands(recorder.bands, bands));
    EXPECT_EQ(recorder.rate, 96000.0);
    (void)EQResponseCurve(bands, 400, 300, 48000.0, recorder.function()).outline();
    EXPECT_EQ(recorder.rate, 48000.0) << "the default rate";
}

TEST(EQResponseCurve, RefusedOrMisshapenResponseGivesTheFlatLineAndAnEmptyArea) {
    const EQBands bands = {band("peaking", 1000.0f, 1.0f, 9.0f)};
    RecordingResponse refusing;
    refusing.answerNothing = true;
    RecordingResponse shortAnswer;
    // Two values cannot match the 201 frequencies that a width of 400 asks for. An answer of the
    // wrong length has to be treated like a refusal, not stretched or read past its end.
    shortAnswer.answer = std::vector<float>{12.0f, 12.0f};
    for (auto* recorder : {&refusing, &shortAnswer}) {
        expectFlat(EQResponseCurve(bands, 400, 200, 48000, recorder->function()).outline(), 400, 200);
        const auto area = EQResponseArea(bands, 400, 200, 48000, recorder->function()).outline();
        expectFlat(area, 400, 200);
        EXPECT_EQ(enclosedArea(area), 0.0);
    }
}

TEST(EQResponseCurve, NonFiniteResponsesStayFiniteAndInPlace) {
    const EQBands bands = {band()};
    RecordingResponse recorder;
    // A width of 40 yields 33 points, so this answer has the right length and the odd values are
    // judged one by one instead of the whole answer being rejected.
    std::vector<float> answer(33, 6.0f);
    answer[3] = std::numeric_limits<float>::quiet_NaN();
    answer[10] = -std::numeric_limits<float>::infinity();
    answer[20] = std::numeric_limits<float>::infinity();
    recorder.answer = answer;
    for (const auto& outline : {EQResponseCurve(bands, 40, 480, 48000, recorder.function()).outline(),
                                EQResponseArea(bands, 40, 480, 48000, recorder.function()).outline()}) {
        ASSERT_EQ(outline.points.size(), outline.closed ? 35u : 33u);
        for (const auto& p : outline.points) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        // The plot height covers 48 dB with 0 dB in the middle, so y = 480 * (0.5 - 6 / 48) = 180.
        EXPECT_EQ(outline.points[2].y, 180.0) << "+6 dB";
        EXPECT_EQ(outline.points[3].y, 240.0) << "NaN at 0 dB";
        // Minus infinity is drawn as if it were -1000 dB, which gives y = 10240. Plus infinity
        // mirrors it at -9760. Both are far outside the plot but finite, so the path stays
        // drawable.
        EXPECT_NEAR(outline.points[10].y, 480.0 * (1000.0 / 48 + 0.5), 0.01) << "-inf far below";
        EXPECT_NEAR(outline.points[20].y, 480.0 * (-1000.0 / 48 + 0.5), 0.01) << "+inf far above";
        // Replacing a value must not shift or drop its point: x remains 20 / 32 of the width,
        // which is 25.
        EXPECT_EQ(outline.points[20].x, 20.0 / 32 * 40);
    }
}

TEST(EQResponseArea, TheCurveClosedAgainstTheZeroLine) {
    const EQBands bands = {band("peaking", 200.0f, 2.0f, -9.0f), band("high_shelf", 5000.0f, 0.7f, 4.0f)};
    const auto curve = EQResponseCurve(bands, 500, 260).outline();
    const auto area = EQResponseArea(bands, 500, 260).outline();
    ASSERT_EQ(area.points.size(), curve.points.size() + 2);
    EXPECT_TRUE(area.closed);
    for (std::size_t i = 0; i < curve.points.size(); ++i) EXPECT_EQ(area.points[i], curve.points[i]) << i;
    // The two extra points go to the right end of the 0 dB line first and then to the left end. In
    // the other order the outline would cross itself.
    EXPECT_EQ(area.points[curve.points.size()], (PointF{500, 130}));
    EXPECT_EQ(area.points.back(), (PointF{0, 130}));
    // Guards against both outlines being flat, in which case the point-by-point comparison above
    // would prove little.
    EXPECT_GT(enclosedArea(area), 100.0);
}

// The real response call, wired: the plot mapping puts known responses where they belong.
TEST(EQResponseCurve, RealResponseLandsOnThePlot) {
    const EQBands boost = {band("peaking", 1000.0f, 1.0f, 6.0f)};
    const auto outline = EQResponseCurve(boost, 600, 300).outline();
    ASSERT_EQ(outline.points.size(), 301u);
    // Point i lies at 10^(log10 20 + 3 i / 300) Hz: i = 170 is the one nearest 1 kHz.
    const double yAt6dB = 300 * (0.5 - 6.0 / 48);
    // The expected height is 112.5, and the tolerance is 0.1 dB expressed in plot units, or 0.625.
    // Point 170 lies at about 1002 Hz, close enough to the peak for that.
    EXPECT_NEAR(outline.points[170].y, yAt6dB, 0.1 * 300 / 48);
    EXPECT_NEAR(outline.points.front().y, 150.0, 0.1);

    const EQBands loud = {band("peaking", 1000.0f, 1.0f, 30.0f)};
    const auto high = EQResponseCurve(loud, 600, 300).outline();
    // At +30 dB the peak lands near 300 * (0.5 - 30 / 48) = -37.5. Whoever draws the outline has
    // to clip it.
    EXPECT_LT(high.points[170].y, 0.0) << "above the plot, not clamped";

    // 15 kHz is close to half of 48 kHz but far from half of 96 kHz, so the two rates give clearly
    // different levels at the 20 kHz end.
    const EQBands air = {band("peaking", 15000.0f, 0.5f, 12.0f)};
    const auto at48 = EQResponseCurve(air, 600, 300, 48000).outline();
    const auto at96 = EQResponseCurve(air, 600, 300, 96000).outline();
    EXPECT_GT(std::abs(at48.points.back().y - at96.points.back().y), 1.0) << "the rate reaches the call";

    // A band of no type adds nothing; a rate not above 0 is refused: the flat line.
    const EQBands withUnknown = {band("peaking", 1000.0f, 1.0f, 6.0f), band("tilt", 300.0f, 1.0f, 12.0f)};
    EXPECT_EQ(EQResponseCurve(withUnknown, 600, 300).outline().points, outline.points);
    expectFlat(EQResponseCurve(boost, 600, 300, 0.0).outline(), 600, 300);
}

}  // namespace
}  // namespace veltro
