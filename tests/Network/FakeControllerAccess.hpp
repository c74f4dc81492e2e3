#pragma once
// The readings for the document tests: the recording readings with an engine
// view, stall records and a diagnostics session whose every value the test
// sets; without the engine (engine false) it answers with the fallbacks.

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

class FakeController final : public FakeControllerRecord, public RecordingReadings {
public:
    FakeController() : RecordingReadings(static_cast<FakeControllerRecord&>(*this)) {}

    bool engine = true;
    const APIRouterView* view = nullptr;
    std::set<Uuid> stalled;
    std::set<Uuid> waiting;
    std::map<Uuid, StallRecovery> recoveries;
    DiagnosticsSessionPort* session = nullptr;
    // Per bus; a bus without an entry answers with the record's value.
    std::map<Uuid, bool> renderingById;
    std::map<Uuid, float> reductionById;
    std::map<Uuid, CorrectionState> correctionById;

    bool busRendering(const Uuid& id) const override {
        const auto it = renderingById.find(id);
        return it == renderingById.end() ? rendering : it->second;
    }
    float busLimiterGainReductionDb(const Uuid& id) const override {
        const auto it = reductionById.find(id);
        return it == reductionById.end() ? gainReductionDb : it->second;
    }
    CorrectionState correctionState(const Uuid& id) const override {
        const auto it = correctionById.find(id);
        return it == correctionById.end() ? CorrectionState{} : it->second;
    }
    const APIRouterView* router() const override { return engine ? view : nullptr; }
    const std::set<Uuid>& stalledBuses() const override {
        return engine ? stalled : APIReadings::stalledBuses();
    }
    const std::set<Uuid>& waitingBuses() const override { return waiting; }
    const std::map<Uuid, StallRecovery>& lastStallRecovery() const override {
        return engine ? recoveries : APIReadings::lastStallRecovery();
    }
    DiagnosticsSessionPort* diagnosticsSession() const override { return engine ? session : nullptr; }
};

}  // namespace veltro::testing
