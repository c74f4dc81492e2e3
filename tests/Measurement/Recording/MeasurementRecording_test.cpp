/*
 * Tests the recorder that collects microphone blocks, and the helpers that judge and convert the
 * result. Blocks are appended with their rate and sample time, and the first fault is latched, to
 * be thrown later by status or finish. A failure made up of gaps alone can be restarted from;
 * other faults stay. finish returns the samples at a target rate, optionally trimmed to a lead
 * before the signal. The last tests cover resampling and the check that a response stands out from
 * its recording.
 */
#include "Measurement/Recording/MeasurementRecording.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "Measurement/Analysis/BusSweepAnalysis.hpp"
#include "Models/MeasurementFailure.hpp"
#include "support/MeasurementFailureText.hpp"

namespace veltro {
namespace {

// The full texts are compared because they tell which check fired, and several rows below depend
// on the order of the checks.
const std::string kRate = "Microphone rate changed or its sample timestamp is unavailable";
const std::string kGap = "Microphone capture has missing or overlapping samples; retry the measurement";
const std::string kLimit = "Microphone recording exceeded its finite limit";
const std::string kClip = "Microphone recording clipped or contains invalid samples; reduce input gain";
const std::string kFormat = "Invalid recording format";

std::vector<float> sine(std::size_t n, double frequency, double rate, double amplitude) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    return v;
}

double rms(const float* x, std::size_t n) {
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * static_cast<double>(x[i]);
    return std::sqrt(sum / static_cast<double>(n));
}

// Hann-windowed DFT magnitude of bin k of n samples (bin width rate / n).
double binMagnitude(const float* x, std::size_t n, double k) {
    // The window tapers both ends, so a tone that falls between bins leaks less into distant ones.
    // k need not be whole.
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
        const double phase = 2.0 * std::numbers::pi * k * static_cast<double>(i) / static_cast<double>(n);
        re += w * static_cast<double>(x[i]) * std::cos(phase);
        im -= w * static_cast<double>(x[i]) * std::sin(phase);
    }
    return std::hypot(re, im);
}

// One append call. The defaults describe a healthy block, so a row names just what it changes, in
// the order frames, time, rate, value. A block without a time has no usable timestamp.
struct Block {
    std::uint32_t frames = 1024;
    std::optional<std::int64_t> time;
    double rate = 48000.0;
    float value = 0.5f;
};

