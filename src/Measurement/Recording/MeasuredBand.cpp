/*
 * Starts from a sweep's top frequency and lowers it to the narrowest flat passband among the rate
 * conversions in the chain.
 */
#include "Measurement/Recording/MeasuredBand.hpp"

#include <algorithm>
#include <cmath>

#include "Audio/Timing/SincInterpolator.hpp"
#include "Measurement/Recording/MeasurementRecording.hpp"

namespace veltro {

namespace {

// Rates closer than this are one rate (as the recording's conversion counts them).
constexpr double kSameRateHz = 0.01;

bool converts(double from, double to) { return from > 0.0 && to > 0.0 && !(std::fabs(from - to) < kSameRateHz); }

}  // namespace

float MeasuredBand::topHz(float sweepTopHz, double sessionRate, double deviceRate, double microphoneRate) {
    double top = sweepTopHz > 0.0f ? static_cast<double>(sweepTopHz) : 0.5 * sessionRate;
    if (converts(sessionRate, deviceRate)) top = std::min(top, SincInterpolator::flatTopHz(sessionRate, deviceRate));
    // A 44100 Hz microphone in a 48000 Hz session caps the band at 0.91 x 22050 = 20065.5 Hz, even
    // when the sweep went higher.
    if (converts(microphoneRate, sessionRate))
        top = std::min(top, MeasurementRecording::flatTopHz(microphoneRate, sessionRate));
    return static_cast<float>(top);
}

}  // namespace veltro
