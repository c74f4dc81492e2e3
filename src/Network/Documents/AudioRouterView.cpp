/*
 * Answers the documents' questions about the running engine by passing each one on to the
 * AudioRouter held by reference. Nothing is cached, so each call asks the router anew, and the
 * capture figures are fetched through router_.capture(). runningBuses() gathers the figures of the
 * output buses into plain records that a caller can keep and compare after the call.
 */
#include "Network/Documents/AudioRouterView.hpp"

#include "Audio/Router/AudioRouter.hpp"

namespace veltro {

double AudioRouterView::latencyTargetMs() const { return router_.latencyTargetMs(); }
double AudioRouterView::latencyMarginMs() const { return router_.latencyMarginMs(); }
bool AudioRouterView::tapDriftCompensation() const { return router_.tapDriftCompensation(); }
std::int64_t AudioRouterView::safetyRaises() const { return router_.safetyRaises(); }
std::int64_t AudioRouterView::captureBufferFrames() const { return router_.capture().grantedBufferFrames(); }
RTMetricWindow::Summary AudioRouterView::captureLag() const { return router_.capture().captureLag(); }
RTMetricWindow::Summary AudioRouterView::captureCallbackDuration() const {
    return router_.capture().callbackDuration();
}

bool AudioRouterView::spectrumLevelsEqual(const SpectrumReadings& readings) const {
    return router_.spectrumLevelsEqual(readings);
}

double AudioRouterView::spectrumTimestamp() const { return router_.spectrumTimestamp(); }

std::vector<APIRouterView::RunningBus> AudioRouterView::runningBuses() const {
    std::vector<RunningBus> buses;
    buses.reserve(router_.outputBuses().size());
    for (const auto& bus : router_.outputBuses()) {
        // Empty slots are skipped, so the result can be shorter than outputBuses() and positions
        // need not match; a reader has to find its bus by id.
        if (!bus) continue;
        const auto& lock = bus->latencyLock();
        // Read once per bus, so that frames, underrunSamples and oversizeBails below come from the
        // same call and not from three moments.
        const auto io = bus->ioDiagnostics();
        RunningBus& b = buses.emplace_back();
        b.id = bus->id();
        b.grantedBufferFrames = bus->grantedBufferFrames();
        b.deviceSampleRate = bus->deviceSampleRate();
        b.sampleRate = bus->sampleRate();
        b.frames = io.frames;
        b.underrunSamples = io.underrunSamples;
        b.oversizeBails = io.oversizeBails;
        b.outputLead = bus->outputLead();
        b.writeLag = bus->writeLag();
        b.target = lock.target().value();
        b.measured = lock.measured().value();
        b.relocks = lock.relocks().value();
        b.softRelocks = lock.softRelocks().value();
        b.corrections = lock.corrections().value();
        b.underruns = lock.underruns().value();
        b.fillFrames = lock.fillFrames();
        b.events = lock.eventLog().snapshot();
        b.glitches = router_.glitchCounters(*bus);
    }
    return buses;
}

}  // namespace veltro
