/*
 * Turns EQ bands into the points of a response curve, or of the closed area between that curve and
 * the 0 dB line. evaluateEQResponse() samples the response at logarithmically spaced frequencies,
 * and eqCurveOutline() maps the decibels to plot positions. Both derive the sample count from the
 * width through segmentCount(), so they must be given the same width. A response that is missing
 * or of the wrong length is drawn as a flat 0 dB line.
 */
#include "Views/Widgets/Kit/Core/EQResponseShapes.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "Views/Widgets/Kit/Core/AudioBandAxis.hpp"
#include "veltro_dsp/eq_response.hpp"

namespace veltro {

namespace {

// Far outside any plot: a response of exactly zero (the log of 0) or an overflow stays off screen
// under the host's clip instead of spiking to the 0 dB line.
constexpr float kOffPlotDb = 1000.0f;
// Widths come from widgets; this only keeps the point count a defined integer.
constexpr double kMaxSegments = 16777216.0;

// One segment per two units of width, but at least 32: a width of 500 gives 250, a width of 50
// gives 32. The upper limit is applied before the cast, as converting an out-of-range double to
// int is undefined.
int segmentCount(double width) {
    const double half = std::trunc(width * 0.5);
    if (!(half > 32.0)) return 32;  // also NaN
    return static_cast<int>(std::min(half, kMaxSegments));
}

float drawable(float db) {
    if (std::isnan(db)) return 0.0f;
    if (std::isinf(db)) return db > 0.0f ? kOffPlotDb : -kOffPlotDb;
    return db;
}

}  // namespace

EQResponseFunction defaultEQResponseFunction() {
    return [](std::span<const EQBand> bands, double sampleRate,
              const std::vector<float>& frequencies) -> std::optional<std::vector<float>> {
        const auto rate = static_cast<float>(sampleRate);
        // Written as a negation so that a NaN rate is refused along with zero and negative ones.
        if (!(rate > 0.0f)) return std::nullopt;
        std::vector<float> db(frequencies.size());
        dsp::eq_frequency_response(bands, rate, frequencies.data(), db.data(), db.size());
        return db;
    };
}

std::size_t eqResponsePointCount(double width) { return static_cast<std::size_t>(segmentCount(width)) + 1; }

EQResponseCurve::EQResponseCurve(std::span<const EQBand> bands, double width, double height, double sampleRate,
                                 EQResponseFunction response)
    : bands_(bands), width_(width), height_(height), sampleRate_(sampleRate), response_(std::move(response)) {}

EQOutline EQResponseCurve::outline() const {
    return eqCurveOutline(evaluateEQResponse(bands_, width_, sampleRate_, response_), width_, height_);
}

EQResponseArea::EQResponseArea(std::span<const EQBand> bands, double width, double height, double sampleRate,
                               EQResponseFunction response)
    : curve_(bands, width, height, sampleRate, std::move(response)) {}

EQOutline EQResponseArea::outline() const {
    EQOutline out = curve_.outline();
    // Runs back along the middle of the plot, right to left, so boosts fill above the 0 dB line
    // and cuts below it. eqAreaOutline() closes its shape the same way; keep the two in step.
    out.points.push_back({curve_.width(), curve_.height() / 2.0});
    out.points.push_back({0.0, curve_.height() / 2.0});
    out.closed = true;
    return out;
}

std::optional<std::vector<float>> evaluateEQResponse(std::span<const EQBand> bands, double width,
                                                     double sampleRate, const EQResponseFunction& response) {
    const int n = segmentCount(width);
    const auto count = static_cast<std::size_t>(n) + 1;
    std::vector<float> frequencies(count);
    const float segments = static_cast<float>(n);
    // The exponent spans three decades: i = 0 gives 20 Hz, the midpoint about 632 Hz and the last
    // sample 20 kHz.
    for (std::size_t i = 0; i < count; ++i)
        frequencies[i] = std::pow(10.0f, kLog10Of20 + 3.0f * static_cast<float>(i) / segments);

    std::optional<std::vector<float>> db;
    // An empty function leaves no result instead of being called, which would throw.
    if (response) db = response(bands, sampleRate, frequencies);
    if (db && db->size() != count) db.reset();  // never read past what came back
    return db;
}

EQOutline eqCurveOutline(const std::optional<std::vector<float>>& db, double width, double height) {
    const int n = segmentCount(width);
    const auto count = static_cast<std::size_t>(n) + 1;
    const bool usable = db && db->size() == count;
    EQOutline out;
    // Room for the two closing points that the area outlines append.
    out.points.reserve(count + 2);
    const double dn = static_cast<double>(n);
    for (std::size_t i = 0; i < count; ++i) {
        const float value = usable ? drawable((*db)[i]) : 0.0f;
        // The scale is fixed at 48 dB: +24 dB gives 0 (top), 0 dB gives 0.5 and -24 dB gives 1
        // (bottom). Values beyond that are not clamped and land outside the plot's height.
        const float factor = value / -48.0f + 0.5f;
        out.points.push_back({static_cast<double>(i) / dn * width, height * static_cast<double>(factor)});
    }
    return out;
}

EQOutline eqAreaOutline(const std::optional<std::vector<float>>& db, double width, double height) {
    EQOutline out = eqCurveOutline(db, width, height);
    out.points.push_back({width, height / 2.0});
    out.points.push_back({0.0, height / 2.0});
    out.closed = true;
    return out;
}

}  // namespace veltro
