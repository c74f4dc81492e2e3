#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "Audio/Meters/LoudnessMeter.hpp"

using veltro::LoudnessMeter;

namespace {

// Interleaved sine of `peak` linear amplitude on the given channels of `channels`.
std::vector<float> sine(double rate, double seconds, double hz, float peak, int channels, int loudChannels) {
    const auto frames = static_cast<std::size_t>(rate * seconds);
    std::vector<float> out(frames * static_cast<std::size_t>(channels), 0.0f);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto s = static_cast<float>(static_cast<double>(peak) * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
        for (int c = 0; c < loudChannels; ++c) out[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = s;
    }
    return out;
}

void feed(LoudnessMeter& meter, const std::vector<float>& samples, int channels, std::int64_t chunk = 1024) {
    const std::int64_t frames = static_cast<std::int64_t>(samples.size()) / channels;
    for (std::int64_t f = 0; f < frames; f += chunk) {
        meter.processInterleaved(samples.data() + f * channels, std::min(chunk, frames - f), channels);
    }
}

constexpr float kNegInf = -std::numeric_limits<float>::infinity();

}  // namespace

TEST(LoudnessMeter, ReferenceSineReadsItsLevelAtEveryRate) {
    // -20 dBFS peak 1 kHz on both channels reads -20.0 LUFS; 0 dBFS in one channel -3.01.
    struct Case {
        double rate;
        float peak;
        int loud;
        float lufs;
    };
    const Case cases[] = {
        {48000, 0.1f, 2, -20.0f}, {44100, 0.1f, 2, -20.0f}, {96000, 0.1f, 2, -20.0f},
        {48000, 1.0f, 1, -3.01f}, {88200, 1.0f, 1, -3.01f},
    };
    for (const Case& c : cases) {
        LoudnessMeter meter(c.rate);
        feed(meter, sine(c.rate, 3.0, 1000.0, c.peak, 2, c.loud), 2);
        const auto r = meter.readings();
        EXPECT_NEAR(r.integrated, c.lufs, 0.05f) << c.rate;
        EXPECT_NEAR(r.shortTerm, c.lufs, 0.05f) << c.rate;
        EXPECT_NEAR(r.momentary, c.lufs, 0.05f) << c.rate;
        EXPECT_EQ(r.loudnessRange, 0.0f) << c.rate;  // a steady tone has no range
    }
}

TEST(LoudnessMeter, WeightingCurveDoesNotMoveWithTheRate) {
    // Tones near the high-pass corner and on the shelf read alike at every rate.
    for (double hz : {40.0, 10000.0}) {
        LoudnessMeter reference(48000);
        feed(reference, sine(48000, 1.0, hz, 0.1f, 2, 2), 2);
        for (double rate : {44100.0, 96000.0}) {
            LoudnessMeter meter(rate);
            feed(meter, sine(rate, 1.0, hz, 0.1f, 2, 2), 2);
            EXPECT_NEAR(meter.readings().integrated, reference.readings().integrated, 0.05f) << hz << " Hz at " << rate;
        }
    }
}

TEST(LoudnessMeter, DerivedWeightingReproducesTheTableAndPrototype) {
    const auto p = LoudnessMeter::kWeightingPrototype();
    EXPECT_NEAR(p.shelfFrequency, 1681.97, 0.01);
    EXPECT_NEAR(20.0 * std::log10(p.shelfHighGain), 4.0, 0.001);
    EXPECT_NEAR(p.shelfQ, 0.7072, 0.0001);
    EXPECT_NEAR(p.highPassFrequency, 38.135, 0.01);
    EXPECT_NEAR(p.highPassQ, 0.5003, 0.0001);

    // The transform at 48 kHz lands on the table; the meter itself uses the table as written.
    const auto table = LoudnessMeter::tabulatedKWeighting48k();
    const auto derived = LoudnessMeter::kWeightingFor(48000.0 * (1.0 + 1e-15));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(derived.shelf.b[i], table.shelf.b[i], 1e-12);
        EXPECT_NEAR(derived.shelf.a[i], table.shelf.a[i], 1e-12);
        EXPECT_NEAR(derived.highPass.b[i], table.highPass.b[i], 1e-12);
        EXPECT_NEAR(derived.highPass.a[i], table.highPass.a[i], 1e-12);
    }
    EXPECT_EQ(LoudnessMeter(48000).kWeighting().shelf.b, table.shelf.b);
    EXPECT_EQ(LoudnessMeter(44100).blockLength(), 4410);
    EXPECT_EQ(LoudnessMeter(10).blockLength(), 1);
    EXPECT_THROW(LoudnessMeter(0.0), std::invalid_argument);  // would never complete a block
}

