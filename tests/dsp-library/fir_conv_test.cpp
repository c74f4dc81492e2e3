#include "filters/fir_conv.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/DspSignals.hpp"

namespace veltro::dsp {
namespace {

constexpr std::size_t B = FirConvolver::kBlockSize;

using test::noise;

// Feeds the signal in runs of the given lengths (cycled) and returns the output.
std::vector<float> run(FirConvolver& conv, std::vector<float> signal, std::vector<std::size_t> runs) {
    std::size_t pos = 0;
    for (std::size_t i = 0; pos < signal.size(); ++i) {
        const std::size_t n = std::min(runs[i % runs.size()], signal.size() - pos);
        conv.process(signal.data() + pos, n);
        pos += n;
    }
    return signal;
}

// Linear convolution of x with h, the first x.size() samples, delayed by `delay`.
std::vector<double> direct(const std::vector<float>& x, const std::vector<float>& h, std::size_t delay) {
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t n = delay; n < x.size(); ++n) {
        const std::size_t t = n - delay;
        double sum = 0.0;
        for (std::size_t k = 0; k < h.size() && k <= t; ++k) sum += double{h[k]} * double{x[t - k]};
        y[n] = sum;
    }
    return y;
}

// Impulse in: the taps out one block later, silence before them and nothing wrapped around after.
void expectTapsOneBlockLate(FirConvolver& conv, const std::vector<float>& taps) {
    const std::size_t block = conv.blockSize();
    std::vector<float> impulse(taps.size() + 3 * block, 0.0f);
    impulse[0] = 1.0f;
    const auto y = run(conv, impulse, {block});
    for (std::size_t n = 0; n < block; ++n) ASSERT_EQ(y[n], 0.0f) << n;
    for (std::size_t k = 0; k < taps.size(); ++k) ASSERT_NEAR(y[block + k], taps[k], 1e-5f) << k;
    for (std::size_t n = block + taps.size(); n < y.size(); ++n) ASSERT_NEAR(y[n], 0.0f, 1e-5f) << n;
}

TEST(FirConvolver, SimpleResponsesDelayByOneBlock) {
    struct Case {
        std::vector<float> taps;
        std::size_t delay;
        float gain;
    };
    const Case cases[] = {{{1.0f}, B, 1.0f}, {{0.0f, 0.0f, 0.5f}, B + 2, 0.5f}};
    for (const auto& c : cases) {
        FirConvolver conv(c.taps.data(), c.taps.size());
        EXPECT_STREQ(conv.name(), "FirConvolver");
        EXPECT_EQ(conv.latency(), B);
        const auto x = noise(3 * B, 1);
        const auto y = run(conv, x, {256});
        for (std::size_t n = 0; n < B; ++n) ASSERT_EQ(y[n], 0.0f) << n;
        for (std::size_t n = B; n < c.delay; ++n) ASSERT_NEAR(y[n], 0.0f, 1e-6f) << n;
        for (std::size_t n = c.delay; n < y.size(); ++n) ASSERT_NEAR(y[n], c.gain * x[n - c.delay], 1e-6f) << n;
    }
}

// Impulse in, taps out one block later, nothing wrapped around; and noise
// through the same taps equals direct convolution.
TEST(FirConvolver, LinearConvolutionForAnyLength) {
    const std::pair<std::size_t, std::size_t> lengths[] = {{1, 1},    {511, 1},   {512, 1},   {513, 2},
                                                           {1000, 2}, {1500, 3},  {4096, 8},  {8192, 16}};
    for (auto [length, partitions] : lengths) {
        SCOPED_TRACE(length);
        const auto taps = noise(length, static_cast<unsigned>(length));
        FirConvolver conv(taps.data(), taps.size());
        EXPECT_EQ(conv.partitionCount(), partitions);

        expectTapsOneBlockLate(conv, taps);

        conv.reset();
        const auto x = noise(length + 4 * B, 99);
        const auto got = run(conv, x, {300});
        const auto want = direct(x, taps, B);
        // Float rounding in the transforms grows with the size of the sums.
        const double tolerance = 2e-6 * std::sqrt(static_cast<double>(length)) + 1e-6;
        double worst = 0.0;
        for (std::size_t n = 0; n < x.size(); ++n) worst = std::max(worst, std::abs(static_cast<double>(got[n]) - want[n]));
        EXPECT_LT(worst, tolerance * 10.0);
    }
}

// From 36 blocks on (rounded up), the response continues after four partitions of one block in
// partitions of four blocks; from 112 on, after sixteen in partitions of sixteen blocks. The
// longer stage's work is spread over the blocks of its period; several periods' products are
// summed in one pass where the tables are large. The output is still the linear convolution,
// one block late.
TEST(FirConvolver, LongResponsesInLongerPartitionsConvolveExactly) {
    struct Case {
        std::size_t length, block, partitions;
    };
    // Odd blocks too, whose periods do not divide the output ring.
    const Case cases[] = {{8193, B, 17},           {17920, B, 35},       {17921, B, 4 + 8},
                          {56832, B, 4 + 27},      {56833, B, 16 + 6},   {262144, B, 16 + 31},
                          {500, 3, 16 + 10},       {50000, 511, 4 + 24}, {70000, 511, 16 + 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const auto taps = noise(c.length, static_cast<unsigned>(c.length));
        FirConvolver conv(taps.data(), taps.size(), c.block);
        EXPECT_EQ(conv.partitionCount(), c.partitions);
        EXPECT_EQ(conv.latency(), c.block);

        expectTapsOneBlockLate(conv, taps);

        // Noise over many periods of the longest stage, after a reset mid-period; outputs a prime
        // stride apart against the direct sum.
        run(conv, noise(5 * c.block + 100, 3), {256});
        conv.reset();
        const auto x = noise(2 * c.length + 4 * c.block, 98);
        const auto got = run(conv, x, {300});
        const double tolerance = 2e-5 * std::sqrt(static_cast<double>(c.length)) + 1e-5;
        for (std::size_t n = c.block; n < x.size(); n += c.length < 100000 ? 61 : 4093) {
            double want = 0.0;
            for (std::size_t k = 0; k < c.length && k <= n - c.block; ++k)
                want += double{taps[k]} * double{x[n - c.block - k]};
            ASSERT_NEAR(got[n], want, tolerance) << n;
        }
    }
}

TEST(FirConvolver, OutputDoesNotDependOnRunLengths) {
    const auto taps = noise(1500, 5);
    const auto x = noise(6 * 4096 + 123, 6);
    FirConvolver reference(taps.data(), taps.size());
    const auto want = run(reference, x, {4096});
    const std::vector<std::vector<std::size_t>> cuts = {{1}, {7}, {100}, {512}, {4096}, {3, 1021, 512, 4096, 1}};
    for (const auto& cut : cuts) {
        FirConvolver conv(taps.data(), taps.size());
        EXPECT_EQ(run(conv, x, cut), want) << "first run length " << cut.front();
    }
}

TEST(FirConvolver, ResetSilencesOneBlockThenStartsAfresh) {
    const auto taps = noise(700, 8);
    FirConvolver conv(taps.data(), taps.size());
    run(conv, noise(1800, 9), {256});  // mid-block, with history in every partition

    conv.reset();
    const auto x = noise(4 * B, 10);
    const auto y = run(conv, x, {200});
    for (std::size_t n = 0; n < B; ++n) ASSERT_EQ(y[n], 0.0f) << n;
    FirConvolver fresh(taps.data(), taps.size());
    EXPECT_EQ(y, run(fresh, x, {200}));
}

TEST(FirConvolver, TwoInSeriesDelayByTwoBlocks) {
    const float one = 1.0f;
    FirConvolver first(&one, 1), second(&one, 1);
    auto x = noise(5 * B, 11);
    auto y = x;
    first.process(y.data(), y.size());
    second.process(y.data(), y.size());
    for (std::size_t n = 0; n < 2 * B; ++n) ASSERT_EQ(y[n], 0.0f);
    for (std::size_t n = 2 * B; n < y.size(); ++n) ASSERT_NEAR(y[n], x[n - 2 * B], 1e-6f);
}

TEST(FirConvolver, NonFiniteInputPassesAndTheFilterRecovers) {
    const auto taps = noise(1100, 12);  // three partitions
    FirConvolver conv(taps.data(), taps.size());
    std::vector<float> x(12 * B, 0.25f);
    x[B + 5] = std::nanf("");
    const auto y = run(conv, x, {B});
    EXPECT_TRUE(std::isnan(y[3 * B]));
    // The NaN leaves the previous block after one block and the history ring after three.
    for (std::size_t n = 7 * B; n < y.size(); ++n) ASSERT_TRUE(std::isfinite(y[n])) << n;
}

TEST(FirConvolver, RefusesEmptyResponseAndZeroBlock) {
    const float one = 1.0f;
    EXPECT_THROW(FirConvolver(&one, 0), std::invalid_argument);
    EXPECT_THROW(FirConvolver(nullptr, 4), std::invalid_argument);
    try {
        FirConvolver(&one, 1, 0);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "block_size must be > 0");
    }
}

}  // namespace
}  // namespace veltro::dsp
