#include "filters/parametric_eq.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace veltro::dsp {
namespace {

// Four 32-bit float lanes (GCC vector extension: SSE on x86-64, NEON on ARM). Lane
// arithmetic is plain IEEE single precision, exactly as the scalar operations.
using f4 = float __attribute__((vector_size(16)));
using i4 = std::int32_t __attribute__((vector_size(16)));

constexpr std::size_t kMaxSectionsPerPass = 16;

// A pass of R consecutive sections (R <= 16) run as a wavefront over 4-lane vectors: lane l
// holds section l, and at step t it works on sample t - l, taking as input what lane l - 1
// produced one step earlier. Every section therefore sees exactly the samples, in exactly the
// order, it would see running alone over the whole run, and computes them with the same float
// operations: the result is bit-identical to running the sections one after the other. The
// lanes only give the processor independent work in each step. Lanes past the last section
// have zero coefficients and are never read.
template <std::size_t R>
void run_pass(Biquad* sections, float* x, std::size_t n) noexcept {
    constexpr std::size_t V = (R + 3) / 4;
    constexpr std::size_t kLast = R - 1;  // lane of the last section
    f4 b0[V], b1[V], b2[V], a1[V], a2[V], z1[V], z2[V];
    f4 y[V];  // each lane's latest output
#pragma GCC unroll 16
    for (std::size_t l = 0; l < 4 * V; ++l) {
        const std::size_t k = l / 4, i = l % 4;
        const bool real = l < R;
        b0[k][i] = real ? sections[l].b0 : 0.0f;
        b1[k][i] = real ? sections[l].b1 : 0.0f;
        b2[k][i] = real ? sections[l].b2 : 0.0f;
        a1[k][i] = real ? sections[l].a1 : 0.0f;
        a2[k][i] = real ? sections[l].a2 : 0.0f;
        z1[k][i] = real ? sections[l].z1 : 0.0f;
        z2[k][i] = real ? sections[l].z2 : 0.0f;
        y[k][i] = 0.0f;
    }

    // One step; with `active`, only the lanes it marks change their state.
    const auto step = [&](float input, const i4* active) __attribute__((always_inline)) {
        // Each lane's input: the new sample for lane 0, else the previous output of the lane below.
        f4 v[V];
        v[0] = __builtin_shuffle(y[0], f4{input, 0.0f, 0.0f, 0.0f}, i4{4, 0, 1, 2});
#pragma GCC unroll 4
        for (std::size_t k = 1; k < V; ++k) v[k] = __builtin_shuffle(y[k], y[k - 1], i4{7, 0, 1, 2});
#pragma GCC unroll 4
        for (std::size_t k = 0; k < V; ++k) {
            const f4 out = z1[k] + b0[k] * v[k];
            const f4 next_z1 = z2[k] + (b1[k] * v[k] - a1[k] * out);
            const f4 next_z2 = b2[k] * v[k] - a2[k] * out;
            if (active != nullptr) {
                z1[k] = active[k] != 0 ? next_z1 : z1[k];
                z2[k] = active[k] != 0 ? next_z2 : z2[k];
            } else {
                z1[k] = next_z1;
                z2[k] = next_z2;
            }
            y[k] = out;
        }
    };
    // A step at either end of the run, where some lanes have no sample.
    const auto edge_step = [&](float input, std::size_t t) {
        i4 active[V] = {};
        for (std::size_t l = 0; l < 4 * V; ++l) active[l / 4][l % 4] = (t >= l && t - l < n) ? -1 : 0;
        step(input, active);
    };

    const std::size_t steps = n + kLast;
    std::size_t t = 0;
    for (; t < std::min(kLast, steps); ++t) {  // ramp-in
        edge_step(t < n ? x[t] : 0.0f, t);
        if (t >= kLast) x[t - kLast] = y[kLast / 4][kLast % 4];
    }
    for (; t < n; ++t) {  // every lane busy
        step(x[t], nullptr);
        x[t - kLast] = y[kLast / 4][kLast % 4];
    }
    for (; t < steps; ++t) {  // ramp-out
        edge_step(0.0f, t);
        x[t - kLast] = y[kLast / 4][kLast % 4];
    }
#pragma GCC unroll 16
    for (std::size_t l = 0; l < R; ++l) {
        sections[l].z1 = z1[l / 4][l % 4];
        sections[l].z2 = z2[l / 4][l % 4];
    }
}

using PassFunction = void (*)(Biquad*, float*, std::size_t) noexcept;

template <std::size_t... R>
constexpr auto make_passes(std::index_sequence<R...>) {
    return std::array<PassFunction, sizeof...(R)>{&run_pass<R + 1>...};
}

// kPasses[r - 1] runs r sections.
constexpr auto kPasses = make_passes(std::make_index_sequence<kMaxSectionsPerPass>{});

}  // namespace

void ParametricEQ::add_band(std::uint8_t type, float frequency, float q, float gain_db) {
    sections_.emplace_back(type, sample_rate_, frequency, q, gain_db);
}

void ParametricEQ::process(float* samples, std::size_t count) {
    if (count == 0) return;
    Biquad* s = sections_.data();
    std::size_t left = sections_.size();
    while (left > 0) {
        const std::size_t group = std::min(left, kMaxSectionsPerPass);
        kPasses[group - 1](s, samples, count);
        s += group;
        left -= group;
    }
}

void ParametricEQ::reset() {
    for (Biquad& b : sections_) b.reset();
}

}  // namespace veltro::dsp
