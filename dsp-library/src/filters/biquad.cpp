/*
 * Turns a band's settings into second-order filter coefficients and runs samples through them in
 * place. The constructor and update_parameters both store the settings and then recompute, so
 * process only reads finished coefficients and carries two state values from run to run. Names map
 * to the same numeric codes that the coefficient switch selects on.
 */
#include "filters/biquad.hpp"

#include <array>
#include <cmath>

namespace veltro::dsp {

namespace {
// The position is the type code, so the order must match the cases in compute_coefficients:
// "notch" sits at index 5 and selects case 5.
constexpr std::array<std::string_view, 8> kBandTypeNames = {
    "peaking", "low_shelf", "high_shelf", "low_pass", "high_pass", "notch", "band_pass", "all_pass",
};
}  // namespace

std::optional<std::uint8_t> band_type_from_name(std::string_view name) noexcept {
    for (std::size_t i = 0; i < kBandTypeNames.size(); ++i) {
        if (kBandTypeNames[i] == name) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

Biquad::Biquad(std::uint8_t type_code, float rate, float freq, float quality, float gain_db) noexcept
    : sample_rate(rate), frequency(freq), q(quality), gain(gain_db), type(type_code) {
    // Reads the settings fields, so it runs only after the initialisers have set them.
    compute_coefficients();
}

void Biquad::update_parameters(float freq, float quality, float gain_db) noexcept {
    frequency = freq;
    q = quality;
    gain = gain_db;
    compute_coefficients();
}

void Biquad::compute_coefficients() noexcept {
    // Every step is a 32-bit float operation, in this order.
    const float w0 = (frequency * 6.2831855f) / sample_rate;
    const float c = std::cos(w0);
    const float s = std::sin(w0);
    // Both q and the sample rate are divisors on the way here, so neither may be zero.
    const float alpha = s / (2.0f * q);
    // Dividing by 40 rather than 20 gives the square root of the linear gain: 12 dB gives A of
    // about 2, and the peaking centre gain is A * A, about 4. Only the peaking and shelf cases use
    // it.
    const float A = std::pow(10.0f, gain / 40.0f);
    const float sqrtA = std::sqrt(A);

    float rb0, rb1, rb2, ra0, ra1, ra2;
    switch (type) {
        case 0:  // peaking
            rb0 = 1.0f + alpha * A;
            rb1 = -2.0f * c;
            rb2 = 1.0f - alpha * A;
            ra0 = 1.0f + alpha / A;
            ra1 = -2.0f * c;
            ra2 = 1.0f - alpha / A;
            break;
        case 1:  // low shelf
            rb0 = A * ((A + 1.0f) - (A - 1.0f) * c + 2.0f * sqrtA * alpha);
            rb1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * c);
            rb2 = A * ((A + 1.0f) - (A - 1.0f) * c - 2.0f * sqrtA * alpha);
            ra0 = (A + 1.0f) + (A - 1.0f) * c + 2.0f * sqrtA * alpha;
            ra1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * c);
            ra2 = (A + 1.0f) + (A - 1.0f) * c - 2.0f * sqrtA * alpha;
            break;
        case 2:  // high shelf
            rb0 = A * ((A + 1.0f) + (A - 1.0f) * c + 2.0f * sqrtA * alpha);
            rb1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * c);
            rb2 = A * ((A + 1.0f) + (A - 1.0f) * c - 2.0f * sqrtA * alpha);
            ra0 = (A + 1.0f) - (A - 1.0f) * c + 2.0f * sqrtA * alpha;
            ra1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * c);
            ra2 = (A + 1.0f) - (A - 1.0f) * c - 2.0f * sqrtA * alpha;
            break;
        case 3:  // low pass
            rb0 = (1.0f - c) / 2.0f;
            rb1 = 1.0f - c;
            rb2 = (1.0f - c) / 2.0f;
            ra0 = 1.0f + alpha;
            ra1 = -2.0f * c;
            ra2 = 1.0f - alpha;
            break;
        case 4:  // high pass
            rb0 = (1.0f + c) / 2.0f;
            rb1 = -(1.0f + c);
            rb2 = (1.0f + c) / 2.0f;
            ra0 = 1.0f + alpha;
            ra1 = -2.0f * c;
            ra2 = 1.0f - alpha;
            break;
        case 5:  // notch
            rb0 = 1.0f;
            rb1 = -2.0f * c;
            rb2 = 1.0f;
            ra0 = 1.0f + alpha;
            ra1 = -2.0f * c;
            ra2 = 1.0f - alpha;
            break;
        case 6:  // band pass, 0 dB peak
            rb0 = alpha;
            rb1 = 0.0f;
            rb2 = -alpha;
            ra0 = 1.0f + alpha;
            ra1 = -2.0f * c;
            ra2 = 1.0f - alpha;
            break;
        default:  // all pass (7 and any unknown code)
            // The numerator is the denominator in reverse order, which leaves every frequency's
            // level unchanged and alters only phase.
            rb0 = 1.0f - alpha;
            rb1 = -2.0f * c;
            rb2 = 1.0f + alpha;
            ra0 = 1.0f + alpha;
            ra1 = -2.0f * c;
            ra2 = 1.0f - alpha;
            break;
    }
    // Scaling by a0 makes the leading denominator coefficient 1, so process needs no division per
    // sample.
    const float r = 1.0f / ra0;
    b0 = rb0 * r;
    b1 = rb1 * r;
    b2 = rb2 * r;
    a1 = ra1 * r;
    a2 = ra2 * r;
}

void Biquad::process(float* samples, std::size_t count) noexcept {
    float s1 = z1, s2 = z2;
    for (std::size_t i = 0; i < count; ++i) {
        const float x = samples[i];
        const float y = s1 + b0 * x;
        // Must come before s2 is overwritten, because it needs the previous sample's s2.
        s1 = s2 + (b1 * x - a1 * y);
        s2 = b2 * x - a2 * y;
        samples[i] = y;
    }
    // Stored back so that splitting a signal into several runs gives the same output as one long
    // run.
    z1 = s1;
    z2 = s2;
}

}  // namespace veltro::dsp
