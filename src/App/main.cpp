// Demonstration until the application's entry point exists: a generated
// signal through one engine, printing the peaks of each block.
#include <cmath>
#include <cstdio>
#include <vector>

#include "veltro_dsp.h"

int main() {
    constexpr double kRate = 48000.0;
    constexpr unsigned kFrames = 256;
    VeltroDspEngine* engine = veltro_dsp_create(2, kRate);
    if (!engine) {
        std::fprintf(stderr, "could not create the DSP engine\n");
        return 1;
    }
    veltro_dsp_load_peq(engine,
                        "[{\"type\":\"high_pass\",\"freq\":80.0,\"q\":0.707,\"gain\":0.0},"
                        "{\"type\":\"peaking\",\"freq\":1000.0,\"q\":1.0,\"gain\":-6.0}]");
    veltro_dsp_set_gain(engine, -3.0f);
    std::vector<float> block(kFrames * 2);
    const double freqs[] = {40.0, 1000.0, 5000.0};
    for (double f : freqs) {
        double phase = 0.0;
        float peakL = 0, peakR = 0;
        for (int b = 0; b < 40; ++b) {
            for (unsigned i = 0; i < kFrames; ++i) {
                const float s = static_cast<float>(0.5 * std::sin(phase));
                phase += 2.0 * M_PI * f / kRate;
                block[2 * i] = s;
                block[2 * i + 1] = -s;
            }
            veltro_dsp_process(engine, block.data(), kFrames, 2);
            peakL = veltro_dsp_get_peak_level(engine, 0);
            peakR = veltro_dsp_get_peak_level(engine, 1);
        }
        std::printf("%6.0f Hz sine at -6.0 dBFS: peaks L %.2f dBFS, R %.2f dBFS\n", f, 20.0 * std::log10(peakL),
                    20.0 * std::log10(peakR));
    }
    veltro_dsp_destroy(engine);
    return 0;
}
