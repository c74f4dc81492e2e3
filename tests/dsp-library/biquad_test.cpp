/*
 * Checks the second-order filter sections, the cascade built from them and the frequency response
 * computed from band descriptions. Sections are compared with their difference equation and with
 * coefficients worked out independently here, and the cascade with the same sections run one by
 * one. The response tests go through a helper that passes JSON text to the C function, then
 * compare levels in dB with known values or with sums of single-band responses. Many comparisons
 * are exact, so a change in the order of float operations can fail them even when the result is
 * just as accurate.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "filters/biquad.hpp"
#include "filters/parametric_eq.hpp"
#include "filters/peq_reader.hpp"
#include "support/DspSignals.hpp"
#include "veltro_dsp.h"
#include "veltro_dsp/eq_response.hpp"

namespace veltro::dsp {
namespace {

using test::noise;
using test::bitwise_equal;

// The section's output must follow y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
TEST(Biquad, EveryTypeRealisesItsDifferenceEquation) {
    // Codes 0 to 7 are the eight known types; the code also seeds the noise, so each type gets its
    // own input.
    for (std::uint8_t type = 0; type < 8; ++type) {
        Biquad section(type, 48000.0f, 1000.0f, 0.8f, 4.0f);
        const std::vector<float> in = noise(200, type);
        std::vector<float> out = in;
        section.process(out.data(), 100);
        section.process(out.data() + 100, 100);  // state carries over between runs

        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (std::size_t n = 0; n < in.size(); ++n) {
            // The reference keeps its history in double, while the section works in float; the
            // tolerance of 1e-4 absorbs the rounding that builds up between them.
            const double y = static_cast<double>(section.b0 * in[n]) + double{section.b1} * x1 + double{section.b2} * x2 -
                             double{section.a1} * y1 - double{section.a2} * y2;
            ASSERT_NEAR(out[n], y, 1e-4) << "type " << int(type) << " sample " << n;
            // The order matters: x2 and y2 must take the old x1 and y1 before those are
            // overwritten.
            x2 = x1, x1 = in[n], y2 = y1, y1 = y;
        }
    }
}

TEST(Biquad, UnknownTypeCodeComputesAsAllPassAndUpdateKeepsState) {
    // Code 7 is the all-pass, and 200 must give exactly the same five coefficients.
    const Biquad all_pass(7, 44100.0f, 300.0f, 2.0f, 0.0f);
    Biquad unknown(200, 44100.0f, 300.0f, 2.0f, 0.0f);
    EXPECT_EQ(unknown.b0, all_pass.b0);
    EXPECT_EQ(unknown.b1, all_pass.b1);
    EXPECT_EQ(unknown.b2, all_pass.b2);
    EXPECT_EQ(unknown.a1, all_pass.a1);
    EXPECT_EQ(unknown.a2, all_pass.a2);

    Biquad section(0, 48000.0f, 100.0f, 1.0f, 6.0f);
    float x[4] = {1, 0, 0, 0};
    // An impulse leaves history in z1 and z2, which the parameter change below has to preserve
    // while it replaces the coefficients.
    section.process(x, 4);
    const float z1 = section.z1, z2 = section.z2;
    section.update_parameters(2000.0f, 0.5f, -3.0f);
    EXPECT_EQ(section.z1, z1);
    EXPECT_EQ(section.z2, z2);
    // A section built directly with the new settings shows what the updated coefficients must be.
    const Biquad fresh(0, 48000.0f, 2000.0f, 0.5f, -3.0f);
    EXPECT_EQ(section.b0, fresh.b0);
    EXPECT_EQ(section.a2, fresh.a2);
}

// The coefficient table written out literally, every operation a 32-bit float operation in
// the order given: w0 takes the product before the division, r = 1 / a0 multiplies.
struct Coefficients {
    float b0, b1, b2, a1, a2;
};
// Contraction is switched off because a fused multiply-add rounds once where separate operations
// round twice, and that would break the bit-for-bit comparison.
__attribute__((optimize("-ffp-contract=off"))) Coefficients table_coefficients(int type, float rate, float f, float q, float gain) {
    const float w0 = f * 6.2831855f / rate;
    const float c = std::cos(w0), s = std::sin(w0);
    const float al = s / (2.0f * q);
    // Dividing by 40 rather than 20 gives the square root of the linear gain. A peaking band
    // reaches A * A at its centre: for 6 dB, A is about 1.413 and A * A about 1.995, which is 6 dB
    // again.
    const float A = std::pow(10.0f, gain / 40.0f);
    const float sA = std::sqrt(A);
    float raw[6];  // b0 b1 b2 a0 a1 a2
    // The codes run peaking, low shelf, high shelf, low pass, high pass, notch, band pass. Each
    // case fills raw in the order b0 b1 b2 a0 a1 a2, so a0 sits at index 3.
    switch (type) {
        case 0: { const float r[6] = {1 + al * A, -2 * c, 1 - al * A, 1 + al / A, -2 * c, 1 - al / A}; std::copy_n(r, 6, raw); break; }
        case 1: { const float r[6] = {A * ((A + 1) - (A - 1) * c + 2 * sA * al), 2 * A * ((A - 1) - (A + 1) * c),
                                      A * ((A + 1) - (A - 1) * c - 2 * sA * al), (A + 1) + (A - 1) * c + 2 * sA * al,
                                      -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - 2 * sA * al};
                  std::copy_n(r, 6, raw); break; }
        case 2: { const float r[6] = {A * ((A + 1) + (A - 1) * c + 2 * sA * al), -2 * A * ((A - 1) + (A + 1) * c),
                                      A * ((A + 1) + (A - 1) * c - 2 * sA * al), (A + 1) - (A - 1) * c + 2 * sA * al,
                                      2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - 2 * sA * al};
                  std::copy_n(r, 6, raw); break; }
        case 3: { const float r[6] = {(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + al, -2 * c, 1 - al}; std::copy_n(r, 6, raw); break; }
        case 4: { const float r[6] = {(1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + al, -2 * c, 1 - al}; std::copy_n(r, 6, raw); break; }
        case 5: { const float r[6] = {1, -2 * c, 1, 1 + al, -2 * c, 1 - al}; std::copy_n(r, 6, raw); break; }
        case 6: { const float r[6] = {al, 0, -al, 1 + al, -2 * c, 1 - al}; std::copy_n(r, 6, raw); break; }
        // All-pass: the numerator is the denominator in reverse order, which gives unit magnitude
        // at every frequency. Code 7 and unknown codes both land here.
        default: { const float r[6] = {1 - al, -2 * c, 1 + al, 1 + al, -2 * c, 1 - al}; std::copy_n(r, 6, raw); break; }
    }
    // Multiplying by the rounded reciprocal can differ in the last bit from dividing each value by
    // a0, so this has to stay a multiplication.
    const float r = 1 / raw[3];
    return {raw[0] * r, raw[1] * r, raw[2] * r, raw[4] * r, raw[5] * r};
}

// Bit for bit, for every type and an unknown code. 1305 Hz at 44100 Hz is a setting where
// f * (2 pi / rate) or a double-precision w0 would round differently.
TEST(Biquad, CoefficientsAreTheTableInSinglePrecision) {
    const struct {
        float rate, f, q, gain;
    } settings[] = {{44100.0f, 1305.0f, 0.7f, 5.5f}, {48000.0f, 100.0f, 2.5f, -9.0f}, {96000.0f, 15000.0f, 0.3f, 12.0f}};
    for (const auto& s : settings) {
        // 9 stands for the unknown codes and takes the default branch of the table.
        for (int type : {0, 1, 2, 3, 4, 5, 6, 7, 9}) {
            const Biquad got(static_cast<std::uint8_t>(type), s.rate, s.f, s.q, s.gain);
            const Coefficients want = table_coefficients(type, s.rate, s.f, s.q, s.gain);
            const float g[5] = {got.b0, got.b1, got.b2, got.a1, got.a2};
            const float w[5] = {want.b0, want.b1, want.b2, want.a1, want.a2};
            for (int k = 0; k < 5; ++k) {
                EXPECT_EQ(g[k], w[k]) << "type " << type << " at " << s.f << " Hz, coefficient " << k;
            }
        }
    }
}

// The cascade interleaves its sections for speed; the result must stay bit-identical to
// running each section over the whole run before the next, for any section count and
// run length, and across runs.
TEST(ParametricEq, CascadeIsBitIdenticalToSectionsRunOneAfterAnother) {
    // Zero sections must leave the signal as it is; the other counts include odd and even ones, so
    // that sections left over after any grouping are exercised too.
    for (std::size_t sections : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 10u, 24u}) {
        ParametricEQ eq(48000.0f);
        std::vector<Biquad> reference;
        // Seeding with the section count makes a failing case repeatable.
        std::mt19937 rng(static_cast<unsigned>(sections));
        for (std::size_t s = 0; s < sections; ++s) {
            const auto type = static_cast<std::uint8_t>(rng() % 8);
            // Frequencies run from 30 to 15029 Hz, q from 0.3 to 5.2 and gain in whole steps from
            // -12 to 12 dB.
            const float freq = 30.0f + static_cast<float>(rng() % 15000);
            const float q = 0.3f + static_cast<float>(rng() % 50) / 10.0f;
            const float gain = static_cast<float>(static_cast<int>(rng() % 25) - 12);
            eq.add_band(type, freq, q, gain);
            reference.emplace_back(type, 48000.0f, freq, q, gain);
        }
        // Neither side is reset between lengths, so every run starts from the history of the one
        // before, and a state difference left by a short run shows up in the next.
        for (std::size_t length : {1u, 2u, 3u, 4u, 5u, 64u, 257u}) {
            const std::vector<float> in = noise(length, static_cast<unsigned>(length + sections));
            std::vector<float> got = in, want = in;
            eq.process(got.data(), length);
            for (Biquad& b : reference) b.process(want.data(), length);
            ASSERT_TRUE(bitwise_equal(got, want)) << sections << " sections, run of " << length;
        }
        // Clears both sides, so the last comparison starts from zero history again and would
        // expose state that reset missed.
        eq.reset();
        for (Biquad& b : reference) b.reset();
        std::vector<float> got = noise(50, 1), want = got;
        eq.process(got.data(), got.size());
        for (Biquad& b : reference) b.process(want.data(), want.size());
        ASSERT_TRUE(bitwise_equal(got, want)) << sections << " sections after reset";
    }
}

// The prefilled 123 makes an output that was not written stand out. The check is an EXPECT because
// ASSERT cannot be used in a function that returns a value.
std::vector<float> response(const char* text, std::vector<float> freqs, float rate = 48000.0f) {
    std::vector<float> out(freqs.size(), 123.0f);
    EXPECT_TRUE(veltro_dsp_compute_frequency_response(text, freqs.data(), static_cast<uint32_t>(freqs.size()),
                                                      out.data(), rate))
        << text;
    return out;
}

TEST(FrequencyResponse, MatchesTheBandShapes) {
    const auto peak = response(R"([{"type":"peaking","freq":1000,"q":1,"gain":6}])", {1000.0f, 20.0f, 20000.0f});
    // The full gain appears at the centre, while the far ends of the band, 20 Hz and 20 kHz, stay
    // near 0 dB.
    EXPECT_NEAR(peak[0], 6.0f, 1e-3f);
    EXPECT_NEAR(peak[1], 0.0f, 0.05f);
    EXPECT_NEAR(peak[2], 0.0f, 0.1f);

    EXPECT_NEAR(response(R"([{"type":"band_pass","freq":500,"q":3}])", {500.0f})[0], 0.0f, 1e-3f);
    // At its corner a low pass has a gain equal to q: 20 * log10(0.7071) is -3.01 dB.
    EXPECT_NEAR(response(R"([{"type":"low_pass","freq":2000,"q":0.7071}])", {2000.0f})[0], -3.01f, 0.02f);
    for (float db : response(R"([{"type":"all_pass","freq":700,"q":0.5}])", {10.0f, 700.0f, 5000.0f, 23000.0f})) {
        EXPECT_NEAR(db, 0.0f, 1e-4f);
    }
    // The numerator of a high pass sums to zero at 0 Hz, so the level is minus infinity and is
    // reported as such, not clamped to a floor.
    EXPECT_EQ(response(R"([{"type":"high_pass","freq":100}])", {0.0f})[0], -std::numeric_limits<float>::infinity());

    // Two bands sum in dB.
    const auto both = response(R"([{"type":"peaking","freq":1000,"q":1,"gain":6},{"type":"peaking","freq":1000,"q":1,"gain":6}])",
                               {1000.0f});
    EXPECT_NEAR(both[0], 12.0f, 2e-3f);
}

// Where each shape has a known level: shelves reach their gain at one end of the band and
// 0 dB at the other, a notch vanishes at its frequency, the passes are 0 dB in their pass band.
TEST(FrequencyResponse, ShapesReachTheirLimits) {
    // Levels are taken at 0 Hz and at 24000 Hz, half the default rate of 48000, because the
    // shelves and the passes reach their limit exactly there.
    const struct {
        const char* text;
        float freq;
        float db;
        float tolerance;
    } cases[] = {
        {R"([{"type":"low_shelf","freq":200,"q":0.7071,"gain":6}])", 0.0f, 6.0f, 1e-3f},
        {R"([{"type":"low_shelf","freq":200,"q":0.7071,"gain":6}])", 24000.0f, 0.0f, 1e-3f},
        {R"([{"type":"high_shelf","freq":4000,"q":0.7071,"gain":-4}])", 24000.0f, -4.0f, 1e-3f},
        {R"([{"type":"high_shelf","freq":4000,"q":0.7071,"gain":-4}])", 0.0f, 0.0f, 1e-3f},
        {R"([{"type":"low_pass","freq":3000,"q":0.7071}])", 0.0f, 0.0f, 1e-4f},
        {R"([{"type":"high_pass","freq":3000,"q":0.7071}])", 24000.0f, 0.0f, 1e-3f},
        {R"([{"type":"band_pass","freq":3000,"q":2}])", 3000.0f, 0.0f, 1e-3f},
        {R"([{"type":"peaking","freq":3000,"q":2,"gain":-9}])", 3000.0f, -9.0f, 1e-3f},
    };
    for (const auto& c : cases) EXPECT_NEAR(response(c.text, {c.freq})[0], c.db, c.tolerance) << c.text << " at " << c.freq;
    // The zero lies at the notch frequency itself, so the result is rounding residue and only an
    // upper bound can be stated.
    EXPECT_LT(response(R"([{"type":"notch","freq":1000,"q":5}])", {1000.0f})[0], -60.0f);
    EXPECT_NEAR(response(R"([{"type":"notch","freq":1000,"q":5}])", {100.0f})[0], 0.0f, 0.01f);
}

TEST(FrequencyResponse, ArgumentsAndTexts) {
    const float freqs[2] = {100.0f, 1000.0f};
    float out[2] = {7.0f, 7.0f};
    // Zero frequencies is a valid request and returns true.
    EXPECT_TRUE(veltro_dsp_compute_frequency_response("[]", freqs, 0, out, 48000.0f));
    EXPECT_EQ(out[0], 7.0f);  // count 0 writes nothing
    // Spaces around the brackets are accepted, and a list without bands is a flat 0 dB response.
    EXPECT_TRUE(veltro_dsp_compute_frequency_response(" [ ] ", freqs, 2, out, 48000.0f));
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);

    const char* ok = R"([{"type":"peaking","freq":1000,"gain":3}])";
    EXPECT_FALSE(veltro_dsp_compute_frequency_response(nullptr, freqs, 2, out, 48000.0f));
    EXPECT_FALSE(veltro_dsp_compute_frequency_response(ok, nullptr, 2, out, 48000.0f));
    EXPECT_FALSE(veltro_dsp_compute_frequency_response(ok, freqs, 2, nullptr, 48000.0f));
    // Valid JSON, but an object instead of an array.
    EXPECT_FALSE(veltro_dsp_compute_frequency_response("{}", freqs, 2, out, 48000.0f));
    // The two bytes between the brackets are not valid UTF-8.
    EXPECT_FALSE(veltro_dsp_compute_frequency_response("[\xC0\xAF]", freqs, 2, out, 48000.0f));
    // NaN is in the list because a test such as rate <= 0 is false for it and would let it
    // through.
    for (float rate : {0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_FALSE(veltro_dsp_compute_frequency_response(ok, freqs, 2, out, rate)) << rate;
    }
}

// Bands the views may hand over unvalidated add nothing instead of poisoning the sum.
TEST(FrequencyResponse, SkipsBandsWithoutAUsableResponse) {
    const std::vector<float> freqs = {50.0f, 1000.0f, 8000.0f};
    const auto good = response(R"([{"type":"peaking","freq":1000,"gain":6}])", freqs);
    // One unusable band per text, placed before or after the good one: q of zero, negative q, and
    // a frequency and a gain beyond the float range of about 3.4e38.
    const char* with_bad[] = {
        R"([{"type":"low_pass","freq":300,"q":0},{"type":"peaking","freq":1000,"gain":6}])",
        R"([{"type":"peaking","freq":1000,"gain":6},{"type":"low_shelf","freq":300,"q":-2,"gain":3}])",
        R"([{"type":"peaking","freq":1e50,"gain":6},{"type":"peaking","freq":1000,"gain":6}])",
        R"([{"type":"peaking","freq":1000,"gain":6},{"type":"peaking","freq":500,"gain":1e50}])",
    };
    for (const char* text : with_bad) {
        const auto got = response(text, freqs);
        // Exact equality: a skipped band must not even change the rounding of the sum. The helper
        // also expects the call to succeed, so such a band is no reason to refuse the text.
        for (std::size_t i = 0; i < freqs.size(); ++i) EXPECT_EQ(got[i], good[i]) << text << " at " << freqs[i];
    }
}

// However many bands, each output is the sum of every usable band's own response, added in band order.
TEST(FrequencyResponse, ManyBandsSumInBandOrder) {
    std::vector<float> freqs;
    // 401 frequencies spaced evenly on a logarithmic scale: i = 0 gives 20 Hz, i = 200 about 632
    // Hz and i = 400 20 kHz.
    for (int i = 0; i <= 400; ++i) freqs.push_back(20.0f * std::pow(1000.0f, static_cast<float>(i) / 400.0f));
    const char* types[] = {"peaking", "low_shelf", "high_shelf", "notch", "high_pass", "low_pass", "band_pass", "all_pass"};
    std::vector<std::string> bands;
    for (int b = 0; b < 37; ++b) {
        // Bands 5 and 20 get a q of zero and so have no usable response.
        const float q = b == 5 || b == 20 ? 0.0f : 0.4f + 0.3f * static_cast<float>(b % 6);  // two add nothing
        // Types repeat every 8 bands, frequencies climb by a factor of 1.2 from 25 Hz to about
        // 17.7 kHz, and gains cycle through -5 to 5 dB.
        bands.push_back(std::string(R"({"type":")") + types[b % 8] + R"(","freq":)" +
                        std::to_string(25.0f * std::pow(1.2f, static_cast<float>(b))) + R"(,"q":)" + std::to_string(q) +
                        R"(,"gain":)" + std::to_string(static_cast<float>(b % 11) - 5.0f) + "}");
    }
    std::string all = "[";
    std::vector<float> expected(freqs.size(), 0.0f);
    for (std::size_t b = 0; b < bands.size(); ++b) {
        all += (b ? "," : "") + bands[b];
        const auto alone = response(("[" + bands[b] + "]").c_str(), freqs);
        // Float addition depends on its order, so the sum is built band by band as the library
        // must do it to match bit for bit.
        for (std::size_t i = 0; i < freqs.size(); ++i) expected[i] += alone[i];
    }
    all += "]";
    EXPECT_TRUE(bitwise_equal(response(all.c_str(), freqs), expected));

    // The public response of the bands themselves is the text's, to the bit; a band of a type code
    // no type has adds nothing.
    std::vector<EqBand> typed = parse_peq_json(all).value();
    std::vector<float> direct(freqs.size(), 123.0f);
    eq_frequency_response(typed, 48000.0f, freqs.data(), direct.data(), direct.size());
    EXPECT_TRUE(bitwise_equal(direct, expected));
    // 8 is the first code after the known ones and 0xFF the largest the field can hold.
    for (const std::uint8_t unknown : {std::uint8_t{8}, std::uint8_t{0xFF}}) {
        // The band is put in the middle with 12 dB of gain, so it would show if it were counted.
        // The first one stays in the list during the second pass.
        typed.insert(typed.begin() + 3, EqBand{500.0f, 1.0f, 12.0f, unknown});
        eq_frequency_response(typed, 48000.0f, freqs.data(), direct.data(), direct.size());
        EXPECT_TRUE(bitwise_equal(direct, expected)) << int(unknown);
    }
}

}  // namespace
}  // namespace veltro::dsp
