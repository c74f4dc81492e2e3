#include "veltro_dsp/eq_response.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "filters/biquad.hpp"

namespace veltro::dsp {

namespace {

struct Section {
    float b0, b1, b2, a1, a2;
};

// Sections designed at once; the trigonometry of a frequency is shared by all of them.
constexpr std::size_t kSectionsPerPass = 16;

}  // namespace

void eq_frequency_response(std::span<const EqBand> bands, float sample_rate, const float* frequencies,
                           float* magnitudes_db, std::size_t count) noexcept {
    std::fill(magnitudes_db, magnitudes_db + count, 0.0f);
    std::size_t next = 0;
    while (next < bands.size()) {
        // Up to kSectionsPerPass usable bands, in band order, so each output sums its terms in
        // band order whatever the pass size.
        Section sections[kSectionsPerPass];
        std::size_t used = 0;
        for (; next < bands.size() && used < kSectionsPerPass; ++next) {
            const EqBand& band = bands[next];
            if (band.type > static_cast<std::uint8_t>(BandType::AllPass) || !(band.q > 0.0f)) continue;
            const Biquad section(band.type, sample_rate, band.frequency, band.q, band.gain);
            if (!std::isfinite(section.b0) || !std::isfinite(section.b1) || !std::isfinite(section.b2) ||
                !std::isfinite(section.a1) || !std::isfinite(section.a2)) {
                continue;
            }
            sections[used++] = {section.b0, section.b1, section.b2, section.a1, section.a2};
        }
        for (std::size_t i = 0; i < count; ++i) {
            const float w = (frequencies[i] * 6.2831855f) / sample_rate;
            const float cos1 = std::cos(w), sin1 = std::sin(w);
            const float cos2 = std::cos(2.0f * w), sin2 = std::sin(2.0f * w);
            float sum = magnitudes_db[i];
            for (std::size_t s = 0; s < used; ++s) {
                const Section& k = sections[s];
                // D = 1 + a1 e^-jw + a2 e^-2jw, N = b0 + b1 e^-jw + b2 e^-2jw
                const float d_re = 1.0f + k.a1 * cos1 + k.a2 * cos2;
                const float d_im = -(k.a1 * sin1 + k.a2 * sin2);
                const float n_re = k.b0 + k.b1 * cos1 + k.b2 * cos2;
                const float n_im = -(k.b1 * sin1 + k.b2 * sin2);
                const float d_mag2 = d_re * d_re + d_im * d_im;
                if (d_mag2 < 1e-20f) continue;
                const float n_mag2 = n_re * n_re + n_im * n_im;
                sum += 10.0f * std::log10(n_mag2 / d_mag2);
            }
            magnitudes_db[i] = sum;
        }
    }
}

}  // namespace veltro::dsp