// Timestamps may be off by one frame but not by two: after three blocks of 1024 the next is due at
// 3072, so 3073 passes and 3074 is a gap. The first block may start anywhere, as the row beginning
// at 100 shows.
TEST(MeasurementRecording, AppendChecksEveryBlockAndLatchesTheFirstFailure) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        double rate;
        double seconds;
        std::vector<Block> blocks;
        std::int64_t recorded;  // when no failure
        std::string message;    // the latched failure
    };
    const Case cases[] = {
        {"contiguous, then one late", 48000, 1, {{1024, 0}, {1024, 1024}, {1024, 2048}, {1024, 3073}, {512, 4097}},
         4608, ""},
        {"one early", 48000, 1, {{1024, 0}, {1024, 1023}, {16, 2047}}, 2064, ""},
        {"two late", 48000, 1, {{1024, 0}, {1024, 1024}, {1024, 2048}, {1024, 3074}}, 0, kGap},
        {"two early", 48000, 1, {{1024, 100}, {1024, 1122}}, 0, kGap},
        {"rate off by 0.009 Hz", 48000, 1, {{1024, 0, 48000.009}}, 1024, ""},
        {"rate off by 0.01 Hz", 48000, 1, {{1024, 0, 48000.01}}, 0, kRate},
        {"rate lower by 0.01 Hz", 48000, 1, {{1024, 0, 47999.99}}, 0, kRate},
        {"no sample time", 48000, 1, {{1024, 0}, {1024, std::nullopt}}, 0, kRate},
        {"rate checked before the gap", 48000, 1, {{1024, 0}, {1024, 5000, 44100}}, 0, kRate},
        {"0.998 passes", 48000, 1, {{8, 0, 48000, 0.998f}}, 8, ""},
        {"0.999 clips", 48000, 1, {{8, 0, 48000, 0.999f}}, 0, kClip},
        {"-0.999 clips", 48000, 1, {{8, 0, 48000, -0.999f}}, 0, kClip},
        {"NaN", 48000, 1, {{8, 0, 48000, nan}}, 0, kClip},
        {"infinity", 48000, 1, {{8, 0, 48000, -inf}}, 0, kClip},
        {"empty block", 48000, 1, {{0, 0}}, 0, kLimit},
        {"capacity 10: 8 + 2, then 1", 1024, 10.0 / 1024, {{8, 0, 1024}, {2, 8, 1024}, {1, 10, 1024}}, 0, kLimit},
        {"capacity 10: 8 + 2", 1024, 10.0 / 1024, {{8, 0, 1024}, {2, 8, 1024}}, 10, ""},
        {"limit checked before the samples", 1024, 10.0 / 1024, {{11, 0, 1024, nan}}, 0, kLimit},
        {"negative limit", 48000, -1, {{1, 0}}, 0, kLimit},
    };
    // Rows with several faults fix the order of checks: rate before gap, and limit before sample
    // values. The capacity rows use a rate of 1024 because 10 / 1024 is exact in binary, which
    // makes the limit exactly 10 frames.
    for (const auto& c : cases) {
        MeasurementRecording recording(c.rate, c.seconds);
        for (const auto& b : c.blocks) {
            const std::vector<float> samples(b.frames, b.value);
            recording.append(samples.data(), b.frames, b.rate, b.time);
        }
        // No message means the row must succeed, and status then returns the number of frames
        // stored.
        if (c.message.empty()) {
            EXPECT_EQ(recording.status(), c.recorded) << c.name;
            continue;
        }
        // Later blocks, valid or not, are ignored; the first message stays.
        const std::vector<float> later(4, 0.1f);
        // The first extra block has a wrong rate and no time, so it would give the rate message if
        // the failure were replaced. The second has nothing wrong with its rate or level and must
        // not clear it.
        recording.append(later.data(), 4, c.rate + 1.0, std::nullopt);
        recording.append(later.data(), 4, c.rate, 0);
        EXPECT_EQ(test::failureText([&] { (void)recording.status(); }), c.message) << c.name;
        EXPECT_EQ(test::failureText([&] { (void)recording.finish(48000.0); }), c.message) << c.name;
    }
}

TEST(MeasurementRecording, GapsCountTheSamplesMissingUntilAnotherFaultMakesItABrokenCapture) {
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        std::int64_t missing;
        bool dropout;  // the failure is a gap and nothing else
        bool failed;
    };
    // After a gap the expected time follows the block that arrived. In the fourth row 1124 leaves
    // 100 missing, 2148 is then on time, and 3372 instead of 3172 adds 200, making 300. An overlap
    // or rate change afterwards resets the count to 0, since the capture is no longer just short
    // of samples.
    const Case cases[] = {
        {"contiguous", {{1024, 0}, {1024, 1024}}, 0, false, false},
        {"one frame late is no gap", {{1024, 0}, {1024, 1025}}, 0, false, false},
        {"one gap", {{1024, 0}, {1024, 1124}}, 100, true, true},
        {"gaps after the first count too", {{1024, 0}, {1024, 1124}, {1024, 2148}, {1024, 3372}}, 300, true, true},
        {"an overlap", {{1024, 0}, {1024, 900}}, 0, false, true},
        {"an overlap after a gap", {{1024, 0}, {1024, 1124}, {1024, 2000}}, 0, false, true},
        {"a rate change after a gap", {{1024, 0}, {1024, 1124}, {1024, 2148, 44100}}, 0, false, true},
        {"a clip before a gap", {{1024, 0, 48000, 0.999f}, {1024, 1124}}, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeasurementRecording recording(48000, 1);
        std::int64_t handed = 0;
        for (const auto& b : c.blocks) {
            const std::vector<float> samples(b.frames, b.value);
            recording.append(samples.data(), b.frames, b.rate, b.time);
            handed += b.frames;
        }
        EXPECT_EQ(recording.missingSamples(), c.missing);
        EXPECT_EQ(recording.failedOnDropout(), c.dropout);
        // Counts every frame handed in, including those after a failure that are not stored. It
        // can thus show that the device was still delivering.
        EXPECT_EQ(recording.delivered(), handed);
        if (c.dropout) {
            EXPECT_EQ(test::failureText([&] { (void)recording.status(); }), kGap);
        }
        // Only a dropout lets the recording start afresh, with the next block.
        recording.restartAfterDropout();
        const std::vector<float> next(256, 0.1f);
        // The time 90000 has no relation to the earlier blocks. A restarted recording must take
        // its timing afresh from this block.
        recording.append(next.data(), 256, 48000, 90000);
        if (c.dropout) {
            // Just the new 256 frames count: what was recorded before the dropout is discarded,
            // and so is the count of missing samples.
            EXPECT_EQ(recording.status(), 256);
            EXPECT_EQ(recording.missingSamples(), 0);
        } else if (c.failed) {
            // For an overlap, rate change or clip the restart does nothing, and the failure is
            // still thrown.
            EXPECT_NE(test::failureText([&] { (void)recording.status(); }), "");
        }
    }
}

