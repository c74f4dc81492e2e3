#include "filters/frequency_response.hpp"

#include <algorithm>
#include <cmath>

namespace veltro::dsp {

void eq_frequency_response(std::span<const EqBand> bands, float sample_rate, const float* frequencies,
                           float* magnitudes_db, std::size_t count) noexcept {
    std::fill(magnitudes_db, magnitudes_db + count, 0.0f);
    for (const EqBand& band : bands) {
        if (!(band.q > 0.0f)) continue;
        const Biquad section(band.type, sample_rate, band.frequency, band.q, band.gain);
        const float b0 = section.b0, b1 = section.b1, b2 = section.b2, a1 = section.a1, a2 = section.a2;
        if (!std::isfinite(b0) || !std::isfinite(b1) || !std::isfinite(b2) || !std::isfinite(a1) ||
            !std::isfinite(a2)) {
            continue;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const float w = (frequencies[i] * 6.2831855f) / sample_rate;
            const float cos1 = std::cos(w), sin1 = std::sin(w);
            const float cos2 = std::cos(2.0f * w), sin2 = std::sin(2.0f * w);
            // D = 1 + a1 e^-jw + a2 e^-2jw, N = b0 + b1 e^-jw + b2 e^-2jw
            const float d_re = 1.0f + a1 * cos1 + a2 * cos2;
            const float d_im = -(a1 * sin1 + a2 * sin2);
            const float n_re = b0 + b1 * cos1 + b2 * cos2;
            const float n_im = -(b1 * sin1 + b2 * sin2);
            const float d_mag2 = d_re * d_re + d_im * d_im;
            if (d_mag2 < 1e-20f) continue;
            const float n_mag2 = n_re * n_re + n_im * n_im;
            magnitudes_db[i] += 10.0f * std::log10(n_mag2 / d_mag2);
        }
    }
}

}  // namespace veltro::dsp
