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

// The same sweep and inverse with the time axis built as a ramp t[i] = i * (1 / sample_rate)
// in 32-bit floats, phase K * (exp(t * L / duration) - 1) with L = ln(f2 / f1) and
// K = (2*pi*f1) * (duration / L), 2*pi taken as 6.283185005 (one float step below the
// nearest float). The inverse is the time-reversed sweep weighted by exp(-t * L / duration)
// in its own time (1 at its start, where the reversed sweep is at f2, falling to f1 / f2),
// scaled by n / (sum of the sweep's squares), so that the sweep deconvolved with it is
// flat. Same length, checks and exceptions as generate_log_sweep.
LogSweep generate_log_sweep_ramped(float f1, float f2, float duration, float sample_rate);

// Sine whose frequency rises linearly from f1 at the start to f2 at `duration`
// seconds; floor(duration * sample_rate) samples, none when that is not positive.
std::vector<float> generate_linear_sweep(float f1, float f2, float duration, float sample_rate);

}  // namespace veltro::dsp::measurement
