/*
 * Checks the spectrum analyser from its band layout to its published levels, using tones whose bin
 * can be worked out by hand and one noise block compared with a transform written out in the test.
 * A block is mixed to mono, windowed and transformed into 1024 bin levels in dB, and each band
 * then takes its loudest bin, smoothed over successive blocks. An analyser has to be enabled
 * before it is fed, or its levels stay at the -80 dB floor. Tests that compare a band with a
 * single block's level first set the smoothing to 0, which removes the history.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "Audio/Meters/SpectrumAnalyzer.hpp"

using veltro::SpectrumAnalyzer;

namespace {

// Both channels carry the same sample, so their mono mix is the sine itself and a reading can be
// compared directly with `amplitude`: 1.0 is 0 dB, 0.1 is -20 dB.
std::vector<float> stereoSine(double hz, double rate, std::int64_t frames, float amplitude = 1.0f) {
    std::vector<float> out(static_cast<std::size_t>(frames) * 2);
    for (std::int64_t i = 0; i < frames; ++i) {
        const auto s = static_cast<float>(static_cast<double>(amplitude) * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
        out[static_cast<std::size_t>(i) * 2] = out[static_cast<std::size_t>(i) * 2 + 1] = s;
    }
    return out;
}

// Skips ranges of fewer than four bins, because the narrow bands at the low end overlap and
// several can hold the same bin. Returns ranges.size() when no band qualifies, so a caller has to
// check the result before indexing with it.
std::size_t bandHoldingBin(const SpectrumAnalyzer& a, std::int64_t bin) {
    const auto& ranges = a.bandBinRanges();
    for (std::size_t b = 0; b < ranges.size(); ++b) {
        if (ranges[b].first <= bin && bin <= ranges[b].second && ranges[b].second - ranges[b].first > 2) return b;
    }
    return ranges.size();
}

}  // namespace

TEST(SpectrumAnalyzer, BandBinRangesAndCenters) {
    SpectrumAnalyzer a48(2048, 64, 48000);
    const auto& r = a48.bandBinRanges();
    ASSERT_EQ(r.size(), 64u);
    using Range = std::pair<std::int64_t, std::int64_t>;
    EXPECT_EQ(r.front(), Range(1, 1));
    // Bins lie 48000 / 2048 = 23.4375 Hz apart, wider than the lowest bands, so these six share
    // bins 1 and 2. Bin 0 is kept out even though the first band starts at 20 Hz, below bin 1.
    for (int b = 1; b <= 6; ++b) EXPECT_EQ(r[b], Range(1, 2)) << b;
    EXPECT_EQ(r[7].first, 1);
    EXPECT_EQ(r.back(), Range(766, 854));
    // Bins are 21.53 Hz wide at 44.1 kHz, so 20 kHz falls at 928.8 and the inclusive upper end is
    // rounded up to 929.
    EXPECT_EQ(SpectrumAnalyzer(2048, 64, 44100).bandBinRanges().back().second, 929);
    // At 96 kHz the top band still ends at 20 kHz (bin 427 of 46.875 Hz).
    EXPECT_EQ(SpectrumAnalyzer(2048, 64, 96000).bandBinRanges().back().second, 427);

    const auto& centers = SpectrumAnalyzer::defaultBandCenters();
    // Centres are geometric: half a band above 20 Hz gives 20 * 1000^(0.5 / 64) = 21.1 Hz, and
    // half a band below 20 kHz gives about 18.95 kHz.
    EXPECT_NEAR(centers.front(), 21.1, 0.05);
    EXPECT_NEAR(centers.back(), 18.9e3, 50);
    for (std::size_t k = 1; k < centers.size(); ++k) EXPECT_NEAR(centers[k] / centers[k - 1], std::pow(1000.0, 1.0 / 64), 1e-12);
}

TEST(SpectrumAnalyzer, SineOnABinReadsFullScaleAndSmoothsIn) {
    SpectrumAnalyzer a;
    a.setEnabled(true);
    const auto block = stereoSine(1500.0, 48000, 2048);  // exactly bin 64
    a.processInterleaved(block.data(), 2048, 2);

    const auto bins = a.magnitudeSpectrum();
    EXPECT_NEAR(bins[64], 0.0f, 0.01f);
    // The tone has a whole number of periods in the block, so the Hann window spreads it no
    // further than the neighbouring bins and a distant bin stays at the floor.
    EXPECT_EQ(bins[300], -80.0f);
    const std::size_t band = bandHoldingBin(a, 64);
    // Guards the indexing below, since bandHoldingBin returns the band count when it finds
    // nothing.
    ASSERT_LT(band, 64u);
    auto bands = a.bands();
    EXPECT_NEAR(bands[band], -48.0f, 0.01f);  // 0.6 x -80 + 0.4 x 0
    EXPECT_EQ(bands[63], -80.0f);
    EXPECT_EQ(bands[0], -80.0f);
    // Each block keeps 0.6 of the distance to 0 dB. After 31 blocks 80 * 0.6^31, about 0.00001 dB,
    // is left, well inside the tolerance.
    for (int i = 0; i < 30; ++i) a.processInterleaved(block.data(), 2048, 2);
    EXPECT_NEAR(a.bands()[band], 0.0f, 0.01f);

    // A 1 kHz sine at -20 dBFS (between bins) lands in the band around 1 kHz,
    // within the Hann window's scalloping loss of its level.
    SpectrumAnalyzer b;
    b.setEnabled(true);
    b.setSmoothingAlpha(0.0f);
    // 1000 / 23.4375 = 42.67, so the tone lies between bins 42 and 43. A Hann window loses at most
    // about 1.42 dB half way between two bins, hence the 1.5 dB tolerance downwards and almost
    // none upwards.
    const auto tone = stereoSine(1000.0, 48000, 2048, 0.1f);
    b.processInterleaved(tone.data(), 2048, 2);
    bands = b.bands();
    const auto loudest = static_cast<std::size_t>(std::max_element(bands.begin(), bands.end()) - bands.begin());
    const auto [first, last] = b.bandBinRanges()[loudest];
    EXPECT_LE(static_cast<double>(first) * 48000.0 / 2048, 1000.0);
    EXPECT_GE(static_cast<double>(last) * 48000.0 / 2048, 1000.0);
    EXPECT_NEAR(bands[loudest], -20.0f, 1.5f);
    EXPECT_LE(bands[loudest], -20.0f + 0.01f);
}

TEST(SpectrumAnalyzer, BandsFollowTheRateOfTheirOwner) {
    // A 1 kHz tone peaks in the band whose edges hold 1 kHz at the rate it was analysed at.
    for (double rate : {48000.0, 44100.0, 96000.0}) {
        SpectrumAnalyzer a(2048, 64, rate);
        a.setEnabled(true);
        a.setSmoothingAlpha(0.0f);
        const auto tone = stereoSine(1000.0, rate, 2048, 0.5f);
        a.processInterleaved(tone.data(), 2048, 2);
        const double span = std::log10(std::min(rate / 2, 20000.0) / 20.0);
        // At all three rates half the rate exceeds 20 kHz, so the span is log10(1000) = 3 decades
        // and the band is 1.699 / 3 * 64 = 36.2, cut to 36.
        const auto band = static_cast<std::size_t>(std::log10(1000.0 / 20.0) / span * 64);
        const auto bands = a.bands();
        // Compares levels and not band indices, because neighbouring ranges can share the peak bin
        // and then tie for the maximum.
        EXPECT_NEAR(bands[band], *std::max_element(bands.begin(), bands.end()), 1e-4f) << rate;
        EXPECT_NEAR(bands[band], -6.02f, 1.5f) << rate;
        EXPECT_LT(bands[band + 4], bands[band] - 30.0f) << rate;
    }
}

TEST(SpectrumAnalyzer, FeedingRules) {
    const auto tone = stereoSine(1500.0, 48000, 4096);
    {  // Disabled or silent: the floor everywhere.
        SpectrumAnalyzer a;
        a.processInterleaved(tone.data(), 4096, 2);
        for (float v : a.bands()) ASSERT_EQ(v, -80.0f);
        a.setEnabled(true);
        // 4096 floats are 2048 stereo frames, one full block.
        const std::vector<float> silence(4096, 0.0f);
        a.processInterleaved(silence.data(), 2048, 2);
        for (float v : a.bands()) ASSERT_EQ(v, -80.0f);
        a.processInterleaved(tone.data(), 0, 2);
        for (float v : a.magnitudeSpectrum()) ASSERT_EQ(v, -80.0f);
    }
    {  // Only the first 2048 frames of a longer block count; a short block is zero-padded.
        SpectrumAnalyzer whole, first;
        whole.setEnabled(true);
        first.setEnabled(true);
        std::vector<float> tail = tone;
        // Sample 4096 is frame 2048 of the stereo block. The constant from there on would change
        // the spectrum if any later frame were read.
        for (std::size_t i = 4096; i < tail.size(); ++i) tail[i] = 0.9f;
        whole.processInterleaved(tail.data(), 4096, 2);
        first.processInterleaved(tone.data(), 2048, 2);
        EXPECT_EQ(whole.magnitudeSpectrum(), first.magnitudeSpectrum());

        SpectrumAnalyzer shortBlock, padded;
        shortBlock.setEnabled(true);
        padded.setEnabled(true);
        std::vector<float> zeros(4096, 0.0f);
        // 1024 floats are the same 512 stereo frames that shortBlock receives; the zeros behind
        // them stand for the padding.
        std::copy(tone.begin(), tone.begin() + 1024, zeros.begin());
        shortBlock.processInterleaved(tone.data(), 512, 2);
        padded.processInterleaved(zeros.data(), 2048, 2);
        EXPECT_EQ(shortBlock.magnitudeSpectrum(), padded.magnitudeSpectrum());
    }
    {  // Three channels: the third never enters the mix; mono and per-channel arrays agree.
        SpectrumAnalyzer three, two, arrays;
        for (auto* a : {&three, &two, &arrays}) a->setEnabled(true);
        std::vector<float> t3(2048 * 3), left(2048), right(2048);
        for (std::size_t i = 0; i < 2048; ++i) {
            t3[i * 3] = left[i] = tone[i * 2];
            t3[i * 3 + 1] = right[i] = 0.5f * tone[i * 2];
            // A constant 1.0 in the third channel would raise the lowest bins if it entered the
            // mix.
            t3[i * 3 + 2] = 1.0f;
        }
        std::vector<float> t2(2048 * 2);
        for (std::size_t i = 0; i < 2048; ++i) {
            t2[i * 2] = left[i];
            t2[i * 2 + 1] = right[i];
        }
        three.processInterleaved(t3.data(), 2048, 3);
        two.processInterleaved(t2.data(), 2048, 2);
        const float* channels[] = {left.data(), right.data()};
        arrays.process(channels, 2, 2048);
        EXPECT_EQ(three.magnitudeSpectrum(), two.magnitudeSpectrum());
        EXPECT_EQ(arrays.magnitudeSpectrum(), two.magnitudeSpectrum());
        three.reset();
        for (float v : three.bands()) ASSERT_EQ(v, -80.0f);
    }
}

TEST(SpectrumAnalyzer, SmoothingClamp) {
    SpectrumAnalyzer a;
    // The stored factor stays at or below 0.99, because a factor of 1 would keep the old band
    // level for ever. NaN also ends as 0.99; left as NaN it would spread into each smoothed level.
    const std::pair<float, float> cases[] = {{1.5f, 0.99f}, {-1.0f, 0.0f}, {NAN, 0.99f}, {0.3f, 0.3f}, {0.0f, 0.0f}};
    for (const auto& [in, stored] : cases) {
        a.setSmoothingAlpha(in);
        EXPECT_EQ(a.smoothingAlpha(), stored) << in;
    }
    EXPECT_THROW(SpectrumAnalyzer(1000, 64, 48000), std::invalid_argument);
    EXPECT_THROW(SpectrumAnalyzer(2048, 64, 0.0), std::invalid_argument);
}

TEST(SpectrumAnalyzer, BinAndBandLevelsMatchADirectTransform) {
    // Noise mixed to mono, periodic Hann window, 20 log10(4 |X| / N + 1e-10) clipped to
    // -80 ... 0, with bin 0 carrying DC and Nyquist together; each band the loudest of its bins.
    constexpr int n = 2048;
    std::vector<float> block(n * 2);
    std::uint32_t seed = 7;
    for (float& s : block) {
        // Unsigned arithmetic wraps modulo 2^32, so the fixed seed gives the same noise on each
        // run. The top 24 bits then scale to -0.8 up to just under 0.8.
        seed = seed * 1664525u + 1013904223u;
        s = (static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f) * 1.6f;
    }
    // The window is 0 at i = 0, so this loud first frame must add nothing; a window shifted by a
    // sample would let it through.
    block[0] = block[1] = 0.9f;
    std::vector<double> windowed(n);
    for (int i = 0; i < n; ++i) {
        const float mono = (block[i * 2] + block[i * 2 + 1]) * 0.5f;
        windowed[i] = static_cast<double>(mono) * 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * i / n));
    }
    std::vector<double> expected(n / 2);
    for (int k = 0; k <= n / 2; ++k) {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < n; ++i) {
            // Reducing k * i modulo n keeps the phase below one turn, which leaves the sum
            // unchanged and avoids the rounding of large angles.
            const double phase = 2.0 * std::numbers::pi * static_cast<double>((static_cast<long>(k) * i) % n) / n;
            re += windowed[i] * std::cos(phase);
            im -= windowed[i] * std::sin(phase);
        }
        const double magnitude = k == n / 2 ? 0.0 : std::hypot(re, im);
        if (k == n / 2) {
            // Relies on k = n / 2 coming last, after k = 0 has stored the DC magnitude. For real
            // input the Nyquist term has no imaginary part, so `re` is enough.
            expected[0] = std::hypot(expected[0], re);  // Nyquist joins DC in bin 0
        } else {
            expected[static_cast<std::size_t>(k)] = magnitude;
        }
    }
    // A full-scale sine on a bin gives |X| = n / 4 = 512 through the Hann window, and 4 * 512 /
    // 2048 = 1 reads 0 dB. The 1e-10 keeps the logarithm finite for an empty bin.
    for (double& level : expected) level = std::clamp(20.0 * std::log10(4.0 * level / n + 1e-10), -80.0, 0.0);

    SpectrumAnalyzer a;
    a.setEnabled(true);
    a.setSmoothingAlpha(0.0f);
    a.processInterleaved(block.data(), n, 2);
    const auto bins = a.magnitudeSpectrum();
    ASSERT_EQ(bins.size(), expected.size());
    for (std::size_t k = 0; k < bins.size(); ++k) ASSERT_NEAR(bins[k], expected[k], 2e-3) << "bin " << k;
    const auto bands = a.bands();
    for (std::size_t b = 0; b < bands.size(); ++b) {
        const auto [first, last] = a.bandBinRanges()[b];
        const double loudest = *std::max_element(expected.begin() + first, expected.begin() + last + 1);
        ASSERT_NEAR(bands[b], loudest, 2e-3) << "band " << b;
        // Exactly the level of its loudest published bin.
        ASSERT_EQ(bands[b], *std::max_element(bins.begin() + first, bins.begin() + last + 1)) << "band " << b;
    }
}
