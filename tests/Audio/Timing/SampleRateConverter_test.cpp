/*
 * Checks the converter through its public calls, on generated sine input. One half covers what
 * construction promises: output capacity, ratio, one log record, or a null result for formats it
 * cannot serve. The other half streams consecutive blocks through two converters built alike and
 * demands bit-identical output, so any state that leaks between blocks or survives a reset shows
 * up. Sound quality is judged by fitting a sine to the collected output and measuring what the fit
 * leaves over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "Audio/Timing/SampleRateConverter.hpp"
#include "Platform/Core/Logger.hpp"

using namespace veltro;

namespace {
// Interleaved frames at half of full scale. Channel c is shifted by c radians, so swapped or mixed
// channels give different samples. The offset counts frames, so a block made with offset 512
// carries on where a 512-frame block from 0 ended.
std::vector<float> sine(double hz, double rate, int frames, int channels, int offset = 0) {
    std::vector<float> v(static_cast<std::size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[static_cast<std::size_t>(i * channels + c)] =
                static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * (i + offset) / rate + c));
    return v;
}

// Residual of the best-fitting sine of frequency hz, relative to it, in dB.
double thdPlusNoiseDb(const std::vector<double>& x, double hz, double rate) {
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double s = std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
        const double c = std::cos(2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
        ss += s * s; sc += s * c; cc += c * c; xs += x[i] * s; xc += x[i] * c;
    }
    // Least squares over a sine and a cosine: a·ss + b·sc = xs and a·sc + b·cc = xc, solved by
    // Cramer's rule. Using both terms absorbs whatever phase the signal starts with. The
    // determinant is zero for empty input, so x must hold samples.
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    double signal = 0, residual = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double fit = a * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate) + b * std::cos(2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
        signal += fit * fit;
        residual += (x[i] - fit) * (x[i] - fit);
    }
    // A ratio of powers, hence 10 and not 20: -100 dB means the residual holds 1e-10 of the
    // signal's power, or 1e-5 of its amplitude.
    return 10 * std::log10(residual / signal);
}
}  // namespace

TEST(SampleRateConverter, OutputCapacityAndLogLine) {
    struct Case {
        double in, out;
        std::uint32_t maxIn, maxOut;
        const char* line;
    };
    // The expected capacities are the scaled input rounded up plus 32 frames: 512 × 44100 / 48000
    // = 470.4, so 471 + 32 = 503. With no input the 32 remain.
    for (const Case& c : {Case{48000, 44100, 512, 503, "SRC ready: 48000.000000Hz → 44100.000000Hz, 2ch, max in=512 → max out=503"},
                          Case{44100, 96000, 1024, 2262, "SRC ready: 44100.000000Hz → 96000.000000Hz, 2ch, max in=1024 → max out=2262"},
                          Case{48000, 48000, 0, 32, "SRC ready: 48000.000000Hz → 48000.000000Hz, 2ch, max in=0 → max out=32"}}) {
        // A new log for each case, so the count of one record below belongs to this converter
        // alone.
        ScopedMemoryLog log;
        auto src = SampleRateConverter::make(c.in, c.out, 2, c.maxIn);
        ASSERT_NE(src, nullptr);
        EXPECT_EQ(src->maxOutputFrames(), c.maxOut);
        EXPECT_DOUBLE_EQ(src->ratio(), c.out / c.in);
        EXPECT_EQ(src->channels(), 2u);
        const auto records = log.sink().records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, LogLevel::Info);
        EXPECT_EQ(records[0].category, "SampleRateConverter");
        EXPECT_EQ(records[0].message, c.line);
    }
}

TEST(SampleRateConverter, RefusesUnusableFormatsSilently) {
    ScopedMemoryLog log;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(SampleRateConverter::make(0, 48000, 2, 512), nullptr);
    EXPECT_EQ(SampleRateConverter::make(48000, -1, 2, 512), nullptr);
    // NaN compares false with everything, so a plain "rate <= 0" test would let it through.
    EXPECT_EQ(SampleRateConverter::make(nan, 48000, 2, 512), nullptr);
    EXPECT_EQ(SampleRateConverter::make(48000, 44100, 0, 512), nullptr);
    // The output capacity must fit 32 bits.
    EXPECT_EQ(SampleRateConverter::make(8000, 192000, 2, 0xFFFFFFFFu), nullptr);
    EXPECT_TRUE(log.sink().records().empty());
}

TEST(SampleRateConverter, BlocksJoinSeamlesslyAndExtraInputIsIgnored) {
    // Both converters get the same stream, but src is offered 88 frames too many in each block.
    auto src = SampleRateConverter::make(48000, 44100, 2, 512);
    auto reference = SampleRateConverter::make(48000, 44100, 2, 512);
    ASSERT_TRUE(src && reference);
    std::vector<float> out(src->maxOutputFrames() * 2);
    std::vector<float> refOut(out.size());
    EXPECT_EQ(src->convert(nullptr, 0, out.data()), 0);

    std::vector<double> left;
    std::int64_t total = 0;
    for (int block = 0; block < 94; ++block) {  // about a second
        // 600 frames offered, 512 taken: the next block continues after 512.
        const auto in = sine(1000, 48000, 600, 2, block * 512);
        const std::int64_t n = src->convert(in.data(), 600, out.data());
        const std::int64_t m = reference->convert(in.data(), 512, refOut.data());
        ASSERT_GE(n, 0);
        ASSERT_EQ(n, m);
        // Exact equality, on both channels: reading even one frame past the 512 would change the
        // filter's state and later samples.
        for (std::int64_t i = 0; i < n * 2; ++i) ASSERT_EQ(out[static_cast<std::size_t>(i)], refOut[static_cast<std::size_t>(i)]);
        for (std::int64_t i = 0; i < n; ++i) left.push_back(out[static_cast<std::size_t>(2 * i)]);
        total += n;
    }
    // Everything but the filter's delay has come out; the filter took every frame.
    EXPECT_NEAR(static_cast<double>(total), 94 * 512 * 44100.0 / 48000.0, 4000);
    // The 88 surplus frames of each block do not count as dropped; they were not accepted in the
    // first place.
    EXPECT_EQ(src->droppedInputFrames(), 0);
    // Leaves out the first 4000 output frames, where the filter is still filling and the signal is
    // not yet a steady sine.
    const std::vector<double> steady(left.begin() + 4000, left.end());
    EXPECT_LT(thdPlusNoiseDb(steady, 1000, 44100), -100.0);
}

TEST(SampleRateConverter, ResetStartsAFreshStream) {
    auto src = SampleRateConverter::make(44100, 48000, 1, 1024);
    auto fresh = SampleRateConverter::make(44100, 48000, 1, 1024);
    ASSERT_TRUE(src && fresh);
    std::vector<float> out(src->maxOutputFrames());
    std::vector<float> freshOut(out.size());
    const auto first = sine(440, 44100, 1024, 1);
    const auto other = sine(3000, 44100, 1024, 1);
    // Fills the filter with a different tone, so that leftovers after the reset would alter the
    // output.
    for (int i = 0; i < 5; ++i) src->convert(other.data(), 1024, out.data());
    src->reset();
    std::int64_t n = 0, m = 0;
    for (int i = 0; i < 4; ++i) {
        n = src->convert(first.data(), 1024, out.data());
        m = fresh->convert(first.data(), 1024, freshOut.data());
        ASSERT_EQ(n, m);
    }
    // The comparison below covers the last block, and would prove nothing if that block were
    // empty.
    ASSERT_GT(n, 0);
    for (std::int64_t i = 0; i < n; ++i) ASSERT_EQ(out[static_cast<std::size_t>(i)], freshOut[static_cast<std::size_t>(i)]);
}
