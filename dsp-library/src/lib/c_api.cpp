// The C interface: every entry point is noexcept, checks its arguments and keeps every
// exception (allocation failure included) inside the library.
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "filters/peq_reader.hpp"
#include "lib/engine_handle.hpp"
#include "veltro_dsp/chain_update.hpp"
#include "veltro_dsp/eq_response.hpp"
#include "veltro_dsp/utf8.hpp"
#include "veltro_dsp.h"

namespace {

// Reads NUL-terminated band text; nothing when it is not valid UTF-8 or is rejected.
std::optional<std::vector<veltro::dsp::EqBand>> read_band_text(const char* text) {
    const std::string_view view(text, std::strlen(text));
    if (!veltro::dsp::is_valid_utf8(view)) return std::nullopt;
    return veltro::dsp::parse_peq_json(view);
}

}  // namespace

extern "C" {

VeltroDspEngine* veltro_dsp_create(uint32_t channels, double sample_rate) noexcept {
    // Also refuses NaN and infinite rates, which no ramp length or filter can be built for.
    if (channels == 0 || !(sample_rate > 0.0) || !std::isfinite(sample_rate)) return nullptr;
    try {
        return new VeltroDspEngine(channels, sample_rate);
    } catch (...) {
        return nullptr;
    }
}

void veltro_dsp_destroy(VeltroDspEngine* engine) noexcept { delete engine; }

void veltro_dsp_process(VeltroDspEngine* engine, float* buffer, uint32_t frames, uint32_t channels) noexcept {
    if (engine == nullptr) return;
    engine->engine.process(buffer, frames, channels);
}

void veltro_dsp_reset(VeltroDspEngine* engine) noexcept {
    if (engine == nullptr) return;
    engine->engine.reset();
}

void veltro_dsp_load_peq(VeltroDspEngine* engine, const char* peq_json) noexcept {
    if (engine == nullptr || peq_json == nullptr) return;
    try {
        veltro::dsp::ChainUpdate update(engine);
        if (!update.add_parametric_eq(std::string_view(peq_json, std::strlen(peq_json)))) return;
        veltro::dsp::install(engine, update);
    } catch (...) {
        // Nothing was replaced; the old chains stay.
    }
}

void veltro_dsp_load_fir(VeltroDspEngine* engine, const float* coefficients, uint32_t count,
                         uint32_t channel) noexcept {
    if (engine == nullptr) return;
    try {
        veltro::dsp::ChainUpdate update(engine);
        update.keep_running_chains();
        if (update.add_fir(coefficients, count, channel) == veltro::dsp::ChainUpdate::FirOutcome::refused) return;
        veltro::dsp::install(engine, update);
    } catch (...) {
        // The chain is unchanged.
    }
}

void veltro_dsp_set_gain(VeltroDspEngine* engine, float gain_db) noexcept {
    if (engine == nullptr) return;
    engine->engine.set_gain_db(gain_db);
}

void veltro_dsp_set_delay(VeltroDspEngine* engine, uint32_t delay_samples) noexcept {
    if (engine == nullptr) return;
    try {
        engine->engine.set_delay_samples(delay_samples);
    } catch (...) {
        // Every delay line is unchanged.
    }
}

void veltro_dsp_set_enabled(VeltroDspEngine* engine, bool enabled) noexcept {
    if (engine == nullptr) return;
    engine->engine.set_enabled(enabled);
}

float veltro_dsp_get_peak_level(const VeltroDspEngine* engine, uint32_t channel) noexcept {
    if (engine == nullptr) return 0.0f;
    return engine->engine.peak(channel);
}

bool veltro_dsp_compute_frequency_response(const char* peq_json, const float* frequencies, uint32_t count,
                                           float* magnitudes_db, float sample_rate) noexcept {
    if (peq_json == nullptr || frequencies == nullptr || magnitudes_db == nullptr) return false;
    if (!(sample_rate > 0.0f)) return false;  // no response without a positive rate
    try {
        const auto bands = read_band_text(peq_json);
        if (!bands) return false;
        if (count == 0) return true;
        veltro::dsp::eq_frequency_response(*bands, sample_rate, frequencies, magnitudes_db, count);
        return true;
    } catch (...) {
        return false;
    }
}

}  // extern "C"
