#pragma once

#include <cstdint>
#include <vector>

#include "Audio/Bus/GlitchCounters.hpp"
#include "Audio/Router/SpectrumReadings.hpp"
#include "Platform/Realtime/RTEventLog.hpp"
#include "Platform/Realtime/RTMetricWindow.hpp"
#include "Models/Uuid.hpp"

namespace veltro {

// The engine values the status and measurement documents show, read on the
// main thread. Values that I/O threads write arrive already loaded.
class APIRouterView {
public:
    struct RunningBus {
        Uuid id;
        std::int64_t grantedBufferFrames = 0;
        double deviceSampleRate = 0.0;  // Hz
        double sampleRate = 0.0;        // capture side, Hz
        std::int64_t frames = 0;
        std::int64_t underrunSamples = 0;
        std::int64_t oversizeBails = 0;
        RTMetricWindow::Summary outputLead;
        RTMetricWindow::Summary writeLag;
        // Latency lock: times in seconds, counts as the whole numbers it keeps in doubles.
        double target = 0.0;
        double measured = 0.0;
        double relocks = 0.0;
        double softRelocks = 0.0;
        double corrections = 0.0;
        double underruns = 0.0;
        std::int64_t fillFrames = 0;
        std::vector<RTEventLog::Event> events;  // oldest first
        GlitchCounters glitches;                // everything heard as a glitch since the bus started
        bool operator==(const RunningBus&) const = default;
    };

    virtual ~APIRouterView() = default;

    virtual double latencyTargetMs() const = 0;
    virtual double latencyMarginMs() const = 0;
    virtual bool tapDriftCompensation() const = 0;
    virtual std::int64_t safetyRaises() const = 0;
    virtual std::int64_t captureBufferFrames() const = 0;
    virtual RTMetricWindow::Summary captureLag() const = 0;
    virtual RTMetricWindow::Summary captureCallbackDuration() const = 0;
    // The running buses in start order; empty while processing is stopped.
    virtual std::vector<RunningBus> runningBuses() const = 0;
    // The readings' spectrum snapshot's levels (not its time stamp) are still those of
    // `readings`, so that an unchanged spectrum need not be built and serialised again;
    // false when unknown (it then is, every time).
    virtual bool spectrumLevelsEqual(const SpectrumReadings& /*readings*/) const { return false; }
    virtual double spectrumTimestamp() const { return 0.0; }
};

}  // namespace veltro
