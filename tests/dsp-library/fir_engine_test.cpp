/*
 * Runs FIR filters through the C interface of the engine: create an engine, load taps onto a
 * channel, process interleaved stereo in place, and compare with the input. Each loaded filter
 * delays its channel by 512 frames, and a second load on the same channel runs in series with the
 * first instead of replacing it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/DspSignals.hpp"
#include "veltro_dsp.h"

namespace {

// Owns one engine handle for the length of a test. Copying is disabled because two owners would
// destroy the same handle.
struct Engine {
    VeltroDspEngine* e;
    explicit Engine(uint32_t channels) : e(veltro_dsp_create(channels, 48000.0)) {}
    ~Engine() { veltro_dsp_destroy(e); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
};

// Interleaved stereo noise.
std::vector<float> stereoNoise(std::size_t frames) { return veltro::dsp::test::noise(2 * frames, 4); }

// Processes interleaved stereo in 256-frame blocks.
std::vector<float> process(VeltroDspEngine* e, std::vector<float> buffer) {
    // The buffer must hold a multiple of 256 frames, since each call passes a full 256 and a
    // shorter tail would be overrun.
    for (std::size_t frame = 0; frame < buffer.size() / 2; frame += 256)
        veltro_dsp_process(e, buffer.data() + 2 * frame, 256, 2);
    return buffer;
}

TEST(EngineFir, TwoUnitLoadsDelayOnlyTheirChannelByTwoBlocks) {
    Engine engine(2);
    const float one = 1.0f;
    veltro_dsp_load_fir(engine.e, &one, 1, 0);
    veltro_dsp_load_fir(engine.e, &one, 1, 0);
    const auto in = stereoNoise(8 * 256);
    const auto out = process(engine.e, in);
    for (std::size_t f = 0; f < in.size() / 2; ++f) {
        // Exact equality: the unfiltered channel is neither altered nor delayed to match the
        // other.
        ASSERT_EQ(out[2 * f + 1], in[2 * f + 1]) << "channel 1, frame " << f;
        if (f < 1024) ASSERT_EQ(out[2 * f], 0.0f) << f;
        else ASSERT_NEAR(out[2 * f], in[2 * (f - 1024)], 1e-6f) << f;
    }
}

TEST(EngineFir, FiltersTheChosenChannelAndIgnoresBadLoads) {
    Engine engine(2);
    const std::vector<float> taps = {0.5f, 0.0f, -0.25f};
    veltro_dsp_load_fir(engine.e, taps.data(), 3, 1);
    veltro_dsp_load_fir(engine.e, taps.data(), 3, 2);        // no such channel
    veltro_dsp_load_fir(engine.e, nullptr, 3, 0);            // no coefficients
    veltro_dsp_load_fir(engine.e, taps.data(), 0, 0);        // empty
    veltro_dsp_load_fir(nullptr, taps.data(), 3, 0);         // no engine
    const auto in = stereoNoise(6 * 256);
    const auto out = process(engine.e, in);
    for (std::size_t f = 0; f < in.size() / 2; ++f) {
        ASSERT_EQ(out[2 * f], in[2 * f]) << "channel 0, frame " << f;
        float want = 0.0f;
        // Direct convolution, 512 frames late: frame 514 expects 0.5 * in[2] - 0.25 * in[0],
        // counted in channel 1 frames.
        for (std::size_t k = 0; k < taps.size(); ++k)
            if (f >= 512 + k) want += taps[k] * in[2 * (f - 512 - k) + 1];
        ASSERT_NEAR(out[2 * f + 1], want, 1e-5f) << "channel 1, frame " << f;
    }
}

}  // namespace
