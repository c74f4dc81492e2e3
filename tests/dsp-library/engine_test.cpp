/*
 * Tests the engine through its C functions and, where internals matter, through the engine, gain
 * and pipeline classes directly. Most tests build one or two engines, send blocks through a helper
 * that cuts the input into pieces, and compare the output bit for bit with the input, with a
 * second engine or with values computed here. Between them they cover the path of a block through
 * filters, delay and gain, the peaks measured per block, and what stays in place after a refused
 * setting. State carries over from block to block, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/dsp_engine.hpp"
#include "filters/gain.hpp"
#include "filters/parametric_eq.hpp"
#include "filters/peq_reader.hpp"
#include "pipeline/filter_pipeline.hpp"
#include "support/DspSignals.hpp"
#include "veltro_dsp.h"

namespace veltro::dsp {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The peaking band is second, and a test below relies on that when it checks section 1.
constexpr const char* kEq =
    R"([{"type":"high_pass","freq":80,"q":0.707},{"type":"peaking","freq":1000,"q":1.4,"gain":-6},)"
    R"({"type":"high_shelf","freq":6000,"q":0.7,"gain":3}])";

struct EngineDeleter {
    void operator()(VeltroDspEngine* e) const { veltro_dsp_destroy(e); }
};
using Engine = std::unique_ptr<VeltroDspEngine, EngineDeleter>;

Engine make(uint32_t channels = 2, double rate = 48000.0) { return Engine(veltro_dsp_create(channels, rate)); }

using test::noise;
using test::bitwise_equal;

// Processes `in` (interleaved, `channels` wide) in blocks of `block` frames.
std::vector<float> run(VeltroDspEngine* e, std::vector<float> in, uint32_t channels, std::size_t block) {
    // Samples are processed in place in the by-value copy, which is then returned. The last block
    // may be shorter: 100 frames in blocks of 30 go in as 30, 30, 30 and 10.
    const std::size_t frames = in.size() / channels;
    for (std::size_t f = 0; f < frames; f += block) {
        const auto n = static_cast<uint32_t>(std::min(block, frames - f));
        veltro_dsp_process(e, in.data() + f * channels, n, channels);
    }
    return in;
}

TEST(DspEngine, CreateRefusesImpossibleArguments) {
    const struct {
        // HUGE_VAL is infinity, so the rate has to be finite as well as positive.
        uint32_t channels;
        double rate;
    } refused[] = {{0, 48000.0}, {2, 0.0}, {2, -44100.0}, {2, std::nan("")}, {2, HUGE_VAL}};
    for (const auto& c : refused) EXPECT_EQ(veltro_dsp_create(c.channels, c.rate), nullptr) << c.rate;
    // There is no lower limit on the rate beyond being positive.
    EXPECT_NE(make(1, 0.5), nullptr);
}

TEST(DspEngine, NullEngineAndNullArgumentsDoNothing) {
    float block[4] = {1, 2, 3, 4};
    veltro_dsp_process(nullptr, block, 2, 2);
    veltro_dsp_reset(nullptr);
    veltro_dsp_load_peq(nullptr, "[]");
    veltro_dsp_load_fir(nullptr, block, 4, 0);
    veltro_dsp_set_gain(nullptr, -6.0f);
    veltro_dsp_set_delay(nullptr, 10);
    veltro_dsp_set_enabled(nullptr, false);
    veltro_dsp_destroy(nullptr);
    EXPECT_EQ(veltro_dsp_get_peak_level(nullptr, 0), 0.0f);

    // The second half gives a real engine a missing text, a missing block, no frames and no
    // channels; the samples and the peaks must stay as they were.
    auto e = make();
    veltro_dsp_load_peq(e.get(), nullptr);
    veltro_dsp_process(e.get(), nullptr, 2, 2);
    veltro_dsp_process(e.get(), block, 0, 2);
    veltro_dsp_process(e.get(), block, 2, 0);
    EXPECT_EQ(veltro_dsp_get_peak_level(e.get(), 0), 0.0f);
    EXPECT_EQ(block[3], 4.0f);
}

TEST(DspEngine, NewEnginePassesBitForBitAndReportsPeaks) {
    auto e = make(3);
    std::vector<float> in = noise(3 * 300, 7);
    // Frame 10, channel 1. The peak is a magnitude, so -1.5 must be reported as 1.5.
    in[3 * 10 + 1] = -1.5f;  // channel 1's peak is negative
    std::fill_n(in.begin() + 0, 0, 0.0f);
    for (std::size_t f = 0; f < 300; ++f) in[f * 3 + 2] = 0.0f;  // channel 2 silent
    const auto out = run(e.get(), in, 3, 300);
    EXPECT_TRUE(bitwise_equal(out, in));
    float peak0 = 0;
    for (std::size_t f = 0; f < 300; ++f) peak0 = std::max(peak0, std::fabs(in[f * 3]));
    EXPECT_EQ(veltro_dsp_get_peak_level(e.get(), 0), peak0);
    EXPECT_EQ(veltro_dsp_get_peak_level(e.get(), 1), 1.5f);
    EXPECT_EQ(veltro_dsp_get_peak_level(e.get(), 2), 0.0f);
    EXPECT_EQ(veltro_dsp_get_peak_level(e.get(), 3), 0.0f);  // one past the last channel

    // Peaks are per block, not held.
    std::vector<float> quiet(6, -0.5f);
    // The quieter second block has to replace the earlier peak of 1.5.
    veltro_dsp_process(e.get(), quiet.data(), 2, 3);
    EXPECT_EQ(veltro_dsp_get_peak_level(e.get(), 1), 0.5f);
}

TEST(DspEngine, DisabledEnginePassesTheBlockUnchangedAndStillMeasuresPeaks) {
    auto e = make(2);
    veltro_dsp_load_peq(e.get(), kEq);
    veltro_dsp_set_gain(e.get(), -20.0f);
    veltro_dsp_set_delay(e.get(), 5);
    veltro_dsp_set_enabled(e.get(), false);
    // Infinity times zero is NaN. Channel 0 receives 0.25, -0.75 and NaN, channel 1 NaN, 0.5 and
    // NaN, so the expected peaks are 0.75 and 0.5.
    std::vector<float> in = {0.25f, kNaN, -0.75f, 0.5f, kNaN, kInf * 0.0f};
    const auto out = run(e.get(), in, 2, 3);
    EXPECT_TRUE(bitwise_equal(out, in));
    EXPECT_EQ(veltro_dsp_get_peak_level(e.get(), 0), 0.75f);  // NaN never counts
    EXPECT_EQ(veltro_dsp_get_peak_level(e.get(), 1), 0.5f);

    veltro_dsp_set_enabled(e.get(), true);
    // The delay of 5 set earlier survived being disabled, so the first output sample is silence.
    std::vector<float> ones(2 * 8, 1.0f);
    veltro_dsp_process(e.get(), ones.data(), 8, 2);
    EXPECT_EQ(ones[0], 0.0f);  // the delay runs again
}

// Peaks of every channel layout and block length against a plain per-channel scan; NaN
// samples (passed through by a disabled engine) never count.
TEST(DspEngine, PeaksCoverEveryChannelAndFrame) {
    for (uint32_t channels : {1u, 2u, 3u, 4u, 8u}) {
        // Lengths such as 3, 5 and 67 are not multiples of four, so frames left over after any
        // grouping are measured too.
        for (uint32_t frames : {1u, 3u, 5u, 64u, 67u}) {
            auto e = make(channels);
            veltro_dsp_set_enabled(e.get(), false);
            std::vector<float> block = noise(std::size_t{channels} * frames, channels * 100 + frames);
            for (std::size_t i = 0; i < block.size(); i += 7) block[i] = kNaN;
            // Written after the NaNs, since index size - 1 may itself be a multiple of 7; with one
            // channel and one frame it is the only sample.
            block[block.size() - 1] = -3.0f;  // the very last sample is the largest
            veltro_dsp_process(e.get(), block.data(), frames, channels);
            for (uint32_t c = 0; c < channels; ++c) {
                float want = 0.0f;
                for (std::size_t f = 0; f < frames; ++f) {
                    const float m = std::fabs(block[f * channels + c]);
                    // A comparison with NaN is false, so NaN samples drop out of the reference
                    // scan on their own.
                    if (m > want) want = m;
                }
                ASSERT_EQ(veltro_dsp_get_peak_level(e.get(), c), want) << channels << " channels, " << frames << " frames, channel " << c;
            }
        }
    }
}

TEST(Gain, RampLengthFollowsTheRate) {
    // The length is a thousandth of the rate, rounded down and at least 48: 96999.9 gives 96, and
    // 8000 gives 48 instead of 8. A huge rate is capped at 4294967, a thousandth of the largest
    // 32-bit value.
    const struct {
        double rate;
        uint32_t length;
    } cases[] = {{44100, 48}, {48000, 48}, {96000, 96}, {192000, 192}, {8000, 48}, {96999.9, 96}, {1e300, 4294967}};
    for (const auto& c : cases) EXPECT_EQ(Gain::ramp_length_for_rate(c.rate), c.length) << c.rate;
    // A length of zero is raised to 1, which keeps the step division valid.
    EXPECT_EQ(Gain(0, 0.0f).ramp_length(), 1u);
}

TEST(Gain, RampFallsLinearlyAndLandsExactlyOnTarget) {
    auto e = make(1, 48000.0);
    veltro_dsp_set_gain(e.get(), -20.0f);
    // Blocks of 30 make the ramp of 48 samples end inside the second block, so its progress has to
    // carry over.
    std::vector<float> out = run(e.get(), std::vector<float>(100, 1.0f), 1, 30);  // ramp spans blocks
    const float target = std::pow(10.0f, -20.0f / 20.0f);
    // (0.1 - 1) / 48 is -0.01875 per sample. The loop below adds it up one sample at a time,
    // because a closed formula would round differently from the engine's running sum.
    const float step = (target - 1.0f) / 48.0f;
    float current = 1.0f;
    for (std::size_t i = 0; i < 47; ++i) {
        current += step;
        ASSERT_EQ(out[i], current) << i;
    }
    // The 48th sample is the target itself and not the accumulated sum, so no rounding error
    // remains in the steady gain.
    for (std::size_t i = 47; i < out.size(); ++i) ASSERT_EQ(out[i], target) << i;

    veltro_dsp_set_gain(e.get(), -20.0f);  // same gain: no new ramp
    for (float x : run(e.get(), std::vector<float>(10, 1.0f), 1, 10)) EXPECT_EQ(x, target);
}

TEST(Gain, NewTargetDuringARampStartsFromTheCurrentFactor) {
    Gain gain(48, 0.0f);
    gain.set_gain_db(-40.0f);
    std::vector<float> x(10, 1.0f);
    // After ten samples of ones, x.back() is the factor in effect, with 38 steps of the ramp still
    // to go.
    gain.process(x.data(), x.size());
    gain.set_gain_db(6.0f);
    // The new ramp gets its full length again instead of the 38 samples left.
    EXPECT_EQ(gain.remaining(), 48u);
    EXPECT_EQ(gain.step(), (Gain::db_to_linear(6.0f) - x.back()) / 48.0f);
    float next = 1.0f;
    gain.process(&next, 1);
    EXPECT_EQ(next, x.back() + gain.step());

    // The same gain again is measured against the target, not the factor in effect: the
    // running ramp goes on untouched.
    const float step = gain.step();
    gain.set_gain_db(6.0f);
    // 48 less the one sample processed above.
    EXPECT_EQ(gain.remaining(), 47u);
    EXPECT_EQ(gain.step(), step);
}

TEST(Gain, IgnoresNonFiniteAndNegligibleChanges) {
    Gain gain(48, -200.0f);  // 1e-10
    const float target = gain.target();
    // 1000 dB is 10 to the power 50, which overflows a float to infinity, so a finite setting can
    // be refused too. The last value differs from -200 by too little to start a ramp.
    for (float db : {kNaN, kInf, -kInf, 1000.0f, -200.00001f}) {
        gain.set_gain_db(db);
        EXPECT_EQ(gain.target(), target) << db;
        EXPECT_EQ(gain.remaining(), 0u) << db;
    }
    gain.set_gain_db(-199.0f);  // 1.1e-10: still within 1e-10 of 1e-10
    EXPECT_EQ(gain.remaining(), 0u);
    // -190 dB is about 3.2e-10, more than 1e-10 away from the target, so this change does start a
    // ramp.
    gain.set_gain_db(-190.0f);
    EXPECT_EQ(gain.remaining(), 48u);
}

TEST(DspEngine, DelayShiftsByExactlyItsLengthAndEverySetRestartsSilent) {
    auto e = make(1);
    veltro_dsp_set_delay(e.get(), 3);
    EXPECT_EQ(run(e.get(), {1, 0, 0, 0, 0}, 1, 5), (std::vector<float>{0, 0, 0, 1, 0}));

    // These two samples are still inside the three-sample line when the delay is set again.
    std::vector<float> held = {7, 8};
    veltro_dsp_process(e.get(), held.data(), 2, 1);
    veltro_dsp_set_delay(e.get(), 3);  // same length: what the line held is gone
    EXPECT_EQ(run(e.get(), {0, 0, 0, 0}, 1, 4), (std::vector<float>{0, 0, 0, 0}));

    // Blocks shorter and longer than the line, stereo.
    veltro_dsp_set_delay(e.get(), 0);
    auto s = make(2);
    veltro_dsp_set_delay(s.get(), 37);
    const std::vector<float> in = noise(2 * 1000, 3);
    // Blocks of 36, 37 and 38 frames lie on either side of the line length, where wrap-around
    // mistakes would show.
    for (std::size_t block : {1u, 5u, 36u, 37u, 38u, 500u}) {
        // Setting the delay again empties the line, so each block size starts from silence.
        veltro_dsp_set_delay(s.get(), 37);
        const auto out = run(s.get(), in, 2, block);
        for (std::size_t i = 0; i < out.size(); ++i) {
            // The delay counts frames, so in interleaved stereo the shift is 2 * 37 = 74 samples.
            ASSERT_EQ(out[i], i < 2 * 37 ? 0.0f : in[i - 2 * 37]) << "block " << block << " sample " << i;
        }
    }
    veltro_dsp_set_delay(s.get(), 0);
    EXPECT_TRUE(bitwise_equal(run(s.get(), in, 2, 100), in));
}

TEST(DspEngine, ResetKeepsSettingsButClearsRunningState) {
    auto e = make(1);
    veltro_dsp_load_peq(e.get(), kEq);
    veltro_dsp_set_delay(e.get(), 4);
    veltro_dsp_set_gain(e.get(), -20.0f);
    std::vector<float> warm = noise(20, 9);  // leaves history, a full line and a running ramp
    // Ten samples leave the ramp with 38 to go and the delay line full.
    veltro_dsp_process(e.get(), warm.data(), 10, 1);
    veltro_dsp_reset(e.get());

    // Same as a fresh engine with the same settings and the ramp already finished.
    auto fresh = make(1);
    veltro_dsp_load_peq(fresh.get(), kEq);
    veltro_dsp_set_delay(fresh.get(), 4);
    veltro_dsp_set_gain(fresh.get(), -20.0f);
    // This engine has processed nothing; the reset is here to finish its ramp, as it did for the
    // other one.
    veltro_dsp_reset(fresh.get());
    const auto in = noise(64, 10);
    const auto out = run(e.get(), in, 1, 64);
    EXPECT_TRUE(bitwise_equal(out, run(fresh.get(), in, 1, 64)));
    // The delay of 4 still applies after the reset, but what the line held is gone.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NE(out[10], 0.0f);
    EXPECT_EQ(veltro_dsp_get_peak_level(e.get(), 0) > 0.0f, true);
}

TEST(DspEngine, LoadPeqReplacesEveryChainOrChangesNothing) {
    DspEngine engine(2, 48000.0);
    const float one = 1.0f;
    engine.load_fir(&one, 1, 0);
    engine.load_fir(&one, 1, 0);
    engine.load_fir(&one, 1, 1);
    ASSERT_EQ(engine.pipeline().chain(0).size(), 2u);  // two loads act in series

    // Loading an EQ replaces the whole chain, so the FIRs loaded above disappear as well.
    engine.load_parametric_eq(*parse_peq_json(kEq));
    for (uint32_t c = 0; c < 2; ++c) {
        const auto& chain = engine.pipeline().chain(c);
        ASSERT_EQ(chain.size(), 1u);
        EXPECT_STREQ(chain[0]->name(), "ParametricEQ");
        const auto& eq = static_cast<const ParametricEQ&>(*chain[0]);
        ASSERT_EQ(eq.sections().size(), 3u);
        // Type 0 is peaking; the section must match one built from the second band of kEq at the
        // engine's rate.
        EXPECT_EQ(eq.sections()[1].b0, Biquad(0, 48000.0f, 1000.0f, 1.4f, -6.0f).b0);
    }
    // Filters keep history, so each channel needs an object of its own; a shared one would mix the
    // channels.
    EXPECT_NE(engine.pipeline().chain(0)[0].get(), engine.pipeline().chain(1)[0].get());

    engine.load_fir(&one, 1, 1);
    engine.load_parametric_eq({});  // "[]": an empty EQ, every FIR gone
    for (uint32_t c = 0; c < 2; ++c) {
        ASSERT_EQ(engine.pipeline().chain(c).size(), 1u);
        EXPECT_TRUE(static_cast<const ParametricEQ&>(*engine.pipeline().chain(c)[0]).sections().empty());
    }
}

TEST(DspEngine, RejectedBandTextLeavesTheLoadedChainsInPlace) {
    auto e = make(2);
    auto reference = make(2);
    const float half = 0.5f;
    for (auto* engine : {e.get(), reference.get()}) {
        veltro_dsp_load_peq(engine, kEq);
        // Has to come after the EQ, because loading an EQ would remove it.
        veltro_dsp_load_fir(engine, &half, 1, 0);  // the FIR stays too
    }
    // In order: no text, an object instead of an array, an unclosed array, an element that is not
    // an object, and a byte that is not valid UTF-8.
    const char* rejected[] = {"", "{\"type\":\"notch\",\"freq\":50}", "[", "[{\"type\":\"notch\",\"freq\":50},5]",
                              "[{\"type\":\"notch\",\"freq\":\xFF\"50}]"};
    for (const char* text : rejected) veltro_dsp_load_peq(e.get(), text);
    // The FIR delays channel 0 by 512 frames, so that channel stays silent for the whole input;
    // losing the FIR would be visible at once.
    const auto in = noise(2 * 512, 11);
    const auto out = run(e.get(), in, 2, 256);
    EXPECT_TRUE(bitwise_equal(out, run(reference.get(), in, 2, 256)));
    // Guards against the two engines agreeing merely because neither filters anything.
    EXPECT_FALSE(bitwise_equal(out, in));

    // An empty list is a valid text: it drops the EQ and the FIR, and the input comes out
    // unchanged.
    veltro_dsp_load_peq(e.get(), " [ ] ");
    EXPECT_TRUE(bitwise_equal(run(e.get(), in, 2, 256), in));
}

TEST(DspEngine, LoadFirIgnoresImpossibleRequests) {
    DspEngine engine(2, 48000.0);
    const float one = 1.0f;
    // Channel 2 is one past the end of a two-channel engine; the next two calls have no
    // coefficients.
    engine.load_fir(&one, 1, 2);
    engine.load_fir(nullptr, 1, 0);
    engine.load_fir(&one, 0, 0);
    EXPECT_TRUE(engine.pipeline().chain(0).empty());
    EXPECT_TRUE(engine.pipeline().chain(1).empty());
}

TEST(DspEngine, LatencyIsLongestDelayPlusLongestChain) {
    DspEngine engine(2, 48000.0);
    const float one = 1.0f;
    engine.set_delay_samples(100);
    engine.load_parametric_eq({});
    engine.load_fir(&one, 1, 1);
    engine.load_fir(&one, 1, 1);
    // Channel 1 is the longest chain, with two FIRs in series at 512 each; the empty EQ adds
    // nothing, so the total is 1124.
    EXPECT_EQ(engine.latency(), 100u + 2 * 512u);
}

// Adds a constant to every sample and records the longest run it was handed.
class OffsetFilter final : public Filter {
public:
    // Both pointers belong to the test and must outlive the filter, whose destructor writes
    // through one of them. The alive count shows when the pipeline destroys a filter.
    OffsetFilter(float offset, std::size_t* longest, int* alive) : offset_(offset), longest_(longest), alive_(alive) {
        ++*alive_;
    }
    ~OffsetFilter() override { --*alive_; }
    void process(float* samples, std::size_t count) override {
        *longest_ = std::max(*longest_, count);
        for (std::size_t i = 0; i < count; ++i) samples[i] += offset_;
    }
    void reset() override {}
    std::uint32_t latency() const override { return 7; }
    const char* name() const override { return "Offset"; }

private:
    float offset_;
    std::size_t* longest_;
    int* alive_;
};

TEST(FilterPipeline, RunsEachChainOnItsOwnChannelInSlices) {
    std::size_t longest = 0;
    int alive = 0;
    FilterPipeline pipeline(3);
    pipeline.add_filter(0, std::make_unique<OffsetFilter>(1.0f, &longest, &alive));
    pipeline.add_filter(0, std::make_unique<OffsetFilter>(10.0f, &longest, &alive));
    pipeline.add_filter(2, std::make_unique<OffsetFilter>(100.0f, &longest, &alive));
    pipeline.add_filter(3, std::make_unique<OffsetFilter>(5.0f, &longest, &alive));  // no such channel
    // The filter for channel 3 was refused and already destroyed, or the count would be 4.
    EXPECT_EQ(alive, 3);
    // Latencies add up along a chain, and the longest chain counts: 7 + 7 on channel 0 against 7
    // on channel 2.
    EXPECT_EQ(pipeline.latency(), 14u);

    // Longer than two full slices of 4096 frames; the remaining 808 frames must be processed as
    // well.
    std::vector<float> block(3 * 9000, 0.0f);
    pipeline.process_interleaved(block.data(), 9000);
    EXPECT_EQ(longest, kMaxBlockFrames);
    for (std::size_t f = 0; f < 9000; ++f) {
        ASSERT_EQ(block[3 * f], 11.0f);
        ASSERT_EQ(block[3 * f + 1], 0.0f);  // empty chain: untouched
        ASSERT_EQ(block[3 * f + 2], 100.0f);
    }

    std::vector<std::unique_ptr<Filter>> two;
    two.push_back(std::make_unique<OffsetFilter>(1.0f, &longest, &alive));
    two.push_back(std::make_unique<OffsetFilter>(1.0f, &longest, &alive));
    // Caught by hand because the message is checked along with the exception type.
    try {
        pipeline.add_filter_all_channels(std::move(two));
        FAIL() << "two filters for three channels";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Must provide one filter per channel");
    }
    pipeline.clear();
    // Covers the two refused filters too: the vector they came from is still in scope, so they
    // must have been released by the call.
    EXPECT_EQ(alive, 0);
}

// A block longer than the 4096-frame work buffers goes through the whole chain, delay and
// gain in slices, exactly as if it had come in small blocks; its peaks cover every frame.
TEST(DspEngineFaults, LongBlockIsProcessedWholeInSlices) {
    const auto configure = [](VeltroDspEngine* e) {
        veltro_dsp_load_peq(e, kEq);
        veltro_dsp_set_delay(e, 3);
        veltro_dsp_set_gain(e, -6.0f);
    };
    auto whole = make(2), pieces = make(2);
    configure(whole.get());
    configure(pieces.get());
    std::vector<float> in = noise(2 * 10000, 12);
    // Frame 9990 lies beyond two slices of 4096 frames, so the spike is found only if the last,
    // partial slice is measured.
    in[2 * 9990 + 1] = 40.0f;  // late spike on channel 1
    const auto out = run(whole.get(), in, 2, 10000);
    EXPECT_TRUE(bitwise_equal(out, run(pieces.get(), in, 2, 64)));

    float peak1 = 0;
    for (std::size_t f = 0; f < 10000; ++f) peak1 = std::max(peak1, std::fabs(out[2 * f + 1]));
    EXPECT_EQ(veltro_dsp_get_peak_level(whole.get(), 1), peak1);
    // At -6 dB the spike of 40 still leaves roughly half its height, well above the noise. This
    // shows that it reached the output.
    EXPECT_GT(peak1, 10.0f);
}

// A channel count other than the engine's would describe a different buffer: nothing is
// read or written and the peaks of the last block stay.
TEST(DspEngineFaults, ChannelCountMismatchIsANoOp) {
    auto e = make(2);
    veltro_dsp_set_gain(e.get(), -20.0f);
    std::vector<float> first = {0.5f, -0.25f};
    veltro_dsp_process(e.get(), first.data(), 1, 2);
    const float peak0 = veltro_dsp_get_peak_level(e.get(), 0);
    for (uint32_t channels : {1u, 3u, 8u}) {
        // Sized for the largest channel count tried, so every claimed layout fits inside the
        // buffer.
        std::vector<float> block(8 * 4, 1.0f);
        veltro_dsp_process(e.get(), block.data(), 4, channels);
        EXPECT_EQ(block, std::vector<float>(8 * 4, 1.0f)) << channels;
        EXPECT_EQ(veltro_dsp_get_peak_level(e.get(), 0), peak0) << channels;
    }
}

// Non-finite input samples become silence before any filter sees them, so filter, delay
// and gain state stay finite and later blocks are unaffected.
TEST(DspEngineFaults, NonFiniteInputCannotPoisonTheEngine) {
    auto poisoned = make(2), clean = make(2);
    for (auto* e : {poisoned.get(), clean.get()}) {
        veltro_dsp_load_peq(e, kEq);
        veltro_dsp_set_delay(e, 2);
    }
    // zeroed starts as a copy of bad, so the two inputs differ only at the four positions replaced
    // below.
    std::vector<float> bad = noise(2 * 256, 13), zeroed = bad;
    // Even indexes are channel 0 and receive infinities of both signs; odd ones are channel 1 and
    // receive NaN.
    for (std::size_t i : {0u, 7u, 100u, 301u}) {
        bad[i] = i % 2 ? kNaN : (i == 100 ? -kInf : kInf);
        zeroed[i] = 0.0f;
    }
    EXPECT_TRUE(bitwise_equal(run(poisoned.get(), bad, 2, 256), run(clean.get(), zeroed, 2, 256)));
    const auto next = noise(2 * 256, 14);
    // An ordinary second block shows that no trace of the bad samples is left in the filters or in
    // the delay line.
    const auto out = run(poisoned.get(), next, 2, 256);
    EXPECT_TRUE(bitwise_equal(out, run(clean.get(), next, 2, 256)));
    for (float x : out) ASSERT_TRUE(std::isfinite(x));

    // A non-finite gain is ignored; the engine keeps its gain.
    veltro_dsp_set_gain(poisoned.get(), kNaN);
    veltro_dsp_set_gain(poisoned.get(), kInf);
    EXPECT_TRUE(bitwise_equal(run(poisoned.get(), next, 2, 256), run(clean.get(), next, 2, 256)));
}

}  // namespace
}  // namespace veltro::dsp
