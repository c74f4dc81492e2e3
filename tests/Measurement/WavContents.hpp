#pragma once

// A WAV file read back with libsndfile, interleaved as floats.
#include <sndfile.h>

#include <filesystem>
#include <vector>

namespace veltro::testing {

struct WavContents {
    int channels = 0;
    int rate = 0;
    int format = 0;
    std::vector<float> samples;
};

// Nothing (0 channels) when the file cannot be opened.
inline WavContents readWav(const std::filesystem::path& file) {
    SF_INFO info{};
    SNDFILE* in = sf_open(file.c_str(), SFM_READ, &info);
    if (in == nullptr) return {};
    WavContents wav{info.channels, info.samplerate, info.format,
                    std::vector<float>(static_cast<std::size_t>(info.frames * info.channels))};
    sf_readf_float(in, wav.samples.data(), info.frames);
    sf_close(in);
    return wav;
}

}  // namespace veltro::testing
