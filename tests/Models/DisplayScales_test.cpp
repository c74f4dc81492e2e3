/*
 * Checks the arithmetic behind three display helpers: pointer position to frequency and gain,
 * level to fader travel, and meter fall over time. The mapping and fader checks are independent
 * calls that include empty sizes and non-finite inputs. The meter checks feed one object
 * successive readings with explicit times, so each expectation builds on the updates before it and
 * their order matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Models/ConsoleMapping.hpp"
#include "Models/FaderScale.hpp"
#include "Models/MeterBallistics.hpp"

using namespace veltro;

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(ConsoleMapping, FrequencyAndGainAxes) {
    // The axis is logarithmic over three decades: x = 150 of 300 gives 20 * sqrt(1000) = 632.4555
    // Hz. Finite positions clamp to the ends, but an infinite or NaN position, or a width that is
    // not positive and finite, gives 20 Hz.
    const std::tuple<double, double, float> freq[] = {
        {0, 300, 20.0f},      {150, 300, 632.4555f}, {300, 300, 20000.0f}, {450, 300, 20000.0f}, {-10, 300, 20.0f},
        {100, 0, 20.0f},      {100, -5, 20.0f},      {kInf, 300, 20.0f},   {kNaN, 300, 20.0f},   {100, kInf, 20.0f},
    };
    for (const auto& [x, w, hz] : freq) EXPECT_NEAR(ConsoleMapping::frequency(x, w), hz, 1e-3f) << x << ' ' << w;
    // The axis runs from +24 dB at the top to -24 dB at the bottom, so y = 50 of 200 gives 24 - 48
    // * 0.25 = 12 dB. Invalid input gives 0 dB.
    const std::tuple<double, double, float> gain[] = {
        {100, 200, 0.0f}, {0, 200, 24.0f}, {-50, 200, 24.0f}, {200, 200, -24.0f}, {300, 200, -24.0f},
        {50, 200, 12.0f}, {100, 0, 0.0f},  {kNaN, 200, 0.0f},
    };
    for (const auto& [y, h, db] : gain) EXPECT_FLOAT_EQ(ConsoleMapping::gain(y, h), db) << y << ' ' << h;
}

TEST(ConsoleMapping, DragMovesATenthWhenFine) {
    const auto [f0, g0] = ConsoleMapping::drag(632.4555f, 0.0f, 0, 0, 300, 200, false);
    EXPECT_NEAR(f0, 632.4555f, 0.01f);
    EXPECT_NEAR(g0, 0.0f, 1e-4f);
    const auto [coarseF, coarseG] = ConsoleMapping::drag(632.4555f, 0.0f, 30, -20, 300, 200, false);
    const auto [fineF, fineG] = ConsoleMapping::drag(632.4555f, 0.0f, 30, -20, 300, 200, true);
    EXPECT_NEAR(std::log10(coarseF / 632.4555f), 0.3, 1e-4);  // 30 px of 300 = 0.3 decade
    EXPECT_NEAR(std::log10(fineF / 632.4555f), 0.03, 1e-4);
    // Up is negative y: 20 px of 200 is a tenth of the 48 dB span, so the gain rises 4.8 dB, or
    // 0.48 dB when fine.
    EXPECT_NEAR(coarseG, 4.8f, 1e-4f);
    EXPECT_NEAR(fineG, 0.48f, 1e-4f);
    // Below 20 Hz starts from the 20 Hz position.
    EXPECT_NEAR(ConsoleMapping::drag(5.0f, 0.0f, 100, 0, 300, 200, false).first, 200.0f, 0.01f);
    // With no area to map onto, the starting 1000 Hz is not kept; both axes give their fallback
    // values.
    EXPECT_EQ(ConsoleMapping::drag(1000.0f, 0.0f, 10, 10, 0, 0, false), (std::pair<float, float>{20.0f, 0.0f}));
}

TEST(ConsoleMapping, ThirdOctaveBands) {
    // Levels and frequencies of different lengths give no bands at all, while two empty lists give
    // all 31 bands at the floor.
    EXPECT_TRUE(ConsoleMapping::thirdOctave({1.0}, {}).empty());
    const auto empty = ConsoleMapping::thirdOctave({}, {});
    ASSERT_EQ(empty.size(), 31u);
    // Centres are 1000 * 2^((i - 17) / 3), so band 0 is 1000 * 2^(-17/3) = 19.6863 Hz rather than
    // a nominal 20.
    EXPECT_NEAR(empty[0].centre, 19.6863, 1e-3);
    EXPECT_DOUBLE_EQ(empty[17].centre, 1000.0);
    EXPECT_NEAR(empty[30].centre, 20158.737, 1e-2);
    for (const auto& b : empty) EXPECT_EQ(b.levelDb, -80.0);

    // This is 2^(1/6), half a band, so 1000 / k and 1000 * k are the exact edges of the 1 kHz
    // band.
    const double k = 1.122462048309373;
    const auto bands = ConsoleMapping::thirdOctave(
        {0.0, -10.0, -200.0, kInf, 5.0, 7.0, 3.0},
        {1000.0, 1050.0, 100.0, 2000.0, 1000.0 / k, 1000.0 * k, 19.0});
    // Levels are averaged as power: 0, -10 and 5 dB give (1 + 0.1 + 3.162) / 3 = 1.421, or about
    // 1.53 dB.
    EXPECT_NEAR(bands[17].levelDb, 10.0 * std::log10((1.0 + 0.1 + std::pow(10.0, 0.5)) / 3.0), 1e-9);  // lower edge in, upper out
    EXPECT_EQ(bands[7].levelDb, -80.0);   // -200 dB raised to the floor
    EXPECT_EQ(bands[20].levelDb, -80.0);  // only an infinite level
    EXPECT_NEAR(bands[18].levelDb, 7.0, 1e-9);  // the upper edge of 1 kHz is inside the next band
    EXPECT_NEAR(bands[0].levelDb, 3.0, 1e-9);
    const auto pair = ConsoleMapping::thirdOctave({0.0, -10.0}, {1000.0, 1000.0});
    // (1 + 0.1) / 2 = 0.55 in power is -2.596 dB; averaging the decibels would give -5.
    EXPECT_NEAR(pair[17].levelDb, -2.596, 1e-3);
}

TEST(FaderScale, FractionAndDecibels) {
    const FaderScale::Range r{-60.0f, 12.0f};
    // -24 dB lies 36 dB above the bottom of a 72 dB range, hence one half.
    EXPECT_FLOAT_EQ(FaderScale::fraction(-24.0f, r), 0.5f);
    EXPECT_EQ(FaderScale::fraction(100.0f, r), 1.0f);
    EXPECT_EQ(FaderScale::fraction(-100.0f, r), 0.0f);
    EXPECT_EQ(FaderScale::fraction(3.0f, {5.0f, 5.0f}), 0.0f);
    EXPECT_EQ(FaderScale::fraction(std::numeric_limits<float>::quiet_NaN(), r), 0.0f);
    // Infinity is treated as invalid and gives 0, although a large finite level clamps to 1.
    EXPECT_EQ(FaderScale::fraction(std::numeric_limits<float>::infinity(), r), 0.0f);

    // y = 0 is the top of the fader, so y = 100 of 200 gives 12 - 36 = -24 dB.
    const std::pair<double, float> cases[] = {{0, 12.0f}, {200, -60.0f}, {100, -24.0f}, {300, -60.0f}, {-50, 12.0f}};
    for (const auto& [y, db] : cases) EXPECT_EQ(FaderScale::decibels(y, 200, r), db) << y;
    // Without a usable height or position there is no value at all, so a caller cannot mistake a
    // fallback for a real level.
    EXPECT_FALSE(FaderScale::decibels(10, 0, r));
    EXPECT_FALSE(FaderScale::decibels(10, -1, r));
    EXPECT_FALSE(FaderScale::decibels(kNaN, 200, r));
}

TEST(MeterBallistics, LevelPeakHoldAndClip) {
    MeterBallistics m;
    // The arguments are linear level, time, peak hold and clip hold, with times in seconds.
    // Silence reads as the -60 dB floor.
    m.update(0.0f, 100.0, 1.5, 3.0);
    EXPECT_EQ(m.levelDb, -60.0f);
    EXPECT_EQ(m.previousTime, 100.0);
    EXPECT_EQ(m.clipUntil, 0.0);

    m.update(1.0f, 100.1, 1.5, 3.0);
    EXPECT_EQ(m.levelDb, 0.0f);
    EXPECT_EQ(m.peakDb, 0.0f);
    // A rise is immediate and sets both deadlines from the update time: 100.1 + 1.5 for the peak
    // and 100.1 + 3 for the clip light.
    EXPECT_DOUBLE_EQ(m.holdUntil, 101.6);
    EXPECT_DOUBLE_EQ(m.clipUntil, 103.1);

    // Held: the level falls, the peak stays.
    m.update(0.001f, 100.6, 1.5, 3.0);
    // The input is -60 dB, but the level falls at 24 dB a second, so 0.5 s takes it from 0 only to
    // -12.
    EXPECT_NEAR(m.levelDb, -12.0f, 1e-4f);
    EXPECT_EQ(m.peakDb, 0.0f);
    // Three seconds later: dt counts as 1 s, the level falls 24 dB at most and
    // the peak (hold over) falls 24 dB but not below the level.
    m.update(0.001f, 103.6, 1.5, 3.0);
    EXPECT_NEAR(m.levelDb, -36.0f, 1e-4f);
    EXPECT_NEAR(m.peakDb, -24.0f, 1e-4f);
    m.update(0.1f, 104.6, 1.5, 3.0);
    // 0.1 is -20 dB, above the current -36, so the level jumps straight up to it.
    EXPECT_NEAR(m.levelDb, -20.0f, 1e-4f);
    EXPECT_NEAR(m.peakDb, -20.0f, 1e-4f);  // peak ≤ dB: takes the new value and holds again
    EXPECT_DOUBLE_EQ(m.holdUntil, 106.1);
    EXPECT_DOUBLE_EQ(m.clipUntil, 103.1);  // lapses by itself

    MeterBallistics near;
    near.update(0.99f, 5.0, 1.5, 3.0);  // -0.087 dB latches
    EXPECT_DOUBLE_EQ(near.clipUntil, 8.0);
    MeterBallistics below;
    below.update(0.98f, 5.0, 1.5, 3.0);  // -0.175 dB does not
    EXPECT_EQ(below.clipUntil, 0.0);
    // Negative and non-finite levels read as the floor, so one bad sample cannot leave NaN in the
    // meter.
    for (float bad : {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        MeterBallistics b;
        b.update(bad, 1.0, 1.5, 3.0);
        EXPECT_EQ(b.levelDb, -60.0f);
    }
    // Time going backwards counts as no time.
    MeterBallistics back;
    back.update(1.0f, 10.0, 0.0, 0.0);
    back.update(0.0f, 9.0, 0.0, 0.0);
    EXPECT_EQ(back.levelDb, 0.0f);

    EXPECT_EQ(MeterDrawingState().channels.size(), 2u);
}