TEST(LoudnessMeter, BlocksWindowsAndSilence) {
    LoudnessMeter meter(48000);
    const auto tone = sine(48000, 1.0, 1000.0, 0.1f, 2, 2);
    meter.processInterleaved(tone.data(), 4799, 2);
    auto r = meter.readings();
    EXPECT_EQ(r.momentary, kNegInf);
    EXPECT_EQ(r.shortTerm, kNegInf);
    EXPECT_EQ(r.integrated, kNegInf);
    EXPECT_EQ(r.loudnessRange, 0.0f);

    meter.processInterleaved(tone.data() + 4799 * 2, 1, 2);  // completes block 1
    r = meter.readings();
    EXPECT_EQ(r.momentary, r.shortTerm);
    EXPECT_EQ(r.integrated, r.momentary);

    // A silent block averages in as power 0 but is never stored for integrated.
    const std::vector<float> silence(4800 * 2, 0.0f);
    meter.processInterleaved(silence.data(), 4800, 2);
    const auto after = meter.readings();
    EXPECT_NEAR(after.momentary, r.momentary - 3.0103f, 0.001f);
    EXPECT_EQ(after.integrated, r.integrated);

    LoudnessMeter quiet(48000);
    feed(quiet, std::vector<float>(48000 * 2, 0.0f), 2);
    r = quiet.readings();
    EXPECT_EQ(r.momentary, kNegInf);
    EXPECT_EQ(r.integrated, kNegInf);
    EXPECT_EQ(r.loudnessRange, 0.0f);
}

TEST(LoudnessMeter, PartialBlocksCarryOverAndExtraChannelsAreSkipped) {
    // 7000 + 2600 frames make exactly two blocks; five channels measure as the first two.
    const auto stereo = sine(48000, 0.2, 997.0, 0.3f, 2, 2);
    std::vector<float> five(9600 * 5, 0.7f);
    for (std::size_t i = 0; i < 9600; ++i) {
        five[i * 5] = stereo[i * 2];
        five[i * 5 + 1] = stereo[i * 2 + 1];
    }
    LoudnessMeter a(48000), b(48000);
    a.processInterleaved(five.data(), 7000, 5);
    const auto afterFirst = a.readings();
    a.processInterleaved(five.data() + 7000 * 5, 2599, 5);
    EXPECT_EQ(a.readings().momentary, afterFirst.momentary);  // still one block
    a.processInterleaved(five.data() + 9599 * 5, 1, 5);
    b.processInterleaved(stereo.data(), 9600, 2);
    EXPECT_EQ(a.readings().momentary, b.readings().momentary);
    EXPECT_EQ(a.readings().integrated, b.readings().integrated);

    // Separate channel arrays measure as the interleaved form; without data the frames still count.
    std::vector<float> right(9600);
    for (std::size_t i = 0; i < 9600; ++i) right[i] = stereo[i * 2 + 1];
    LoudnessMeter arrays(48000);
    std::vector<float> leftArray(9600);
    for (std::size_t i = 0; i < 9600; ++i) leftArray[i] = stereo[i * 2];
    const float* channels[] = {leftArray.data(), right.data()};
    arrays.process(channels, 2, 9600);
    EXPECT_EQ(arrays.readings().momentary, b.readings().momentary);
    LoudnessMeter empty(48000);
    empty.process(nullptr, 2, 4800);
    EXPECT_EQ(empty.readings().momentary, kNegInf);  // one committed block of power 0
    empty.processInterleaved(stereo.data(), 4800, 2);
    EXPECT_NEAR(empty.readings().momentary, b.readings().momentary - 3.0103f, 0.2f);

    // Mono: one channel of weight 1, i.e. 3 dB below the same signal on two channels.
    LoudnessMeter mono(48000);
    std::vector<float> left(9600);
    for (std::size_t i = 0; i < 9600; ++i) left[i] = stereo[i * 2];
    mono.processInterleaved(left.data(), 9600, 1);
    EXPECT_NEAR(mono.readings().momentary, b.readings().momentary - 3.0103f, 1e-4f);
}

