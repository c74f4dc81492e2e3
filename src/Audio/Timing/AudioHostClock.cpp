/*
 * Guards timestamp conversions against unflagged or implausible fields, giving no host time or a
 * rate scalar of 1 instead.
 */
#include "Audio/Timing/AudioHostClock.hpp"

#include <cmath>

namespace veltro {

std::optional<double> AudioHostClock::seconds(const AudioTimeStamp& timestamp) const {
    if (!timestamp.hostTimeValid() || timestamp.mHostTime == 0) return std::nullopt;
    return seconds(timestamp.mHostTime);
}

double AudioHostClock::period(const AudioTimeStamp& timestamp, double rate) {
    double scalar = 1.0;
    const double s = timestamp.mRateScalar;
    if (timestamp.rateScalarValid() && std::isfinite(s) && s > 0.9 && s < 1.1) scalar = s;
    // The rate must be non-zero; 48000 with scalar 1.001 gives 1/48048 s.
    return 1.0 / (scalar * rate);
}

}  // namespace veltro