TEST(MeasurementRecording, OneBadSampleAnywhereInTheBlockRefusesIt) {
    const float values[] = {0.999f, -1.5f, std::numeric_limits<float>::quiet_NaN(),
                            -std::numeric_limits<float>::infinity()};
    // 1027 is three more than 1024, so index 1026 lies in the remainder that a loop working in
    // groups of samples would handle apart. The other positions cover the start, the middle and
    // the end of the even part.
    for (const std::size_t at : {0u, 517u, 1023u, 1026u}) {
        for (const float value : values) {
            MeasurementRecording recording(48000.0, 1.0);
            // The filler is just inside the limit of 0.999, so the one planted value alone can
            // cause the refusal.
            std::vector<float> block(1027, -0.998f);
            block[at] = value;
            recording.append(block.data(), 1027, 48000.0, 0);
            EXPECT_EQ(test::failureText([&] { (void)recording.status(); }), kClip) << at << " " << value;
        }
    }
}

TEST(MeasurementRecording, FinishHandsOutTheSamplesAtTheTargetRate) {
    MeasurementRecording empty(48000.0, 35.0);
    // Finishing with nothing recorded is a failure of its own, not an empty result.
    EXPECT_EQ(test::failureText([&] { (void)empty.finish(48000.0); }), "Microphone recorded no samples");

    MeasurementRecording recording(48000.0, 35.0);
    EXPECT_EQ(recording.sampleRate(), 48000.0);
    const auto tone = sine(4800, 1000.0, 48000.0, 0.5);
    recording.append(tone.data(), 2400, 48000.0, 7);
    // The first block starts at 7 and holds 2400 frames, so 2407 continues it exactly.
    recording.append(tone.data() + 2400, 2400, 48000.0, 2407);
    // At the same rate the samples come back bit for bit, joined across the two blocks.
    EXPECT_EQ(recording.finish(48000.0), tone);
    EXPECT_EQ(recording.finish(48000.004), tone);  // may be called again
    const auto converted = recording.finish(44100.0);
    // 4800 frames at 48000 Hz last 0.1 s, which is 4410 at 44100 Hz; the tolerance is 0.1 percent.
    EXPECT_NEAR(static_cast<double>(converted.size()), 4410.0, 4.41);
    // Finishing, even with a conversion, leaves the stored recording as it was.
    EXPECT_EQ(recording.status(), 4800);
}

