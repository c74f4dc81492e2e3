#pragma once
// The readings for the document tests: the recording readings with an engine
// view, stall records and a diagnostics session whose every value the test
// sets; without the engine (engine false) none of those is read.

#include <map>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "ControlAPIHarness.hpp"
#include "Network/Documents/APIRouterView.hpp"
#include "Network/DiagnosticsSessionPort.hpp"
#include "support/FakeDiagnosticsSession.hpp"

namespace veltro::testing {

class FakeRouterView final : public APIRouterView {
public:
    double targetMs = 40.0;
    double marginMs = 3.5;
    bool tapDrift = false;
    std::int64_t raises = 0;
    std::int64_t captureFrames = 512;
    RTMetricWindow::Summary lag;
    RTMetricWindow::Summary callback;
    std::vector<RunningBus> buses;

    double latencyTargetMs() const override { return targetMs; }
    double latencyMarginMs() const override { return marginMs; }
    bool tapDriftCompensation() const override { return tapDrift; }
    std::int64_t safetyRaises() const override { return raises; }
    std::int64_t captureBufferFrames() const override { return captureFrames; }
    RTMetricWindow::Summary captureLag() const override { return lag; }
    RTMetricWindow::Summary captureCallbackDuration() const override { return callback; }
    std::vector<RunningBus> runningBuses() const override { return buses; }
    std::optional<SpectrumReadings> spectrum;
    bool spectrumLevelsEqual(const SpectrumReadings& readings) const override {
        return spectrum && spectrum->sameLevels(readings);
    }
    double spectrumTimestamp() const override { return spectrum ? spectrum->ts : 0.0; }
};

// A controller's readings over its own record, whose engine fields a test sets.
class FakeController final : public FakeControllerRecord, public RecordingReadings {
public:
    FakeController() : RecordingReadings(static_cast<FakeControllerRecord&>(*this)) {}
};

}  // namespace veltro::testing
