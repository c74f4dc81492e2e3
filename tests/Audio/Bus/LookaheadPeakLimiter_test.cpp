/*
 * Pins down the look-ahead limiter from three sides: its derived settings, its output on signals
 * whose result can be worked out by hand, and its sample-exact agreement with a slow reference.
 * The limiter keeps its delay line and gain between calls, so the tests feed it consecutive blocks
 * and expect the result not to depend on where they are cut. Output is late by the look-ahead,
 * which is why expected values are read at an index shifted by `delaySamples()` frames, or by
 * twice that in interleaved stereo samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Audio/Bus/LookaheadPeakLimiter.hpp"

using veltro::LookaheadPeakLimiter;

namespace {

// Takes the block by value, so the caller's input stays intact for comparison. The frame count is
// the sample count divided by the channels: 512 stereo samples are 256 frames.
std::vector<float> run(LookaheadPeakLimiter& limiter, std::vector<float> block) {
    limiter.processInterleaved(block.data(), static_cast<std::int64_t>(block.size()) / limiter.channelCount());
    return block;
}

}  // namespace

TEST(LookaheadPeakLimiter, LookaheadLengthReleaseAndThresholdClamp) {
    struct Case {
        double rate, lookaheadMs;
        std::int64_t delay;
    };
    // The delay is look-ahead times rate in whole frames, at least 1: 1.5 ms at 44100 is 66.15,
    // giving 66, and 0 ms still gives 1.
    for (const Case& c : {Case{48000, 1.5, 72}, Case{44100, 1.5, 66}, Case{48000, 0.0, 1}, Case{96000, 1.5, 144}}) {
        EXPECT_EQ(LookaheadPeakLimiter(c.rate, 2, c.lookaheadMs, 80).delaySamples(), c.delay) << c.rate;
    }
    // A channel count of 0 is raised to 1. The release constant is 80 ms in frames, 80 * 48 =
    // 3840.
    LookaheadPeakLimiter limiter(48000, 0, 1.5, 80);
    EXPECT_EQ(limiter.channelCount(), 1);
    EXPECT_EQ(limiter.releaseCoeff(), std::exp(-1.0f / 3840.0f));

    // The threshold is held between -24 dB (10 to the power -1.2) and 0 dB, so -30 gives the lower
    // end and 3 gives 1.0. NaN also lands on the lower end, the quietest setting.
    const std::pair<float, float> thresholds[] = {
        {-30.0f, std::pow(10.0f, -1.2f)}, {3.0f, 1.0f}, {-6.0f, std::pow(10.0f, -0.3f)}, {NAN, std::pow(10.0f, -1.2f)}};
    for (const auto& [db, linear] : thresholds) {
        limiter.setThresholdDb(db);
        EXPECT_FLOAT_EQ(limiter.thresholdLinear(), linear) << db;
    }
}

TEST(LookaheadPeakLimiter, HoldsFullScaleStepUnderThresholdWithoutClipping) {
    LookaheadPeakLimiter limiter(48000, 2, 1.5, 80, -6.0f);
    const float threshold = std::pow(10.0f, -6.0f / 20.0f);
    const int frames = 1024, onset = 100;
    std::vector<float> input(frames * 2, 0.0f);
    // Samples alternate between +1 and -1, so the peak is 1.0 in each frame from the onset on and
    // the gain has to stay at the threshold.
    for (int i = onset; i < frames; ++i) input[i * 2] = input[i * 2 + 1] = (i % 2 ? 1.0f : -1.0f);

    std::vector<float> out;
    for (int start = 0; start < frames; start += 256) {  // device-sized blocks
        auto block = run(limiter, std::vector<float>(input.begin() + start * 2, input.begin() + (start + 256) * 2));
        out.insert(out.end(), block.begin(), block.end());
    }
    for (int i = 0; i < frames; ++i) {
        // Output is the input 72 frames earlier, never above the threshold.
        const float delayed = i >= 72 ? input[(i - 72) * 2] : 0.0f;
        ASSERT_LE(std::fabs(out[i * 2]), threshold * (1.0f + 1e-6f)) << i;
        // The step at frame 100 comes out at 100 + 72 = 172. From there the gain must already be
        // fully down, since a gain that only started to fall then would let the first samples
        // over.
        if (i < onset + 72) ASSERT_EQ(out[i * 2], 0.0f) << i;
        else ASSERT_NEAR(out[i * 2], delayed * threshold, 1e-6f) << i;
    }
    EXPECT_NEAR(limiter.gainReductionDb(), 6.0f, 0.002f);
}

TEST(LookaheadPeakLimiter, ImpulseIsPreGainedThenGainReleasesExponentially) {
    LookaheadPeakLimiter limiter(48000, 1, 1.5, 80, -6.0f);
    const float threshold = std::pow(10.0f, -0.3f);
    std::vector<float> block(400, 0.0f);
    // The impulse at frame 10 leaves the delay at 82, and the sample at 200 leaves at 272.
    block[10] = 1.0f;
    block[200] = 0.25f;  // below threshold: rides the released gain only
    auto out = run(limiter, block);
    EXPECT_NEAR(out[82], threshold, 1e-6f);
    // Gain in force at frame 82 is the threshold; it recovers by releaseCoeff per frame
    // once the impulse has left the window (frame 83 onward).
    float gain = threshold;
    // Frames 83 to 272 are 190 release steps. The distance to unity shrinks from 0.4988 by
    // exp(-190 / 3840) = 0.9517 to 0.4747, so the gain is about 0.525 and the late sample comes
    // out near 0.131.
    for (int i = 83; i <= 272; ++i) gain = 1.0f + limiter.releaseCoeff() * (gain - 1.0f);
    EXPECT_NEAR(out[272], 0.25f * gain, 1e-6f);
    EXPECT_GT(limiter.gainReductionDb(), 0.0f);
}

TEST(LookaheadPeakLimiter, BelowThresholdIsPureDelayAndSwitchingRestarts) {
    LookaheadPeakLimiter limiter(48000, 2, 1.5, 80);
    std::vector<float> ramp(256 * 2);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.001f * static_cast<float>(i % 300);
    auto out = run(limiter, ramp);
    // 144 is the 72-frame delay in interleaved stereo samples. The comparison is exact because an
    // untouched gain of 1.0 must not alter a sample.
    for (std::size_t i = 0; i < ramp.size(); ++i) EXPECT_EQ(out[i], i >= 144 ? ramp[i - 144] : 0.0f) << i;
    EXPECT_EQ(limiter.gainReductionDb(), 0.0f);

    // Off: passes through undelayed and reports no reduction, also via the argument.
    limiter.setEnabled(false);
    EXPECT_FALSE(limiter.isEnabled());
    EXPECT_EQ(run(limiter, ramp), ramp);
    std::vector<float> loud(64 * 2, 1.0f);
    // The argument decides for this call even though the limiter is switched off. The 64 loud
    // frames are fewer than the 72 of delay, so the reduction is reported before any of them has
    // come out.
    limiter.processInterleaved(loud.data(), 64, true);
    EXPECT_GT(limiter.gainReductionDb(), 0.0f);
    limiter.processInterleaved(loud.data(), 64, false);
    EXPECT_EQ(limiter.gainReductionDb(), 0.0f);

    // On again: starts from an empty delay line.
    limiter.setEnabled(true);
    out = run(limiter, ramp);
    for (int i = 0; i < 144; ++i) EXPECT_EQ(out[i], 0.0f) << i;
    EXPECT_EQ(out[144], ramp[0]);
}

namespace {

// The limiter as plainly written: a scan of every peak still in the delay line.
class ReferenceLimiter {
public:
    ReferenceLimiter(std::int64_t delay, std::int64_t channels, float threshold, float release)
        : delay_(delay), channels_(channels), line_(delay * channels), history_(delay), t_(threshold), r_(release) {}
    // Keeps the last `delay_` frames and their peaks in two rings that share one position. Each
    // frame's gain follows from the scan of those peaks plus the incoming one, and is applied to
    // the oldest frame in the line.
    void process(float* buffer, std::int64_t frames) {
        for (std::int64_t i = 0; i < frames; ++i) {
            float* frame = buffer + i * channels_;
            float peak = 0.0f;
            for (std::int64_t c = 0; c < channels_; ++c) peak = std::max(peak, std::fabs(frame[c]));
            // Starting from the incoming peak makes the window `delay_` + 1 frames long, from the
            // frame about to leave to the one just arriving.
            float window = peak;
            for (float h : history_) window = std::max(window, h);
            const float target = window > t_ ? t_ / window : 1.0f;
            // The gain drops to a lower target at once but climbs back gradually: with gain 0.5,
            // target 1 and release 0.9 the next gain is 0.55.
            gain_ = target < gain_ ? target : target + r_ * (gain_ - target);
            for (std::int64_t c = 0; c < channels_; ++c) {
                const float in = frame[c];
                // The old sample must be read before the new one takes its slot, or the delay
                // would be lost.
                frame[c] = line_[pos_ * channels_ + c] * gain_;
                line_[pos_ * channels_ + c] = in;
            }
            // Stored only after the scan, so the peak overwritten here, that of the frame just
            // output, still counted towards its gain.
            history_[pos_] = peak;
            pos_ = (pos_ + 1) % delay_;
        }
    }

private:
    std::int64_t delay_, channels_;
    std::vector<float> line_, history_;
    float t_, r_, gain_ = 1.0f;
    std::int64_t pos_ = 0;
};

}  // namespace

TEST(LookaheadPeakLimiter, MatchesAPlainWindowScanExactly) {
    // Bursts, decays and silence in blocks of uneven sizes, at two look-aheads.
    for (double lookaheadMs : {1.5, 0.1}) {
        LookaheadPeakLimiter limiter(48000, 2, lookaheadMs, 80, -6.0f);
        // The delay, threshold and release come from the limiter under test, so this test compares
        // the window and gain logic and not how those settings are derived.
        ReferenceLimiter reference(limiter.delaySamples(), 2, limiter.thresholdLinear(), limiter.releaseCoeff());
        std::uint32_t seed = 12345;
        // The fixed seed and the wrapping 32-bit step need no outside randomness. Dropping the low
        // 8 bits leaves 24, which a float holds exactly, so results lie in 0 up to but not
        // including 1.
        const auto random = [&] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
        };
        // Includes one frame, exactly the 72-frame delay of the longer look-ahead, and one frame
        // more, so ring wrap-around falls at different places in the blocks.
        const std::int64_t sizes[] = {256, 1, 17, 72, 73, 500, 3};
        for (int round = 0; round < 40; ++round) {
            const std::int64_t frames = sizes[round % 7];
            std::vector<float> a(static_cast<std::size_t>(frames) * 2);
            // Every fifth round is silent, which lets the gain recover and peaks drain from the
            // window.
            const float level = round % 5 == 0 ? 0.0f : random() * 2.0f;
            for (float& s : a) s = (random() * 2.0f - 1.0f) * level * (random() < 0.05f ? 3.0f : 1.0f);
            std::vector<float> b = a;
            limiter.processInterleaved(a.data(), frames);
            reference.process(b.data(), frames);
            // Equality is exact, without a tolerance, so a reordering of the float arithmetic that
            // changes rounding can fail here.
            ASSERT_EQ(a, b) << "round " << round;
        }
    }
}
