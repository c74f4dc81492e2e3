#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "veltro_dsp.h"

namespace veltro::testing {

// The DSP library's summed response in dB of band text at each frequency, or nothing when the library
// refuses the text: what a test expects a bus playing those bands to do.
inline std::optional<std::vector<float>> bandTextResponse(const std::string& bands, double sampleRate,
                                                          const std::vector<float>& frequencies) {
    std::vector<float> magnitudes(frequencies.size(), 0.0f);
    if (!veltro_dsp_compute_frequency_response(bands.c_str(), frequencies.data(),
                                               static_cast<std::uint32_t>(frequencies.size()), magnitudes.data(),
                                               static_cast<float>(sampleRate)))
        return std::nullopt;
    return magnitudes;
}

}  // namespace veltro::testing
