// Placeholder until the engine lands.
#include "veltro_dsp.h"

extern "C" {
VeltroDspEngine* veltro_dsp_create(uint32_t, double) noexcept { return nullptr; }
void veltro_dsp_destroy(VeltroDspEngine*) noexcept {}
void veltro_dsp_process(VeltroDspEngine*, float*, uint32_t, uint32_t) noexcept {}
void veltro_dsp_reset(VeltroDspEngine*) noexcept {}
void veltro_dsp_load_peq(VeltroDspEngine*, const char*) noexcept {}
void veltro_dsp_load_fir(VeltroDspEngine*, const float*, uint32_t, uint32_t) noexcept {}
void veltro_dsp_set_gain(VeltroDspEngine*, float) noexcept {}
void veltro_dsp_set_delay(VeltroDspEngine*, uint32_t) noexcept {}
void veltro_dsp_set_enabled(VeltroDspEngine*, bool) noexcept {}
float veltro_dsp_get_peak_level(const VeltroDspEngine*, uint32_t) noexcept { return 0.0f; }
bool veltro_dsp_compute_frequency_response(const char*, const float*, uint32_t, float*, float) noexcept { return false; }
}
