/*
 * Adapts a live AudioRouter to the APIRouterView interface, so that code which reads the engine's
 * figures depends on the interface alone; the forward declaration below is enough here.
 */
#pragma once

#include "Network/Documents/APIRouterView.hpp"

namespace veltro {

class AudioRouter;

// The documents' view of the live router; holds it by reference.
class AudioRouterView final : public APIRouterView {
public:
    // The router is not owned and must outlive this view.
    explicit AudioRouterView(const AudioRouter& router) : router_(router) {}

    double latencyTargetMs() const override;
    double latencyMarginMs() const override;
    bool tapDriftCompensation() const override;
    std::int64_t safetyRaises() const override;
    std::int64_t captureBufferFrames() const override;
    RTMetricWindow::Summary captureLag() const override;
    RTMetricWindow::Summary captureCallbackDuration() const override;
    std::vector<RunningBus> runningBuses() const override;
    bool spectrumLevelsEqual(const SpectrumReadings& readings) const override;
    double spectrumTimestamp() const override;

private:
    const AudioRouter& router_;
};

}  // namespace veltro
