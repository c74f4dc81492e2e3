/*
 * Replaces the nominal period with a measured one when two successive usable timestamps support
 * it, remembering the last sample and host time between calls.
 */
#include "Audio/Timing/AudioTimeline.hpp"

#include <cmath>

namespace veltro {

double AudioTimeline::period(const AudioTimeStamp& timestamp, const AudioHostClock& clock, double rate) {
    const double nominal = AudioHostClock::period(timestamp, rate);
    double result = nominal;
    if (timestamp.hostTimeValid() && timestamp.mHostTime != 0 && timestamp.sampleTimeValid() &&
        std::isfinite(timestamp.mSampleTime)) {
        const double host = clock.seconds(timestamp.mHostTime);
        if (!timestamp.rateScalarValid() && previousSample_ && previousHost_) {
            const double dS = timestamp.mSampleTime - *previousSample_;
            if (dS > 0.0 && dS < rate) {
                const double dH = host - *previousHost_;
                if (dH > 0.0) {
                    const double measured = dH / dS;
                    // At 48000, 480 frames in 10.005 ms give a ratio of 1.0005 and are accepted;
                    // 10.02 ms gives 1.002 and the nominal period stays.
                    if (std::fabs(measured * rate - 1.0) < 0.001) result = measured;
                }
            }
        }
        // Stored even when the measurement was rejected or a rate scalar won, so the next
        // difference starts from this timestamp.
        previousSample_ = timestamp.mSampleTime;
        previousHost_ = host;
    }
    return result;
}

}  // namespace veltro
