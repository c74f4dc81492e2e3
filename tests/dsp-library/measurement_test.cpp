/*
 * Tests the measurement chain from test signal to correction. A sweep and its inverse filter go
 * through deconvolve to give an impulse response, whose frequency response can be smoothed and
 * turned into either a correcting FIR or a list of peaking cuts. Expected values come from closed
 * forms, or from slow reference sums written out here. deconvolve keeps work arrays and a returned
 * result buffer between calls, so one test runs it in different orders to show that earlier calls
 * leave the numbers unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/DspSignals.hpp"
#include "veltro_dsp/measurement/analysis.hpp"
#include "veltro_dsp/measurement/correction.hpp"
#include "veltro_dsp/measurement/sweep.hpp"

namespace veltro::dsp::measurement {
namespace {

using test::noise;

// Passes when the call throws std::invalid_argument with exactly this message. A missing exception
// is recorded without ending the test, so later cases still run; an exception of another type
// escapes to the test framework and fails the test there.
void expectRefused(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(e.what(), message);
    }
}

// Compares magnitudes, so a negative peak counts too. The first of equal peaks wins, and an empty
// vector gives 0.
std::size_t loudestIndex(const std::vector<float>& v) {
    return static_cast<std::size_t>(
        std::max_element(v.begin(), v.end(), [](float a, float b) { return std::abs(a) < std::abs(b); }) - v.begin());
}

TEST(Sweep, LogSweepDeconvolvedWithItsInverseIsAnImpulseAtTheEnd) {
    const auto s = generate_log_sweep(20.0f, 20000.0f, 1.0f, 48000.0f);
    ASSERT_EQ(s.sweep.size(), 48000u);
    ASSERT_EQ(s.inverse_filter.size(), 48000u);
    EXPECT_EQ(s.sweep[0], 0.0f);
    for (float v : s.sweep) ASSERT_LE(std::abs(v), 1.0f);

    const auto ir = deconvolve(s.sweep, s.inverse_filter);
    // Full convolution length: 48000 + 48000 - 1.
    ASSERT_EQ(ir.size(), 95999u);
    EXPECT_EQ(loudestIndex(ir), 47999u);
    // Well away from the peak the result is nearly silent.
    const float peak = std::abs(ir[47999]);
    // 1e-3 of the peak is 60 dB below it.
    for (std::size_t n : {1000u, 10000u, 30000u, 70000u, 90000u}) EXPECT_LT(std::abs(ir[n]), 1e-3f * peak) << n;

    // A delayed, scaled copy of the sweep moves and scales the impulse.
    std::vector<float> recording(48000 + 100, 0.0f);
    // Convolution is linear and shift-invariant, so 100 leading zeros move the peak from 47999 to
    // 48099 and the factor 0.5 carries straight through.
    for (std::size_t n = 0; n < 48000; ++n) recording[n + 100] = 0.5f * s.sweep[n];
    const auto delayed = deconvolve(recording, s.inverse_filter);
    EXPECT_EQ(loudestIndex(delayed), 47999u + 100u);
    EXPECT_NEAR(delayed[48099] / ir[47999], 0.5f, 1e-3f);
}

TEST(Sweep, LogSweepRefusesBadArguments) {
    // Every row has one bad argument, so the message shows which check fired. Equal end
    // frequencies are refused here, although the linear sweep accepts them.
    const struct {
        float f1, f2, duration, rate;
        const char* message;
    } cases[] = {
        {0.0f, 100.0f, 1.0f, 48000.0f, "f1 must be positive"},
        {-5.0f, 100.0f, 1.0f, 48000.0f, "f1 must be positive"},
        {100.0f, 100.0f, 1.0f, 48000.0f, "f2 must be greater than f1"},
        {20.0f, 20000.0f, 0.0f, 48000.0f, "duration must be positive"},
        {20.0f, 20000.0f, 1.0f, 0.0f, "sample_rate must be positive"},
    };
    for (const auto& c : cases)
        expectRefused([&] { generate_log_sweep(c.f1, c.f2, c.duration, c.rate); }, c.message);
}

TEST(Sweep, LinearSweep) {
    // Equal ends: a steady sine.
    const auto steady = generate_linear_sweep(1000.0f, 1000.0f, 0.5f, 48000.0f);
    ASSERT_EQ(steady.size(), 24000u);
    for (std::size_t n = 0; n < steady.size(); ++n)
        ASSERT_NEAR(steady[n], std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) / 48000.0), 2e-3) << n;

    // Rising: the instantaneous frequency, from zero crossings, goes from f1 to f2.
    const auto rising = generate_linear_sweep(100.0f, 1100.0f, 1.0f, 8000.0f);
    // Counts sign changes between neighbours in [from, to). Zero counts as positive, so a sample
    // landing exactly on zero is not counted twice.
    auto crossingsIn = [&](std::size_t from, std::size_t to) {
        int count = 0;
        for (std::size_t n = from + 1; n < to; ++n) count += (rising[n - 1] < 0.0f) != (rising[n] < 0.0f);
        return count;
    };
    // A sine crosses zero twice per cycle, and 800 samples at 8 kHz last 0.1 s: 30 crossings / 2 /
    // 0.1 = 150 Hz. One crossing is worth 5 Hz, so the tolerance allows for two.
    EXPECT_NEAR(crossingsIn(0, 800) / 2.0 / 0.1, 150.0, 10.0);      // mean of 100..200 Hz
    EXPECT_NEAR(crossingsIn(7200, 8000) / 2.0 / 0.1, 1050.0, 10.0);  // mean of 1000..1100 Hz

    // Unlike the logarithmic sweep, which throws, a zero or negative duration gives an empty
    // result.
    EXPECT_TRUE(generate_linear_sweep(20.0f, 200.0f, 0.0f, 48000.0f).empty());
    EXPECT_TRUE(generate_linear_sweep(20.0f, 200.0f, -1.0f, 48000.0f).empty());
}

TEST(Deconvolve, IsFullLinearConvolution) {
    EXPECT_EQ(deconvolve({1.0f}, {1.0f}), std::vector<float>{1.0f});

    const auto a = noise(100, 1);
    const auto b = noise(37, 2);
    const auto got = deconvolve(a, b);
    // 100 + 37 - 1 samples: the tail where the shorter input runs off the end is kept.
    ASSERT_EQ(got.size(), 136u);
    for (std::size_t n = 0; n < got.size(); ++n) {
        double want = 0.0;
        for (std::size_t k = 0; k < b.size(); ++k)
            if (n >= k && n - k < a.size()) want += double{a[n - k]} * double{b[k]};
        ASSERT_NEAR(got[n], want, 1e-5) << n;
    }

    expectRefused([] { deconvolve({}, {1.0f}); }, "recording must not be empty");
    expectRefused([] { deconvolve({1.0f}, {}); }, "inverse_filter must not be empty");
}

TEST(Deconvolve, KeptWorkArraysGiveTheSameResultsWhateverCameBefore) {
    // Three sizes in turn (one more than are kept), a longer recording of one size
    // after a shorter, and a prepared size: each result equals the first of its inputs.
    struct Inputs {
        std::vector<float> recording, inverse;
    };
    // The output lengths are 3899, 10999, 24999 and 3199. Rounded up to powers of two they are
    // 4096, 16384, 32768 and 4096, so the last input meets the size of the first with less data,
    // where stale samples would show.
    const Inputs inputs[] = {{noise(3000, 3), noise(900, 4)},
                             {noise(9000, 5), noise(2000, 6)},
                             {noise(20000, 7), noise(5000, 8)},
                             {noise(2500, 9), noise(700, 10)}};  // the first's size, fewer samples
    std::vector<std::vector<float>> first;
    for (const Inputs& in : inputs) first.push_back(deconvolve(in.recording, in.inverse, 2.0f));
    // The second round starts from whatever the last input of the first round left behind.
    // Comparison is exact, since reuse must not change even the rounding.
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < std::size(inputs); ++i)
            EXPECT_EQ(deconvolve(inputs[i].recording, inputs[i].inverse, 2.0f), first[i]) << round << ", " << i;
    // Preparing ahead may change the cost of the next call but not its result.
    prepare_deconvolution(inputs[2].recording.size(), inputs[2].inverse.size());
    EXPECT_EQ(deconvolve(inputs[2].recording, inputs[2].inverse, 2.0f), first[2]);
    // A result made for a longer recording serves a shorter one, at its own length.
    prepare_deconvolution(inputs[1].recording.size(), inputs[1].inverse.size(), inputs[1].recording.size() + 4000);
    // The preparation allowed for 13000 samples of recording; the result must still be 10999 long,
    // not the prepared length.
    EXPECT_EQ(deconvolve(inputs[1].recording, inputs[1].inverse, 2.0f), first[1]);
    EXPECT_EQ(deconvolve(inputs[0].recording, inputs[0].inverse, 2.0f), first[0]);
    prepare_deconvolution(0, 10);  // nothing to prepare
    // A result handed back serves the next deconvolution it is long enough for, unless it
    // is more than twice as long; of two handed back the longer is kept.
    std::vector<float> longer = deconvolve(inputs[1].recording, inputs[1].inverse, 2.0f);
    // Remembers the address of the buffer, which is how the checks below tell reuse from a new
    // allocation.
    const float* const storage = longer.data();
    reuse_deconvolution_result(std::move(longer));
    EXPECT_TRUE(longer.empty());
    // Much shorter than the buffer already handed back, so it must not displace it.
    reuse_deconvolution_result(std::vector<float>(10, 1.0f));
    // This needs 3899 samples; the kept buffer holds 10999, more than twice that (7798), so it is
    // passed over but stays kept for the next call.
    const std::vector<float> shorter = deconvolve(inputs[0].recording, inputs[0].inverse, 2.0f);
    EXPECT_NE(shorter.data(), storage);
    EXPECT_EQ(shorter, first[0]);
    const std::vector<float> again = deconvolve(inputs[1].recording, inputs[1].inverse, 2.0f);
    EXPECT_EQ(again.data(), storage);
    EXPECT_EQ(again, first[1]);
}

TEST(FrequencyResponseOfImpulse, LevelsAndBins) {
    const auto unit = compute_frequency_response({1.0f}, 48000.0f);
    // One sample is padded to a 1024-point transform, giving 1024 / 2 + 1 bins spaced 46.875 Hz
    // apart.
    ASSERT_EQ(unit.frequencies.size(), 513u);
    ASSERT_EQ(unit.levels_db.size(), 513u);
    for (std::size_t k = 0; k < 513; ++k) {
        EXPECT_FLOAT_EQ(unit.frequencies[k], 48000.0f / 1024.0f * static_cast<float>(k));
        EXPECT_NEAR(unit.levels_db[k], 0.0f, 1e-5f);
    }
    EXPECT_FLOAT_EQ(unit.frequencies[512], 24000.0f);

    const auto half = compute_frequency_response({0.5f}, 48000.0f);
    // Levels are in amplitude decibels: 20 * log10(0.5) = -6.0206.
    for (float level : half.levels_db) EXPECT_NEAR(level, -6.0206f, 1e-3f);

    const auto silent = compute_frequency_response(std::vector<float>(300, 0.0f), 44100.0f);
    // Silence reports a finite floor rather than minus infinity, so later averaging stays finite.
    for (float level : silent.levels_db) EXPECT_EQ(level, -400.0f);

    // Longer responses use the next power of two.
    EXPECT_EQ(compute_frequency_response(std::vector<float>(1500, 0.1f), 48000.0f).levels_db.size(), 1025u);

    expectRefused([] { compute_frequency_response({}, 48000.0f); }, "IR must not be empty");
}

// The smoothing as written out: a full scan per entry, powers summed in index order.
std::vector<float> referenceSmoothing(const std::vector<float>& f, const std::vector<float>& db, float fraction) {
    // Half the window lies on each side of the centre: fraction 3 gives 2^(1/6) = 1.1225, so at
    // 1000 Hz the window runs from about 891 to 1122 Hz.
    const float factor = std::pow(2.0f, 1.0f / (2.0f * fraction));
    std::vector<float> out(db);
    for (std::size_t i = 0; i < f.size(); ++i) {
        // Entries at or below 0 Hz have no octave window and keep their level. Written negated so
        // that NaN is skipped as well.
        if (!(f[i] > 0.0f)) continue;
        double sum = 0.0;
        int members = 0;
        for (std::size_t j = 0; j < f.size(); ++j) {
            if (f[j] >= f[i] / factor && f[j] <= f[i] * factor) {
                // Averages power, not decibels: 0 dB and -400 dB together give about -3 dB, not
                // -200.
                sum += std::pow(10.0, double{db[j]} / 10.0);
                ++members;
            }
        }
        if (members > 0) out[i] = static_cast<float>(10.0 * std::log10(sum / members));
    }
    return out;
}

TEST(SmoothOctave, MatchesTheFullScanExactly) {
    // A frequency-response grid with deep nulls at -400 dB beside loud bins.
    auto response = compute_frequency_response(noise(700, 3), 48000.0f);
    auto& db = response.levels_db;
    // -400 dB is a power of 1e-40, far below the rounding error of a sum holding loud bins. A
    // running total that subtracts values leaving the window would therefore miss the exact match.
    for (std::size_t k = 100; k < 400; k += 3) db[k] = -400.0f;
    for (float fraction : {1.0f, 3.0f, 6.0f, 24.0f})
        EXPECT_EQ(smooth_octave(response.frequencies, db, fraction), referenceSmoothing(response.frequencies, db, fraction))
            << fraction;

    // Unsorted frequencies, repeated ones and entries at or below 0 Hz.
    const std::vector<float> f = {1000.0f, 0.0f, 250.0f, 1000.0f, -3.0f, 1100.0f, 4000.0f, 900.0f, 260.0f};
    const std::vector<float> levels = {3.0f, 9.0f, -400.0f, 1.0f, 7.0f, -2.0f, 5.0f, 0.0f, -400.0f};
    const auto smoothed = smooth_octave(f, levels, 3.0f);
    EXPECT_EQ(smoothed, referenceSmoothing(f, levels, 3.0f));
    EXPECT_EQ(smoothed[1], 9.0f);
    EXPECT_EQ(smoothed[4], 7.0f);
    EXPECT_EQ(smoothed[6], 5.0f);  // alone in its window
}

TEST(SmoothOctave, FlatStaysFlatAndSilenceStaysSilent) {
    std::vector<float> f(400);
    // 400 points over three decades are about 40 per octave, so a third-octave window holds 13
    // away from the ends.
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = 20.0f * std::pow(1000.0f, static_cast<float>(i) / 399.0f);
    for (float level : {-12.5f, 0.0f, -400.0f}) {
        const auto out = smooth_octave(f, std::vector<float>(f.size(), level), 3.0f);
        for (float v : out) ASSERT_NEAR(v, level, 1e-4f) << level;
    }
    // Silence next to a loud region stays at -400 dB outside the loud windows.
    std::vector<float> levels(f.size(), -400.0f);
    // At index 305 the window spans 299 to 311, with 10 loud points out of 13: about -1.1 dB.
    // Index 50 is far outside its reach.
    for (std::size_t i = 300; i < 310; ++i) levels[i] = 0.0f;
    const auto out = smooth_octave(f, levels, 3.0f);
    EXPECT_NEAR(out[50], -400.0f, 1e-3f);
    EXPECT_GT(out[305], -10.0f);

    expectRefused([] { smooth_octave({1.0f}, {1.0f, 2.0f}, 3.0f); }, "frequencies and levels must have the same length");
    expectRefused([] { smooth_octave({1.0f}, {1.0f}, 0.0f); }, "fraction must be positive");
}

// Symmetric Hann window, zero at both ends. It divides by length - 1, so length must be at least
// 2.
float hann(std::size_t n, std::size_t length) {
    return 0.5f * (1.0f - std::cos(static_cast<float>(n) * 6.2831855f / static_cast<float>(length - 1)));
}

TEST(CorrectionFir, InvertsTheResponseAroundTheCentreTap) {
    // For 64 taps the centre is tap 32. A response delayed by three samples needs an inverse three
    // samples early, hence peak tap 29.
    const struct {
        std::vector<float> ir;
        float regularization;
        std::size_t peakTap;
        float peak;  // before the window
    } cases[] = {
        {{1.0f}, 0.0f, 32, 1.0f},
        {{0.5f}, 0.0f, 32, 2.0f},
        {{0.5f}, 0.25f, 32, 1.0f},               // 0.5 / (0.25 + 0.25)
        {{0.0f, 0.0f, 0.0f, 1.0f}, 0.0f, 29, 1.0f},  // a delay is undone by an advance
    };
    for (const auto& c : cases) {
        const auto fir = compute_correction_fir(c.ir, 64, c.regularization);
        ASSERT_EQ(fir.size(), 64u);
        for (std::size_t n = 0; n < fir.size(); ++n) {
            // Each inverse here is a single tap, so the window merely scales it and every other
            // tap must be near zero.
            const float want = n == c.peakTap ? c.peak * hann(n, 64) : 0.0f;
            ASSERT_NEAR(fir[n], want, 1e-5f) << "tap " << n << " of peak tap " << c.peakTap;
        }
    }

    // 1 + 0.5 z^-1 is inverted by the decaying series (-0.5)^n from the centre on.
    const auto fir = compute_correction_fir({1.0f, 0.5f}, 256, 0.0f);
    for (std::size_t n = 0; n < 12; ++n)
        EXPECT_NEAR(fir[128 + n], std::pow(-0.5f, static_cast<float>(n)) * hann(128 + n, 256), 1e-5f) << n;
    // Nothing may appear ahead of the centre: the series runs forward in time and has died away
    // long before the last tap, leaving no visible remainder to wrap round. The taps just before
    // the centre are not checked.
    for (std::size_t n = 0; n < 120; ++n) EXPECT_NEAR(fir[n], 0.0f, 1e-5f) << n;
}

TEST(CorrectionFir, RefusesBadArgumentsIncludingASingleTap) {
    expectRefused([] { compute_correction_fir({}, 64, 0.0f); }, "IR must not be empty");
    expectRefused([] { compute_correction_fir({1.0f}, 0, 0.0f); }, "target_length must be > 0");
    expectRefused([] { compute_correction_fir({1.0f}, 1, 0.0f); }, "target_length must be at least 2");
    expectRefused([] { compute_correction_fir({1.0f}, 64, -0.1f); }, "regularization must be >= 0");
}

// 200 log-spaced points from 20 Hz to 20 kHz, with Gaussian bumps (on a log
// frequency axis) of the given heights in dB.
struct Curve {
    std::vector<float> f, db;
};
Curve curveWithBumps(std::vector<std::pair<float, float>> bumps) {
    Curve c;
    for (int i = 0; i < 200; ++i) {
        const float f = 20.0f * std::pow(1000.0f, static_cast<float>(i) / 199.0f);
        float level = 0.0f;
        for (auto [centre, height] : bumps) {
            // Distance from the centre in quarter octaves, which makes a quarter octave the
            // standard deviation: there a 6 dB bump has fallen to about 3.6 dB.
            const float octaves = std::log2(f / centre) / 0.25f;
            level += height * std::exp(-0.5f * octaves * octaves);
        }
        c.f.push_back(f);
        c.db.push_back(level);
    }
    return c;
}

TEST(CorrectionPeq, CutsTheSmoothedPeaksLargestFirst) {
    // A flat curve has no peak to cut.
    EXPECT_TRUE(compute_correction_peq(curveWithBumps({}).f, curveWithBumps({}).db, 48000.0f, 10).empty());

    const auto one = curveWithBumps({{1000.0f, 6.0f}});
    const auto bands = compute_correction_peq(one.f, one.db, 48000.0f, 10);
    ASSERT_EQ(bands.size(), 1u);
    // The expected band sits on the grid point where the third-octave smoothed curve is highest,
    // so its frequency can be compared exactly.
    const auto smoothed = smooth_octave(one.f, one.db, 3.0f);
    const auto top = static_cast<std::size_t>(std::max_element(smoothed.begin(), smoothed.end()) - smoothed.begin());
    EXPECT_EQ(bands[0].type, 0);  // peaking
    EXPECT_EQ(bands[0].frequency, one.f[top]);
    EXPECT_EQ(bands[0].q, 4.0f);
    EXPECT_LT(bands[0].gain, -2.0f);
    EXPECT_GT(bands[0].gain, -6.0f);  // smoothing lowers the bump, the bump raises the mean

    const auto two = curveWithBumps({{300.0f, 6.0f}, {5000.0f, 9.0f}});
    const auto both = compute_correction_peq(two.f, two.db, 48000.0f, 5);
    ASSERT_EQ(both.size(), 2u);
    // Neighbouring grid points differ by about 3.5 percent, some 177 Hz here and 11 Hz near 300
    // Hz, so both tolerances allow less than two steps.
    EXPECT_NEAR(both[0].frequency, 5000.0f, 300.0f);
    EXPECT_NEAR(both[1].frequency, 300.0f, 20.0f);
    // Gains are negative, so the higher bump, listed first, gets the deeper cut.
    EXPECT_LT(both[0].gain, both[1].gain);
    // With room for one band, the largest peak is the one that is kept.
    const auto first = compute_correction_peq(two.f, two.db, 48000.0f, 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].frequency, both[0].frequency);

    // A peak above half the sample rate is left alone.
    EXPECT_TRUE(compute_correction_peq(one.f, one.db, 1500.0f, 10).empty());
}

TEST(CorrectionPeq, EmptyInputsGiveNoBands) {
    EXPECT_TRUE(compute_correction_peq({}, {}, 48000.0f, 10).empty());
    const auto one = curveWithBumps({{1000.0f, 6.0f}});
    // A limit of zero bands is a valid request with an empty answer, whereas the mismatched
    // lengths below are refused.
    EXPECT_TRUE(compute_correction_peq(one.f, one.db, 48000.0f, 0).empty());
    EXPECT_TRUE(compute_correction_peq({5.0f, 10.0f, 15.0f}, {0.0f, 9.0f, 0.0f}, 48000.0f, 10).empty());  // below 20 Hz
    expectRefused([] { compute_correction_peq({1.0f}, {}, 48000.0f, 10); },
                  "frequencies and levels must have the same length");
}

}  // namespace
}  // namespace veltro::dsp::measurement
