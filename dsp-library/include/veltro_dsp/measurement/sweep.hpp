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

// Sine whose frequency rises linearly from f1 at the start to f2 at `duration`
// seconds; floor(duration * sample_rate) samples, none when that is not positive.
std::vector<float> generate_linear_sweep(float f1, float f2, float duration, float sample_rate);

}  // namespace veltro::dsp::measurement
