/*
 * Stateless arithmetic in which targets are rounded upward, so rounding never takes away from the
 * computed need. Two functions derive a target from measured parts and clamp it to both limits;
 * the other two raise an existing target.
 */
#include "Audio/Timing/LatencyAcquisition.hpp"

#include <algorithm>
#include <cmath>

namespace veltro {

namespace {
// NaN fails the finite test, so one bad measurement drops out instead of spoiling the whole sum.
double part(double v) { return (std::isfinite(v) && v > 0.0) ? v : 0.0; }
double clampTarget(double ms) {
    return std::clamp(ms, LatencyAcquisition::kMinimumTargetMs, LatencyAcquisition::kMaximumTargetMs);
}
}  // namespace

double LatencyAcquisition::roundUpToHalfMillisecond(double milliseconds) {
    // 12.2 becomes 24.4, then 25, then 12.5; exact multiples of 0.5 stay as they are.
    return std::ceil(milliseconds * 2.0) / 2.0;
}

double LatencyAcquisition::unroundedNeedMilliseconds(double captureLagMaximum, double outputLeadMaximum,
                                                     double processingBudget, double margin) {
    return 1000.0 * (part(captureLagMaximum) + part(outputLeadMaximum) + part(processingBudget) + part(margin));
}

double LatencyAcquisition::targetMilliseconds(double captureLagMaximum, double outputLeadMaximum,
                                              double processingBudget, double margin) {
    double need = unroundedNeedMilliseconds(captureLagMaximum, outputLeadMaximum, processingBudget, margin);
    if (!std::isfinite(need)) need = 0.0;
    return clampTarget(roundUpToHalfMillisecond(need));
}

double LatencyAcquisition::publishedTargetMilliseconds(double needMilliseconds, double marginMilliseconds) {
    const double sum = part(needMilliseconds) + part(marginMilliseconds);
    // Finite parts can still overflow when added; that yields the largest target here, whereas
    // targetMilliseconds() falls to the smallest.
    if (!std::isfinite(sum)) return kMaximumTargetMs;
    return clampTarget(roundUpToHalfMillisecond(sum));
}

double LatencyAcquisition::raisedPendingTargetMilliseconds(double currentMilliseconds, double shortfallSeconds) {
    // 20 ms with a shortfall of 0.0032 s gives 23.7, rounded up to 24.0. Only the upper limit is
    // applied, and the arguments are not filtered through part().
    return std::min(roundUpToHalfMillisecond(currentMilliseconds + shortfallSeconds * 1000.0 + 0.5),
                    kMaximumTargetMs);
}

std::optional<double> LatencyAcquisition::safetyRaiseMilliseconds(double minimumTargetMilliseconds,
                                                                  double publishedMilliseconds) {
    const double m = minimumTargetMilliseconds;
    const double t0 = publishedMilliseconds;
    // The negated condition also turns NaN in either value into no raise. With 25 published, a
    // minimum of 30.2 gives 31.5, while 25.05 is within the 0.1 ms tolerance and changes nothing.
    if (!(m <= 1000.0 && t0 + 0.1 < m)) return std::nullopt;
    return std::max(roundUpToHalfMillisecond(m + 1.0), t0);
}

}  // namespace veltro