// Given the signal's start in host time, the recording begins the lead before it.
TEST(MeasurementRecording, FinishStartsTheLeadBeforeTheSignal) {
    std::vector<float> ramp(4800);
    // Each sample has its own value, so the first one kept reveals where the cut was made. The
    // ramp ends near 0.048, far below the clip limit.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) * 1e-5f;
    constexpr std::uint64_t kFirst = 1'000'000'000;  // host time of the first sample, ns
    const struct {
        const char* name;
        std::optional<std::uint64_t> hostTime;
        std::optional<std::uint64_t> origin;
        std::size_t firstKept;
    } cases[] = {
        {"aligned", kFirst, kFirst + 50'000'000, 2400 - 480},  // 50 ms in, 10 ms lead
        {"no host time", std::nullopt, kFirst + 50'000'000, 0},
        {"no signal start", kFirst, std::nullopt, 0},
        {"signal before the lead", kFirst, kFirst + 5'000'000, 0},
    };
    // In the aligned row the signal starts 50 ms after the first sample, at frame 2400, and the 10
    // ms lead is 480 frames, so frame 1920 comes first. With either time missing nothing is cut. A
    // signal 5 ms in would need frame -240, which is held at 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeasurementRecording recording(48000.0, 1.0);
        recording.append(ramp.data(), 2400, 48000.0, 0, c.hostTime);
        // 2400 frames at 48000 Hz take 50 ms, so the second block's host time agrees with its
        // sample time.
        const auto later = c.hostTime ? std::optional(*c.hostTime + 50'000'000) : std::nullopt;
        recording.append(ramp.data() + 2400, 2400, 48000.0, 2400, later);
        const auto kept = recording.finish(48000.0, c.origin, 0.01);
        // Stops the case on a wrong size, because front on an empty vector would be undefined.
        ASSERT_EQ(kept.size(), ramp.size() - c.firstKept);
        EXPECT_EQ(kept.front(), ramp[c.firstKept]);
    }
}

TEST(MeasurementRecording, ResampleKeepsToneLengthAndLevel) {
    const std::size_t count = 5 * 44100;
    const auto input = sine(count, 1000.0, 44100.0, 0.5);
    const auto output = MeasurementRecording::resample(input, 44100.0, 48000.0);
    const double expected = static_cast<double>(count) * 48000.0 / 44100.0;
    // 220500 frames become about 240000, and 0.1 percent allows 240 either way.
    EXPECT_NEAR(static_cast<double>(output.size()), expected, expected * 0.001);

    // One second from the middle of each: 1 Hz bins, the tone at bin 1000.
    ASSERT_GT(output.size(), 3u * 48000u);
    // Starting two seconds in keeps the resampler's behaviour at the ends out of the comparison.
    // Both windows last one second, so each is indexed by its own rate.
    const float* in = input.data() + 2 * 44100;
    const float* out = output.data() + 2 * 48000;
    double best = 0.0, bestBin = 0.0;
    // Searching around the target shows a shift in pitch, which a single reading at bin 1000 would
    // report merely as a loss of level.
    for (double k = 990.0; k <= 1010.0; k += 1.0) {
        const double m = binMagnitude(out, 48000, k);
        if (m > best) best = m, bestBin = k;
    }
    EXPECT_NEAR(bestBin, 1000.0, 1.0);
    // RMS is an average per sample, so windows of 48000 and 44100 samples compare directly.
    const double levelDb = 20.0 * std::log10(rms(out, 48000) / rms(in, 44100));
    EXPECT_NEAR(levelDb, 0.0, 0.1);

    // Rates closer than 0.01 Hz give the input back.
    EXPECT_EQ(MeasurementRecording::resample(input, 48000.0, 48000.005), input);
    EXPECT_EQ(MeasurementRecording::resample(input, 48000.005, 48000.0), input);
}

