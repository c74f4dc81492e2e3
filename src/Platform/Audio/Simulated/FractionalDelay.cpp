/*
 * Computes the taps that spread one sample over its neighbours when it falls between two sample
 * times: a sinc centred on kFractionalDelayLead + fraction, tapered by a Kaiser window and then
 * scaled to a sum of 1.
 */
#include "Platform/Audio/Simulated/FractionalDelay.hpp"

#include <cmath>
#include <numbers>

namespace veltro {

namespace {

constexpr double kKaiserBeta = 8.0;

// Zeroth-order modified Bessel function of the first kind, by its series.
double besselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    const double quarter = x * x / 4.0;
    for (int k = 1; k < 64 && term > sum * 1e-17; ++k) {
        term *= quarter / (static_cast<double>(k) * static_cast<double>(k));
        sum += term;
    }
    return sum;
}

}  // namespace

std::array<float, kFractionalDelayTaps> fractionalDelayTaps(double fraction) {
    std::array<float, kFractionalDelayTaps> taps{};
    const double half = static_cast<double>(kFractionalDelayTaps) / 2.0;
    const double norm = besselI0(kKaiserBeta);
    double values[kFractionalDelayTaps];
    double sum = 0.0;
    for (std::size_t i = 0; i < kFractionalDelayTaps; ++i) {
        const double x = static_cast<double>(i) - static_cast<double>(kFractionalDelayLead) - fraction;
        const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        // The window must close at |r| = 1: with fraction 0 the last tap has x = 63 - 31 = 32, so
        // r is 1 and the tap is 0.
        const double r = x / half;
        const double window = r * r < 1.0 ? besselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / norm : 0.0;
        values[i] = sinc * window;
        sum += values[i];
    }
    // A truncated sinc does not add up to exactly 1, and the error would vary with fraction.
    for (std::size_t i = 0; i < kFractionalDelayTaps; ++i) taps[i] = static_cast<float>(values[i] / sum);
    return taps;
}

}  // namespace veltro
