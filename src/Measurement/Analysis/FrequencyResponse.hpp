#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace veltro {

// A magnitude response: one level per bin frequency, for the rate it was computed at.
// Every response the measurement engine makes has arrays of equal length.
struct FrequencyResponse {
    std::vector<float> frequencies;   // Hz, ascending
    std::vector<float> magnitudesDb;  // one level per entry of `frequencies`
    double sampleRate = 0.0;          // Hz
    // Levels above this frequency were not measured (the sweep did not cover them): they
    // are filler for smoothing, never shown, counted or corrected. 0: all were measured.
    float measuredTopHz = 0.0f;

    FrequencyResponse() = default;
    FrequencyResponse(std::vector<float> frequencies_, std::vector<float> magnitudesDb_, double sampleRate_)
        : frequencies(std::move(frequencies_)), magnitudesDb(std::move(magnitudesDb_)), sampleRate(sampleRate_) {}

    std::size_t binCount() const { return frequencies.size(); }
    bool measuredAt(float hz) const { return !(measuredTopHz > 0.0f) || hz <= measuredTopHz; }

    bool operator==(const FrequencyResponse&) const = default;
};

}  // namespace veltro
