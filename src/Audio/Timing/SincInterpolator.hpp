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
// A point between two rows is interpolated linearly between them: with
// y0 and y1 the sums of the 128 products of rows p and p + 1, each in tap
// order, the output is y0 + blend * (y1 - y0). The vector kernels compute
// exactly that as the plain loop does, so results do not depend on the path.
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

    // One output frame: the history slot under its first tap, its table row
    // and how far it lies towards the next row (0 ... 1; row `phases` takes
    // no blend). Frames not served are written as silence.
    struct Frame {
        std::int64_t firstSlot;
        std::int32_t phase;
        bool served;
        float blend = 0.0f;
    };

    SincInterpolator(double sourceRate, double outputRate);
    SincInterpolator(const SincInterpolator&) = delete;
    SincInterpolator& operator=(const SincInterpolator&) = delete;

    float coefficient(std::int64_t phase, std::int64_t tap) const {
        return table_[phase * taps + tap];
    }
    const float* row(std::int64_t phase) const { return table_ + phase * taps; }
    // The row a frame's blend moves towards (row `phases` is its own).
    const float* nextRow(std::int64_t phase) const { return row(phase < phases ? phase + 1 : phase); }
    // The frame's output from its two rows' sums.
    static float blended(float y0, float y1, float blend) { return y0 + blend * (y1 - y0); }

    // Writes `count` interleaved frames of `channels` samples to `out`. Frame f
    // reads `taps` frames of `history` from frames[f].firstSlot on, which must
    // all lie inside it.
    void interpolate(const float* history, std::int64_t channels, const Frame* frames, std::int64_t count,
                     float* out) const;

private:
    void interpolateStereo(const float* history, const Frame* frames, std::int64_t count, float* out) const;
    void interpolateMono(const float* history, const Frame* frames, std::int64_t count, float* out) const;
    void interpolateAny(const float* history, std::size_t channels, const Frame* frames, std::int64_t count,
                        float* out) const;

    std::shared_ptr<const std::vector<float>> shared_;
    const float* table_;
};

}  // namespace veltro
