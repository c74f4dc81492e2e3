#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace veltro {

// A 128-tap Blackman-windowed sinc in 1024 phases (1025 rows: the last row is
// the first one a frame later), and the kernels that apply it to interleaved
// frames.
//
// Row p interpolates at p / 1024 of a frame after the tap `tapsBefore` of the
// window; every row is normalised to a DC gain of 1. The cutoff sits at
// `passbandFraction` of the lower of the two Nyquist frequencies, so the
// table also band-limits when the output rate is the lower one.
//
// A point between two rows is interpolated linearly between them: tap k's
// coefficient is c0 + blend * (c1 - c0), c0 and c1 the two rows' entries (the
// differences are tabled too, for the kernels that read them there), and
// one set of coefficients serves every channel of the frame. Each channel's
// sum is summed as `summed` does: eight partial sums, tap k in sum k mod 8 in
// tap order, added in a fixed tree, multiplies and adds never fused. Every
// kernel computes exactly that, so results do not depend on the kernel the
// processor allows.
//
// Real-time contract: the table is had in the constructor; interpolate()
// never allocates, locks or waits. Interpolators of the same cutoff share one
// table, built once while any of them lives.
class SincInterpolator {
public:
    static constexpr std::int64_t taps = 128;
    static constexpr std::int64_t phases = 1024;
    static constexpr std::int64_t rows = phases + 1;
    // Taps before the frame at or before the interpolation point; the rest
    // (one fewer than half) lie after it.
    static constexpr std::int64_t tapsBefore = taps / 2 - 1;
    static constexpr std::int64_t tapsAfter = taps - tapsBefore - 1;
    static constexpr double passbandFraction = 0.94;
    // Where the passband of a conversion from `sourceRate` to `outputRate` ends flat (within
    // a few thousandths of a dB): its cutoff less half the Blackman window's transition.
    static double flatTopHz(double sourceRate, double outputRate);
    // Partial sums per channel.
    static constexpr int lanes = 8;
    static_assert(taps % lanes == 0);

    // One output frame: the history slot under its first tap, its table row
    // and how far it lies towards the next row (0 ... 1; row `phases` takes
    // no blend). Frames not served are written as silence.
    struct Frame {
        std::int64_t firstSlot;
        std::int32_t phase;
        bool served;
        float blend = 0.0f;
    };

    // The code that runs the sums: portable C++, SSE2, or AVX2 or AVX-512 (stereo;
    // AVX2 for mono) where the processor has it.
    enum class Kernel { portable, sse2, avx2, avx512 };
    static bool kernelAvailable(Kernel kernel);
    static Kernel fastestKernel();

    // A kernel the processor lacks is replaced by the fastest it has.
    SincInterpolator(double sourceRate, double outputRate, Kernel kernel = fastestKernel());
    SincInterpolator(const SincInterpolator&) = delete;
    SincInterpolator& operator=(const SincInterpolator&) = delete;

    float coefficient(std::int64_t phase, std::int64_t tap) const {
        return table_[phase * taps + tap];
    }
    const float* row(std::int64_t phase) const { return table_ + phase * taps; }
    // The row a frame's blend moves towards (row `phases` is its own).
    const float* nextRow(std::int64_t phase) const { return row(phase < phases ? phase + 1 : phase); }
    // The next row less this one, tap by tap, as the blend takes it (zeros for row `phases`).
    const float* delta(std::int64_t phase) const { return deltas_ + phase * taps; }
    // Tap k's coefficient between the two rows.
    static float blended(float c0, float c1, float blend) { return c0 + blend * (c1 - c0); }
    // The sum of x[k * stride] * c[k] over the taps, in the order every kernel keeps.
    static float summed(const float* x, std::size_t stride, const float* c);

    // Writes `count` interleaved frames of `channels` samples to `out`. Frame f
    // reads `taps` frames of `history` from frames[f].firstSlot on, which must
    // all lie inside it.
    void interpolate(const float* history, std::int64_t channels, const Frame* frames, std::int64_t count,
                     float* out) const;

private:
    void interpolatePortable(const float* history, std::size_t channels, const Frame* frames, std::int64_t count,
                             float* out) const;

    std::shared_ptr<const std::vector<float>> shared_;
    const float* table_;
    const float* deltas_;
    Kernel kernel_;
    // The point wanders over every row from frame to frame (see pointWanders): the AVX2 stereo
    // kernel then reads only rows, half the table, where otherwise it reads the steps as well.
    bool wanders_;
};

}  // namespace veltro
