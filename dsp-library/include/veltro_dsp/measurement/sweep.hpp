// veltro_dsp/measurement/sweep.hpp - test signals for acoustic measurement: the
// exponential sweep with its inverse filter, and the linear sweep.
//
// Pure functions, safe on any thread; errors are reported as C++ exceptions.
#pragma once

#include <vector>

namespace veltro::dsp::measurement {

// An exponential sweep and the inverse filter that deconvolves a recording of it.
struct LogSweep {
    std::vector<float> sweep;
    std::vector<float> inverse_filter;
};

// Exponential sine sweep from f1 to f2 Hz lasting `duration` seconds, and its
// time-reversed, amplitude-compensated inverse; both floor(duration * sample_rate)
// samples long. Throws std::invalid_argument unless 0 < f1 < f2, duration > 0 and
// sample_rate > 0.
LogSweep generate_log_sweep(float f1, float f2, float duration, float sample_rate);

// The sweep a measurement plays for the band f1 .. f2: the played band runs from
// f1 / 2 up to the larger of f2 and min(2 * f2, 0.49 * sample_rate), so that fades
// at the signal's ends (and the ripple where a sweep starts and stops) fall outside
// f1 .. f2 and a flat path reads flat there. Phase K * (exp(t * L / duration) - 1)
// with L = ln(top / bottom) of the played band and K = 2*pi*bottom * duration / L,
// t = i / sample_rate, all in 64-bit floats and stored as 32-bit samples. The inverse
// is the time-reversed sweep weighted by exp(-t * L / duration) in its own time (1 at
// its start, where the reversed sweep is at the top, falling to bottom / top), scaled
// by n / (sum of the sweep's squares), so that the sweep deconvolved with it is flat.
// Same length, checks and exceptions as generate_log_sweep.
LogSweep generate_measurement_sweep(float f1, float f2, float duration, float sample_rate);

// The played band of generate_measurement_sweep for f1 .. f2.
struct SweepBand {
    double bottom;
    double top;
};
SweepBand measurement_sweep_band(float f1, float f2, float sample_rate);

// Where the end fade of a measurement sweep for f1 .. f2 lasting `duration` seconds
// may lie: from `from_hz`, the larger of f2 and a twelfth of an octave below the
// played band's top, up to the top, so a fade over its last `seconds` (at most
// `longest`, at least 1 ms) leaves f1 .. f2 played in full. Readings above from_hz
// are not valid. Same checks and exceptions as generate_log_sweep.
struct SweepTopFade {
    double seconds;
    double from_hz;
};
SweepTopFade measurement_sweep_top_fade(float f1, float f2, float duration, float sample_rate, double longest);

// Sine whose frequency rises linearly from f1 at the start to f2 at `duration`
// seconds; floor(duration * sample_rate) samples, none when that is not positive.
std::vector<float> generate_linear_sweep(float f1, float f2, float duration, float sample_rate);

}  // namespace veltro::dsp::measurement
