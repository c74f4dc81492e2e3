/*
 * Generates sine sweeps whose frequency rises exponentially, each with an inverse filter, and a
 * plain linear sweep. The measurement version widens the requested band and computes its phase in
 * double precision, and a companion function gives the fade for its top end. Lengths come from one
 * shared sample count, so a duration shorter than one sample yields empty signals. The exponential
 * generators and the fade check their arguments first, while the linear sweep does not.
 */
#include "veltro_dsp/measurement/sweep.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <stdexcept>

namespace veltro::dsp::measurement {

namespace {

constexpr float kSweepTwoPi = 6.2831855f;

// floor(duration * rate) taken in 32-bit floats; 0 when not positive (or NaN).
std::size_t sampleCount(float duration, float sampleRate) {
    // Half a second at 48000 Hz gives 24000.
    const float product = duration * sampleRate;
    if (!(product >= 1.0f)) return 0;
    // The limit is tested before the cast, because converting a float that does not fit the
    // integer type is undefined. Infinity is refused here as well.
    if (!(product < 4.0e9f)) throw std::length_error("sweep too long");
    return static_cast<std::size_t>(product);
}

// The tests are negated so that NaN fails them too. A positive f1 and a larger f2 keep the
// logarithm of their ratio positive, and the generators divide by it.
void checkSweep(float f1, float f2, float duration, float sampleRate) {
    if (!(f1 > 0.0f)) throw std::invalid_argument("f1 must be positive");
    if (!(f2 > f1)) throw std::invalid_argument("f2 must be greater than f1");
    if (!(duration > 0.0f)) throw std::invalid_argument("duration must be positive");
    if (!(sampleRate > 0.0f)) throw std::invalid_argument("sample_rate must be positive");
}

// Reverses the envelope-weighted sweep in out.inverse_filter and scales it by n / energy.
void finishInverse(LogSweep& out, float energy) {
    std::reverse(out.inverse_filter.begin(), out.inverse_filter.end());
    // An empty or all-zero sweep has no energy and is left unscaled, which avoids a division by
    // zero.
    if (energy > 0.0f) {
        const float scale = static_cast<float>(out.sweep.size()) / energy;
        for (float& v : out.inverse_filter) v *= scale;
    }
}

}  // namespace

LogSweep generate_log_sweep(float f1, float f2, float duration, float sample_rate) {
    checkSweep(f1, f2, duration, sample_rate);

    const std::size_t count = sampleCount(duration, sample_rate);
    const float nepers = std::log(f2 / f1);
    // Chosen so that the phase k * (exp(nepers * t) - 1), with t running from 0 towards 1, starts
    // at frequency f1 and reaches f2 at the end. For 20 to 20000 Hz over 10 s, nepers is about
    // 6.91 and k about 182 radians.
    const float k = f1 * kSweepTwoPi * (duration / nepers);

    LogSweep out;
    out.sweep.resize(count);
    out.inverse_filter.resize(count);
    float energy = 0.0f;
    for (std::size_t n = 0; n < count; ++n) {
        const float t = static_cast<float>(n) / sample_rate / duration;
        const float s = std::sin(k * (std::exp(nepers * t) - 1.0f));
        out.sweep[n] = s;
        out.inverse_filter[n] = std::exp(nepers * -t) * s;
        energy += s * s;
    }
    finishInverse(out, energy);
    return out;
}

// Widens the band to half of f1 and up to twice f2, held below half the sample rate but never
// under f2. For 20 to 20000 Hz at 48000 Hz the result is 10 to 23520 Hz, since 0.49 of the rate is
// less than 40000.
SweepBand measurement_sweep_band(float f1, float f2, float sample_rate) {
    const double end = static_cast<double>(f2);
    const double room = std::min(2.0 * end, 0.49 * static_cast<double>(sample_rate));
    return {0.5 * static_cast<double>(f1), std::max(end, room)};
}

// Gives the length of the fade at the sweep's top and the frequency where it starts. The start is
// a twelfth of an octave below the top, or f2 if that is higher, so the fade stays out of the
// requested band.
SweepTopFade measurement_sweep_top_fade(float f1, float f2, float duration, float sample_rate, double longest) {
    checkSweep(f1, f2, duration, sample_rate);
    const SweepBand band = measurement_sweep_band(f1, f2, sample_rate);
    const double rate = std::log(band.top / band.bottom) / static_cast<double>(duration);  // nepers per second
    const double from = std::min(band.top, std::max(static_cast<double>(f2), band.top * std::exp2(-1.0 / 12.0)));
    // The time the sweep needs from that frequency to the top. For 20 to 20000 Hz in 10 s at 48000
    // Hz it starts near 22200 Hz and lasts about 0.074 s.
    const double seconds = std::log(band.top / from) / rate;
    // The inner max keeps the upper limit from falling below 1 ms, as std::clamp needs ordered
    // bounds. When f2 is already the top, the computed time is zero and becomes 1 ms.
    return {std::clamp(seconds, 0.001, std::max(longest, 0.001)), from};
}

LogSweep generate_measurement_sweep(float f1, float f2, float duration, float sample_rate) {
    checkSweep(f1, f2, duration, sample_rate);

    const std::size_t count = sampleCount(duration, sample_rate);
    const SweepBand band = measurement_sweep_band(f1, f2, sample_rate);
    const double seconds = static_cast<double>(duration);
    const double rate = std::log(band.top / band.bottom) / seconds;  // nepers per second
    // Makes the frequency bottom * exp(rate * t), the derivative of the phase divided by two pi.
    const double k = 2.0 * std::numbers::pi * band.bottom / rate;
    const double step = 1.0 / static_cast<double>(sample_rate);

    // A 32-bit phase reaches about 10^5 radians and loses the low end's
    // accuracy; its error lands before the impulse response's peak.
    LogSweep out;
    out.sweep.resize(count);
    out.inverse_filter.resize(count);
    double energy = 0.0;
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) * step;
        // For small arguments expm1 keeps the digits that exp(x) - 1 would lose, which matters at
        // the start of the sweep.
        const float s = static_cast<float>(std::sin(k * std::expm1(t * rate)));
        out.sweep[n] = s;
        energy += static_cast<double>(s) * static_cast<double>(s);
    }
    // The reversed sweep runs from the top down; weighting it by the falling
    // envelope in its own time takes 6 dB per octave off its low end, which
    // flattens the sweep's pink spectrum times its own.
    const double scale = energy > 0.0 ? static_cast<double>(count) / energy : 1.0;
    // A second pass is needed because the scale depends on the energy of the whole sweep. Output
    // sample 0 reads the last sweep sample.
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) * step;
        out.inverse_filter[n] =
            static_cast<float>(static_cast<double>(out.sweep[count - 1 - n]) * std::exp(-t * rate) * scale);
    }
    return out;
}

// The frequency moves in a straight line from f1 to f2, and an f2 below f1 gives a falling sweep.
std::vector<float> generate_linear_sweep(float f1, float f2, float duration, float sample_rate) {
    std::vector<float> out(sampleCount(duration, sample_rate));
    for (std::size_t n = 0; n < out.size(); ++n) {
        const float t = static_cast<float>(n) / sample_rate;
        // The bracket is the phase in cycles, the integral of the frequency. From 100 to 300 Hz
        // over 2 s, t = 1 gives 100 + 50 = 150 cycles, at a momentary 200 Hz.
        out[n] = std::sin((f1 * t + (f2 - f1) * 0.5f * t * (t / duration)) * kSweepTwoPi);
    }
    return out;
}

}  // namespace veltro::dsp::measurement
