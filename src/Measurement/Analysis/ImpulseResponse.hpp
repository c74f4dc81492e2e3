#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "Models/Uuid.hpp"

namespace veltro {

// A measured impulse response as deconvolution returned it, with the position's
// label and the time of the measurement. Fixed after creation.
class ImpulseResponse {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    ImpulseResponse(Uuid id, std::string label, double sampleRate, std::vector<float> samples, TimePoint measuredAt,
                    float measuredTopHz = 0.0f)
        : id_(id),
          label_(std::move(label)),
          sampleRate_(sampleRate),
          samples_(std::move(samples)),
          measuredAt_(measuredAt),
          measuredTopHz_(measuredTopHz) {}

    const Uuid& id() const { return id_; }
    const std::string& label() const { return label_; }
    double sampleRate() const { return sampleRate_; }   // Hz
    const std::vector<float>& samples() const { return samples_; }  // linear amplitude, index 0 first
    TimePoint measuredAt() const { return measuredAt_; }
    // The sweep measured up to this frequency (Hz); 0 when not known.
    float measuredTopHz() const { return measuredTopHz_; }

    // Number of samples divided by the sample rate.
    double durationSeconds() const { return static_cast<double>(samples_.size()) / sampleRate_; }

    bool operator==(const ImpulseResponse&) const = default;

private:
    Uuid id_;
    std::string label_;
    double sampleRate_;
    std::vector<float> samples_;
    TimePoint measuredAt_;
    float measuredTopHz_;
};

}  // namespace veltro
