#pragma once
// What the impulse-response tests share: a float WAV written as a user's file, and the magnitude
// of a response at one frequency.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <vector>

namespace veltro::test {

// Frames interleaved over `channels`, written as 32-bit float WAV.
inline std::filesystem::path writeFloatWav(const std::filesystem::path& path, int channels,
                                           const std::vector<float>& frames, int rate = 48000) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file != nullptr) {
        sf_writef_float(file, frames.data(), static_cast<sf_count_t>(frames.size() / static_cast<std::size_t>(channels)));
        sf_close(file);
    }
    return path;
}

// Magnitude of the response at `hz` (a plain DFT bin at any frequency).
inline double magnitudeAt(const std::vector<float>& response, double hz, double rate) {
    double re = 0.0;
    double im = 0.0;
    for (std::size_t n = 0; n < response.size(); ++n) {
        const double phase = 2.0 * M_PI * hz * static_cast<double>(n) / rate;
        re += static_cast<double>(response[n]) * std::cos(phase);
        im -= static_cast<double>(response[n]) * std::sin(phase);
    }
    return std::hypot(re, im);
}

}  // namespace veltro::test