TEST(LoudnessMeter, GatingAndRange) {
    // Alternating 3 s at -20 and 3 s at -30 LUFS: integrated sits between, range near 10 LU.
    LoudnessMeter meter(48000);
    const auto loud = sine(48000, 3.0, 1000.0, 0.1f, 2, 2);
    const auto soft = sine(48000, 3.0, 1000.0, 0.1f / std::sqrt(10.0f), 2, 2);
    for (int i = 0; i < 4; ++i) {
        feed(meter, loud, 2);
        feed(meter, soft, 2);
    }
    const auto r = meter.readings();
    EXPECT_NEAR(r.loudnessRange, 10.0f, 0.1f);
    // Both levels pass the relative gate (mean -22.4, gate -32.4): power mean of the two.
    EXPECT_NEAR(r.integrated, 10.0f * std::log10(0.5f * (0.01f + 0.001f)) + 0.0f, 0.06f);

    // A block at -70 LUFS or quieter is not stored; with only such blocks integrated stays empty.
    LoudnessMeter faint(48000);
    feed(faint, sine(48000, 1.0, 1000.0, 0.1f * std::pow(10.0f, -52.0f / 20.0f), 2, 2), 2);
    EXPECT_EQ(faint.readings().integrated, kNegInf);
    EXPECT_GT(faint.readings().momentary, -75.0f);

    meter.reset();
    EXPECT_EQ(meter.readings().integrated, kNegInf);
    EXPECT_EQ(meter.readings().loudnessRange, 0.0f);
}

TEST(LoudnessMeter, RelativeGatesAndRangePercentiles) {
    // One 100 ms block per level, 1 kHz on both channels (whole periods per block, so each
    // block reads its level): 47 blocks from -60 to -14 LUFS in 1 dB steps. The power mean
    // sits near -23.9 LUFS: integrated keeps -33 ... -14 (relative gate -10 LU); the range
    // keeps -43 ... -14 (30 values, gate -20 LU) and spans index 3 (-40) to index 28 (-15).
    LoudnessMeter meter(48000);
    std::vector<float> block(4800 * 2);
    std::int64_t frame = 0;
    double kept = 0.0;
    for (int level = -60; level <= -14; ++level) {
        const double peak = std::pow(10.0, level / 20.0);
        for (std::size_t i = 0; i < 4800; ++i, ++frame) {
            block[i * 2] = block[i * 2 + 1] =
                static_cast<float>(peak * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(frame) / 48000.0));
        }
        meter.processInterleaved(block.data(), 4800, 2);
        if (level >= -33) kept += std::pow(10.0, level / 10.0);
        // No range until 30 blocks are stored.
        const float range = meter.readings().loudnessRange;
        ASSERT_TRUE(level < -31 ? range == 0.0f : range > 1.0f) << level << ": " << range;
    }
    const auto r = meter.readings();
    EXPECT_NEAR(r.loudnessRange, 25.0f, 0.02f);
    EXPECT_NEAR(r.integrated, 10.0 * std::log10(kept / 20.0), 0.02);

    // Quiet blocks far below the loud ones leave integrated at the loud level.
    LoudnessMeter mixed(48000);
    feed(mixed, sine(48000, 3.0, 1000.0, 0.1f, 2, 2), 2);
    feed(mixed, sine(48000, 3.0, 1000.0, 0.01f, 2, 2), 2);
    EXPECT_NEAR(mixed.readings().integrated, -20.0f, 0.05f);
    EXPECT_NEAR(mixed.readings().loudnessRange, 20.0f, 0.05f);
}
