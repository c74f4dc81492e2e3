#pragma once

#include <optional>

namespace veltro {

// Arithmetic of the session latency target. All values are 64-bit floats; a
// "part" counts as 0 when it is negative or not finite.
struct LatencyAcquisition {
    LatencyAcquisition() = delete;

    // 1000 x (the sum of the four parts in seconds): the need in milliseconds.
    static double unroundedNeedMilliseconds(double captureLagMaximum, double outputLeadMaximum,
                                            double processingBudget, double margin);
    // The need rounded up to the next 0.5 ms, clamped to 10 ... 1000 ms.
    static double targetMilliseconds(double captureLagMaximum, double outputLeadMaximum,
                                     double processingBudget, double margin = 0.0035);
    // (need + margin) in ms rounded up to the next 0.5 ms, clamped to 10 ... 1000 ms.
    static double publishedTargetMilliseconds(double needMilliseconds, double marginMilliseconds);

    // The dry run's raise on a shortfall (seconds): current + shortfall + 0.5 ms,
    // rounded up to the next 0.5 ms, at most the largest target.
    static double raisedPendingTargetMilliseconds(double currentMilliseconds, double shortfallSeconds);
    // The once-per-run raise after publication: when the largest minimum target
    // m (ms) is at most 1000 and more than 0.1 ms above the published t0, the
    // new target m + 1 ms rounded up to the next 0.5 ms, never below t0;
    // otherwise absent.
    static std::optional<double> safetyRaiseMilliseconds(double minimumTargetMilliseconds,
                                                         double publishedMilliseconds);

    // Rounds a value in ms up to the next multiple of 0.5 ms.
    static double roundUpToHalfMillisecond(double milliseconds);

    static constexpr double kMinimumTargetMs = 10.0;
    static constexpr double kMaximumTargetMs = 1000.0;
};

}  // namespace veltro
