/* Uses the library as a C program does: only veltro_dsp.h, linked to the shared library. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "veltro_dsp.h"

/* A failed check is only counted, so one run reports as many failures as it can. */
static int failures = 0;

/* The do/while (0) turns the macro into a single statement, so it can stand under an if without
   braces, as it does in the FIR loop below. */
#define CHECK(cond)                                                     \
    do {                                                                \
        if (!(cond)) {                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                 \
        }                                                               \
    } while (0)

int main(void) {
    /* Enumerators are constant expressions in C, so the arrays have a fixed size; const int
       variables would make them variable-length. */
    enum { FRAMES = 64, CHANNELS = 2 };
    float block[FRAMES * CHANNELS];
    float copy[FRAMES * CHANNELS];
    VeltroDspEngine* engine;
    int i;

    CHECK(veltro_dsp_create(0, 48000.0) == NULL);
    CHECK(veltro_dsp_create(2, 0.0) == NULL);
    engine = veltro_dsp_create(CHANNELS, 48000.0);
    CHECK(engine != NULL);
    /* Nothing below can be checked without an engine, so this is the one failure that ends the run
       early. */
    if (engine == NULL) return 1;

    /* A new engine passes audio bit for bit and reports peaks. */
    for (i = 0; i < FRAMES * CHANNELS; ++i) block[i] = (float)((i * 7) % 13) / 13.0f - 0.5f;
    /* Index 9 is frame 4 on channel 1. The other samples lie within -0.5 and 0.43, so this
       negative one sets the peak, and 0.875 is exact in binary, which allows the == below. */
    block[9] = -0.875f;
    memcpy(copy, block, sizeof block);
    veltro_dsp_process(engine, block, FRAMES, CHANNELS);
    CHECK(memcmp(block, copy, sizeof block) == 0);
    CHECK(veltro_dsp_get_peak_level(engine, 1) == 0.875f);
    /* One past the last channel reads as 0. */
    CHECK(veltro_dsp_get_peak_level(engine, CHANNELS) == 0.0f);

    /* Gain ramps to -20 dB over 48 samples and lands exactly. */
    veltro_dsp_set_gain(engine, -20.0f);
    /* With an input of ones the output is the gain factor itself. */
    for (i = 0; i < FRAMES * CHANNELS; ++i) block[i] = 1.0f;
    veltro_dsp_process(engine, block, FRAMES, CHANNELS);
    CHECK(block[0] < 1.0f && block[0] > 0.9f);
    /* Frame 47 is the 48th sample, the first that must equal the target exactly. */
    CHECK(block[2 * 47] == powf(10.0f, -1.0f));
    CHECK(block[2 * 63 + 1] == powf(10.0f, -1.0f));

    /* Delay, reset, EQ. */
    veltro_dsp_set_gain(engine, 0.0f);
    /* Ends the ramp back to 0 dB at once; otherwise the delayed impulse would not come out as
       exactly 1. */
    veltro_dsp_reset(engine);
    veltro_dsp_set_delay(engine, 3);
    memset(block, 0, sizeof block);
    block[0] = 1.0f;
    veltro_dsp_process(engine, block, FRAMES, CHANNELS);
    /* The impulse moves from frame 0 to frame 3, index 2 * 3 on channel 0. */
    CHECK(block[0] == 0.0f && block[2 * 3] == 1.0f);
    veltro_dsp_set_delay(engine, 0);

    veltro_dsp_load_peq(engine, "[{\"type\":\"low_pass\",\"freq\":1000,\"q\":0.7071}]");
    /* i / 2 is the frame, so both channels flip sign on every frame. A low pass has a zero at that
       frequency, and by frame 63 its start-up transient has died away. */
    for (i = 0; i < FRAMES * CHANNELS; ++i) block[i] = (i / 2) % 2 ? 1.0f : -1.0f; /* Nyquist */
    veltro_dsp_process(engine, block, FRAMES, CHANNELS);
    CHECK(fabsf(block[2 * 63]) < 0.01f);
    veltro_dsp_load_peq(engine, "[]");

    /* Disabled: unchanged, peaks still measured. */
    veltro_dsp_set_enabled(engine, false);
    /* The new gain must not be heard while the engine is disabled. */
    veltro_dsp_set_gain(engine, -6.0f);
    for (i = 0; i < FRAMES * CHANNELS; ++i) block[i] = 0.5f;
    veltro_dsp_process(engine, block, FRAMES, CHANNELS);
    CHECK(block[5] == 0.5f && veltro_dsp_get_peak_level(engine, 0) == 0.5f);

    /* A mismatched channel count touches nothing. */
    veltro_dsp_set_enabled(engine, true);
    /* The block still holds 0.5 and the engine is enabled at -6 dB, so any processing would change
       it. */
    veltro_dsp_process(engine, block, FRAMES, 1);
    CHECK(block[5] == 0.5f);

    /* An FIR on channel 1 delays it by 512 frames; channel 0 passes untouched. */
    {
        float coefficients[1] = {0.5f};
        int b;
        veltro_dsp_load_fir(engine, coefficients, 1, CHANNELS); /* no such channel: ignored */
        veltro_dsp_load_fir(engine, NULL, 1, 0);
        veltro_dsp_load_fir(engine, coefficients, 1, 1);
        veltro_dsp_set_gain(engine, 0.0f);
        veltro_dsp_reset(engine); /* unity at once */
        coefficients[0] = 7.0f; /* the engine holds its own copy */
        /* Eight blocks of 64 frames cover frames 0 to 511, so the ninth starts at frame 512, where
           the impulse must appear. */
        for (b = 0; b < 9; ++b) {
            memset(block, 0, sizeof block);
            if (b == 0) block[0] = block[1] = 1.0f;
            veltro_dsp_process(engine, block, FRAMES, CHANNELS);
            if (b == 0) CHECK(block[0] == 1.0f && block[1] == 0.0f);
        }
        /* Index 1 is frame 512 on channel 1; index 3, the frame after it, must already be silent,
           because the filter has a single coefficient. */
        CHECK(fabsf(block[1] - 0.5f) < 1e-6f && block[3] == 0.0f && block[0] == 0.0f); /* frame 512 */
    }
    veltro_dsp_destroy(engine);

    /* Null engine. */
    veltro_dsp_process(NULL, block, FRAMES, CHANNELS);
    veltro_dsp_destroy(NULL);
    CHECK(veltro_dsp_get_peak_level(NULL, 0) == 0.0f);

    /* Frequency response without an engine. */
    {
        const float freqs[2] = {1000.0f, 20.0f};
        float db[2] = {1.0f, 1.0f};
        CHECK(veltro_dsp_compute_frequency_response("[{\"type\":\"peaking\",\"freq\":1000,\"gain\":6}]", freqs, 2, db,
                                                    48000.0f));
        CHECK(fabsf(db[0] - 6.0f) < 1e-3f && fabsf(db[1]) < 0.05f);
        CHECK(!veltro_dsp_compute_frequency_response("not bands", freqs, 2, db, 48000.0f));
        /* Even a list without bands is refused when there is nowhere to write. */
        CHECK(!veltro_dsp_compute_frequency_response("[]", freqs, 2, NULL, 48000.0f));
    }

    if (failures != 0) fprintf(stderr, "%d check(s) failed\n", failures);
    /* Returns 1 rather than the count, since exit statuses are commonly cut to 8 bits and 256
       failures would then read as success. */
    return failures == 0 ? 0 : 1;
}