TEST(MeasurementRecording, ResampleDrainsAtEveryRateAndRefusesBadFormats) {
    struct Rates {
        double from;
        double to;
        std::size_t count;
    };
    const Rates rates[] = {{8000.0, 192000.0, 8000}, {192000.0, 8000.0, 192000}, {48000.0, 44100.0, 1},
                           {44100.0, 48000.0, 4096}, {44100.0, 48000.0, 35 * 44100}, {96000.0, 48000.0, 3}};
    for (const auto& r : rates) {
        const std::vector<float> input(r.count, 0.25f);
        const auto output = MeasurementRecording::resample(input, r.from, r.to);
        const double expected = static_cast<double>(r.count) * r.to / r.from;
        // A resampler that isn't drained loses its tail, which shows up as a short result. The
        // extra single frame covers tiny inputs: 3 frames at half the rate would be 1.5.
        EXPECT_NEAR(static_cast<double>(output.size()), expected, 1.0 + expected * 0.001) << r.from << " " << r.to;
    }

    const std::vector<float> some(100, 0.1f);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(test::failureText([&] { MeasurementRecording::resample(some, 7999.0, 48000.0); }), kFormat);
    EXPECT_EQ(test::failureText([&] { MeasurementRecording::resample(some, 48000.0, 192001.0); }), kFormat);
    EXPECT_EQ(test::failureText([&] { MeasurementRecording::resample(some, nan, 48000.0); }), kFormat);
    // Empty input is refused even when the rates agree, where the input would otherwise just be
    // returned.
    EXPECT_EQ(test::failureText([&] { MeasurementRecording::resample({}, 44100.0, 48000.0); }), kFormat);
    EXPECT_EQ(test::failureText([&] { MeasurementRecording::resample({}, 48000.0, 48000.0); }), kFormat);
}

// Two conditions must hold: the recording is above -85 dBFS RMS, and the response's peak is at
// least 18 dB above its own RMS. The first rejects a dead microphone, the second a response with
// no clear arrival.
TEST(MeasurementRecording, CoherentResponse) {
    const auto ordinary = sine(4800, 1000.0, 48000.0, 0.1);
    std::vector<float> spike(1024, 0.0f);
    spike[100] = 1.0f;
    std::vector<float> noisySpike(1024, 0.001f);
    // The floor of 0.001 barely raises the RMS, so peak over RMS stays near 30 dB, about the same
    // as for the bare spike.
    noisySpike[10] = 0.5f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> recording;
        std::vector<float> response;
        bool coherent;
    };
    const Case cases[] = {
        {"spike in an ordinary recording", ordinary, spike, true},
        {"spike above low noise", ordinary, noisySpike, true},
        {"silent recording", std::vector<float>(4800, 0.0f), spike, false},
        {"recording just under -85 dBFS RMS", std::vector<float>(4800, 5.6e-5f), spike, false},
        {"recording just over -85 dBFS RMS", std::vector<float>(4800, 5.7e-5f), spike, true},
        {"silent response", ordinary, std::vector<float>(1024, 0.0f), false},
        {"flat response", ordinary, std::vector<float>(1024, 0.3f), false},
        {"empty recording", {}, spike, false},
        {"empty response", ordinary, {}, false},
        {"NaN in the response", ordinary, {1.0f, nan}, false},
        {"infinity in the recording", {std::numeric_limits<float>::infinity(), 0.1f}, spike, false},
    };
    // -85 dBFS is an amplitude of about 5.62e-5, which lies between the two constant recordings of
    // 5.6e-5 and 5.7e-5. A flat response has a ratio of 0 dB, and NaN or infinity on either side
    // gives false instead of a failure.
    for (const auto& c : cases)
        EXPECT_EQ(MeasurementRecording::hasCoherentResponse(c.recording, c.response), c.coherent) << c.name;

    // Just either side of 18 dB: one spike of height h among n - 1 zeros has a ratio of n.
    EXPECT_FALSE(MeasurementRecording::hasCoherentResponse(ordinary, [] {
        // As a power ratio, 63 is 17.99 dB, and the 64 used next is 18.06 dB.
        std::vector<float> v(63, 0.0f);
        v[0] = 1.0f;
        return v;
    }()));
    EXPECT_TRUE(MeasurementRecording::hasCoherentResponse(ordinary, [] {
        std::vector<float> v(64, 0.0f);
        v[0] = 1.0f;
        return v;
    }()));
    // The recorder's figure must equal that of the sweep analysis, so both report the same noise
    // margin for one recording.
    EXPECT_EQ(MeasurementRecording::snrDb(ordinary), BusSweepAnalysis::snrDb(ordinary));
}

}  // namespace
}  // namespace veltro
