#pragma once

namespace veltro {

// The top of the band a sweep measures through its chain: the sweep's own (below its
// top fade), and no higher than where each rate conversion on the way still passes it
// flat: the bus's, from the session's rate to its device's, and the recording's, from
// the microphone's rate to the session's. A rate of 0 is not in the chain; equal rates
// convert nothing.
struct MeasuredBand {
    MeasuredBand() = delete;

    static float topHz(float sweepTopHz, double sessionRate, double deviceRate, double microphoneRate);
};

}  // namespace veltro
