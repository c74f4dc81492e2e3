#include "filters/parametric_eq.hpp"

namespace veltro::dsp {
namespace {

// Runs K consecutive sections over a run as a wavefront: at step t, section j works on
// sample t - j, taking the output section j - 1 produced one step earlier. Each section
// sees exactly the samples, in exactly the order, it would see running alone over the whole
// run, so the result is bit-identical to running the sections one after the other; the K
// independent recurrences per step only give the processor parallel work.
template <std::size_t K>
void run_wavefront(Biquad* sections, float* x, std::size_t n) noexcept {
    static_assert(K >= 2);
    float b0[K], b1[K], b2[K], a1[K], a2[K], z1[K], z2[K];
    float in[K];  // in[j]: the input waiting for section j (j >= 1)
#pragma GCC unroll 8
    for (std::size_t j = 0; j < K; ++j) {
        b0[j] = sections[j].b0;
        b1[j] = sections[j].b1;
        b2[j] = sections[j].b2;
        a1[j] = sections[j].a1;
        a2[j] = sections[j].a2;
        z1[j] = sections[j].z1;
        z2[j] = sections[j].z2;
        in[j] = 0.0f;
    }

    const auto tick = [&](std::size_t j, float v) noexcept {
        const float y = z1[j] + b0[j] * v;
        z1[j] = z2[j] + (b1[j] * v - a1[j] * y);
        z2[j] = b2[j] * v - a2[j] * y;
        return y;
    };

    // A step near either end of the run, where some sections have no sample.
    const auto edge_step = [&](std::size_t t) noexcept {
        for (std::size_t jj = K; jj-- > 0;) {
            if (t < jj || t - jj >= n) continue;
            const float v = jj == 0 ? x[t] : in[jj];
            const float y = tick(jj, v);
            if (jj == K - 1) {
                x[t - jj] = y;
            } else {
                in[jj + 1] = y;
            }
        }
    };

    const std::size_t steps = n + K - 1;
    std::size_t t = 0;
    for (; t < K - 1; ++t) edge_step(t);
    for (; t < n; ++t) {
        // Highest section first, so each consumes its input before it is replaced.
        x[t - (K - 1)] = tick(K - 1, in[K - 1]);
#pragma GCC unroll 8
        for (std::size_t j = K - 2; j >= 1; --j) in[j + 1] = tick(j, in[j]);
        in[1] = tick(0, x[t]);
    }
    for (; t < steps; ++t) edge_step(t);

#pragma GCC unroll 8
    for (std::size_t j = 0; j < K; ++j) {
        sections[j].z1 = z1[j];
        sections[j].z2 = z2[j];
    }
}

}  // namespace

void ParametricEQ::add_band(std::uint8_t type, float frequency, float q, float gain_db) {
    sections_.emplace_back(type, sample_rate_, frequency, q, gain_db);
}

void ParametricEQ::process(float* samples, std::size_t count) {
    if (count == 0) return;
    Biquad* s = sections_.data();
    std::size_t left = sections_.size();
    for (; left >= 4; left -= 4, s += 4) run_wavefront<4>(s, samples, count);
    switch (left) {
        case 3: run_wavefront<3>(s, samples, count); break;
        case 2: run_wavefront<2>(s, samples, count); break;
        case 1: s->process(samples, count); break;
        default: break;
    }
}

void ParametricEQ::reset() {
    for (Biquad& b : sections_) b.reset();
}

}  // namespace veltro::dsp
