#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "Models/EQBand.hpp"
#include "Views/Support/Core/DrawPlan.hpp"

namespace veltro {

// The outline of a response shape: straight segments through `points`, closed back to the first
// point when `closed`. Every coordinate is finite for a finite size.
struct EQOutline {
    std::vector<PointF> points;
    bool closed = false;
};

// The summed response of bands at the given frequencies in dB, or nothing when it cannot be
// evaluated. The default is the DSP library's (veltro_dsp/eq_response.hpp), which refuses only a
// sample rate not above 0; a band it cannot use adds nothing.
using EQResponseFunction = std::function<std::optional<std::vector<float>>(
    std::span<const EQBand> bands, double sampleRate, const std::vector<float>& frequencies)>;
EQResponseFunction defaultEQResponseFunction();

// How many frequencies an outline `width` wide is evaluated at: N + 1 (see EQResponseCurve::outline).
// Widths with the same count share their frequencies, so a response evaluated for one serves all.
std::size_t eqResponsePointCount(double width);

// The response of `bands` in dB at the N + 1 frequencies of an outline `width` wide (see
// EQResponseCurve::outline), or nothing when refused. One evaluation of `response`.
std::optional<std::vector<float>> evaluateEQResponse(std::span<const EQBand> bands, double width,
                                                     double sampleRate, const EQResponseFunction& response);
// The outlines of a response so evaluated (nothing: refused), as EQResponseCurve and EQResponseArea
// draw it.
EQOutline eqCurveOutline(const std::optional<std::vector<float>>& db, double width, double height);
EQOutline eqAreaOutline(const std::optional<std::vector<float>>& db, double width, double height);

// The line of the summed magnitude response of `bands` on the EQ plot of `width` × `height`:
// 20 Hz to 20 kHz across, +24 dB at the top to -24 dB at the bottom, not clamped (the host clips).
// A value the host builds for one redraw: it refers to the bands, which must outlive it, and every
// outline() evaluates the response afresh.
class EQResponseCurve {
public:
    EQResponseCurve(std::span<const EQBand> bands, double width, double height, double sampleRate = 48000.0,
                    EQResponseFunction response = defaultEQResponseFunction());

    // N + 1 points, N = max(⌊width / 2⌋, 32), from x = 0 to x = width. A refused response is the
    // flat 0 dB line; a NaN value is drawn at 0 dB, -inf at -1000 dB and +inf at +1000 dB.
    EQOutline outline() const;

    std::span<const EQBand> bands() const { return bands_; }
    double width() const { return width_; }
    double height() const { return height_; }
    double sampleRate() const { return sampleRate_; }

private:
    std::span<const EQBand> bands_;
    double width_;
    double height_;
    double sampleRate_;
    EQResponseFunction response_;
};

// The same response closed against the 0 dB line, as an area to fill: the curve's outline, then
// (width, height / 2) and (0, height / 2), closed.
class EQResponseArea {
public:
    EQResponseArea(std::span<const EQBand> bands, double width, double height, double sampleRate = 48000.0,
                   EQResponseFunction response = defaultEQResponseFunction());

    EQOutline outline() const;

private:
    EQResponseCurve curve_;
};

}  // namespace veltro
