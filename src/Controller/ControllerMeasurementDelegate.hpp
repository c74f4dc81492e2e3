#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Measurement/Session/MeasurementControllerDelegate.hpp"

namespace veltro {

class DspAppState;

// The controller as measurement sessions see it: every member forwards to
// DspAppState, the EQ write to its bus editor. The controller owns it and
// hands it to the sessions it makes, which hold it weakly; it must not outlive
// the controller.
class ControllerMeasurementDelegate final : public MeasurementControllerDelegate {
public:
    explicit ControllerMeasurementDelegate(DspAppState& state) : state_(state) {}

    AudioRouter& router() override;
    const std::vector<OutputBusConfig>& outputBusConfigs() const override;
    bool isProcessing() const override;
    float masterVolumeDb() const override;
    bool isMasterMuted() const override;
    bool isPanicActive() const override;
    bool isABComparing() const override;
    void toggleBusMute(const Uuid& id) override;
    void muteBusForSafety(const ProgramMute& mute) override;
    std::vector<Uuid> safetyMutedBuses() const override;
    std::optional<ProgramMute> programMute(const Uuid& id) const override;
    void isolateBus(const std::optional<Uuid>& id) override;
    bool tryBusVolume(const Uuid& id, float db) override;
    bool tryBusPEQ(const Uuid& id, const PEQBandText& bands) override;
    void keepTrial() override;
    void discardTrial() override;
    bool updateBusPEQ(const Uuid& id, const PEQBandText& bands) override;
    std::optional<double> runningSampleRate(const Uuid& id) const override;
    bool applyCorrectionFIR(const Uuid& id, const std::string& source, const std::vector<float>& taps,
                            double designRate) override;
    void setMasterVolume(float db) override;

private:
    DspAppState& state_;
};

}  // namespace veltro
