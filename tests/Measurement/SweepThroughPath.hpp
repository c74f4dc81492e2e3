#pragma once

// A position measurement's steps run offline through a known path: the sweep at
// the test level, its scaled inverse, the path, deconvolution.
#include <cstddef>
#include <vector>

#include "Audio/Capture/MeasurementSignal.hpp"
#include "Measurement/Analysis/MeasurementEngine.hpp"
#include "Measurement/Session/MeasurementSession.hpp"

namespace veltro::testing {

constexpr float kSweepLevelDb = -30.0f;

// The deconvolution a measurement makes of `path` (an impulse response at `rate`),
// recording one second past the sweep.
inline std::vector<float> sweepThroughPath(const MeasurementEngine& e, float seconds, const std::vector<float>& path,
                                           double rate = 48000.0) {
    const auto sweep = e.generateLogSweep(20.0f, 20000.0f, seconds, static_cast<float>(rate));
    const auto played =
        MeasurementSignal::attenuated(sweep.sweep, kSweepLevelDb, rate, MeasurementSignal::kFadeSeconds, sweep.topFadeSeconds);
    const auto inverse = MeasurementSession::scaledInverseFilter(sweep.sweep, played, sweep.inverseFilter, kSweepLevelDb,
                                                                 rate, sweep.topFadeSeconds);
    std::vector<float> recording = e.deconvolve(played, path);  // twice the convolution
    for (float& v : recording) v *= 0.5f;
    recording.resize(played.size() + path.size() + static_cast<std::size_t>(rate), 0.0f);
    return e.deconvolve(recording, inverse);
}

// Where a measurement's reading of a 20 Hz - 20 kHz sweep stops being valid.
inline float validTopHz(const MeasurementEngine& e, float seconds, double rate = 48000.0) {
    return e.generateLogSweep(20.0f, 20000.0f, seconds, static_cast<float>(rate)).validTopHz;
}

}  // namespace veltro::testing
