#pragma once

#include "Network/Documents/APIReadings.hpp"
#include "Network/Documents/AudioRouterView.hpp"

namespace veltro {

struct ControllerContext;
class BusEditor;
class MasterControl;
class Meters;
class ProcessingControl;
class ProfileControl;
class StallMonitor;

// The controller as the control API reads it: every entry reads the
// collaborator that owns it. The controller owns one.
class DspAppStateReadModel final : public APIReadings {
public:
    struct Parts {
        BusEditor& buses;
        const Meters& meters;
        StallMonitor& stalls;
        const MasterControl& master;
        const ProcessingControl& processing;
        const ProfileControl& profiles;
    };
    // The parts are only kept: they may still be under construction.
    DspAppStateReadModel(ControllerContext& context, Parts parts);

    bool isProcessing() const override;
    const std::vector<OutputBusConfig>& outputBusConfigs() const override;
    const PeakLevels& peakLevels() const override;
    const std::set<Uuid>& stalledBuses() const override;
    const std::set<Uuid>& waitingBuses() const override;
    const std::string& lastStopReason() const override;
    bool resumedFromUnclean() const override;
    bool busRendering(const Uuid& id) const override;
    float busLimiterGainReductionDb(const Uuid& id) const override;
    bool isABComparing() const override;
    float masterVolumeDb() const override;
    bool isMasterMuted() const override;
    const std::string& keyboardVolumeStatus() const override;
    SpectrumReadings spectrumSnapshot() const override;
    const std::optional<std::string>& activeProfile() const override;
    bool activeProfileModified() const override;
    bool holdsUnsavedSetup() const override;
    CorrectionState correctionState(const Uuid& id) const override;
    const APIRouterView* router() const override { return &routerView_; }
    bool isPanicActive() const override;
    const std::optional<std::string>& errorMessage() const override;
    const std::optional<std::string>& deviceChangeBanner() const override;
    const std::optional<std::string>& unreadableWorkingSet() const override;
    const std::optional<std::string>& unreadableSettings() const override;
    const std::map<Uuid, StallRecovery>& lastStallRecovery() const override;
    // The bound diagnostics session when it offers the control API's port.
    DiagnosticsSessionPort* diagnosticsSession() const override;

private:
    ControllerContext& ctx_;
    Parts parts_;
    AudioRouterView routerView_;
};

}  // namespace veltro
