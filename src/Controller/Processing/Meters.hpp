#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Router/SpectrumReadings.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/TimingReadout.hpp"
#include "Models/Uuid.hpp"
#include "Network/Documents/AudioRouterView.hpp"
#include "Network/Documents/MeterReadings.hpp"
#include "Network/Documents/SnapshotInputs.hpp"
#include "Controller/Core/OwnedObservable.hpp"

namespace veltro {

struct ControllerContext;

// The meters and the console's read-outs, copied from the router by the tick, and the
// router's view the control API's documents read. The plain fields notify nobody. Main thread.
class Meters final : public MeterReadings {
public:
    explicit Meters(ControllerContext& context);

    OwnedObservable<double, Meters> consoleSampleRate{48000.0};

    // MeterReadings.
    ReadOnlyObservable<double>& sampleRate() override { return consoleSampleRate; }
    const std::set<Uuid>& rendering() const override { return renderingBuses; }
    const PeakLevels& peaks() const override { return peakLevels; }
    const TimingTable& timing() const override { return consoleTiming; }
    SpectrumReadings spectrumSnapshot() const override;
    const APIRouterView* engine() const override { return &routerView_; }

    SpectrumReadings consoleSpectrum;  // levels in the band centres of SpectrumAnalyzer
    TimingTable consoleTiming;
    std::set<Uuid> renderingBuses;
    PeakLevels peakLevels;  // linear left and right peak
    std::vector<float> spectrumBands;                    // dB
    float loudnessMomentary = -120.0f;
    float loudnessShortTerm = -120.0f;
    float loudnessIntegrated = -120.0f;
    float loudnessRange = 0.0f;
    float loudnessTruePeak = -120.0f;

    // Copies the rendering set and the peaks, and while processing the spectrum
    // and loudness, from the router.
    void readMeters();
    // The tick's closing step: snapshots (from the inputs given; see ControlServerHandle), the
    // console's spectrum and timing.
    void refreshConsoleReadouts(SnapshotInputs which = SnapshotInputs::all);
    // The same when nothing but the router's spectrum stamp moved since: the stamp alone.
    void restampConsoleReadouts();
    // Processing stopped: no bus renders and none has a peak.
    void clearBusReadings() {
        renderingBuses.clear();
        peakLevels.clear();
    }
    // The outputs were built again: none has rendered yet.
    void clearRendering() { renderingBuses.clear(); }
    // Review mode: one simulated meter reading per bus from the wall time.
    void updateSimulatedMeters(const std::vector<OutputBusConfig>& buses);

private:
    // What one measurement text gives the console: its timing table and sample
    // rate, each absent when the text leaves it unchanged.
    struct TimingRead {
        std::string text;
        std::optional<TimingTable> timing;
        std::optional<double> sampleRate;
    };
    void readConsoleTimingEveryTenth();
    void readConsoleTiming(const std::string& measurement);

    ControllerContext& ctx_;
    AudioRouterView routerView_;  // over the context's router
    std::int64_t consoleTimingTick_ = 0;
    bool measurementUnread_ = true;  // a refresh since the last read may have published a text
    std::optional<TimingRead> timingRead_;  // the last measurement text read
};

}  // namespace veltro
