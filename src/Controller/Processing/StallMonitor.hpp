#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>

#include "Audio/Bus/OutputBus.hpp"
#include "Audio/Router/StallDetector.hpp"
#include "Audio/Router/StallRateRecovery.hpp"
#include "Models/StallRecovery.hpp"
#include "Models/Uuid.hpp"
#include "Controller/Core/OwnedObservable.hpp"
#include "Network/Documents/StallReadings.hpp"

namespace veltro {

struct ControllerContext;
class ControllerSettings;

// Outputs whose device stopped calling back: detection, and the recovery that
// moves the device to another nominal rate and back. Main thread.
class StallMonitor final : public StallReadings {
public:
    StallMonitor(ControllerContext& context, ControllerSettings& settings) : ctx_(context), settings_(settings) {}

    // Running buses whose output has made no progress for 3 s.
    OwnedObservable<std::set<Uuid>, StallMonitor> stalledBuses;
    OwnedObservable<std::map<Uuid, StallRecovery>, StallMonitor> lastStallRecovery;

    // StallReadings.
    ReadOnlyObservable<std::set<Uuid>>& stalled() override { return stalledBuses; }
    ReadOnlyObservable<std::map<Uuid, StallRecovery>>& recoveries() override { return lastStallRecovery; }

    // Detects outputs whose device stopped calling back and drives their rate
    // recoveries; the tick's first step.
    void pollStalledDevices();
    // A rate recovery runs.
    bool recovering() const { return !rateRecoveries_.empty(); }
    // The bus's output started again: its detector (when it has one) starts over.
    void busRestarted(const Uuid& id, std::optional<double> uptimeSeconds);
    // Termination: puts back the nominal rates that running recoveries changed.
    void restoreRecoveringRates();
    // Processing stopped: no bus is stalled.
    void forgetStalls() { stalledBuses.set({}); }

private:
    friend struct DspAppStateTestAccess;

    // Sets the device's nominal rate and waits up to 2 s for it to read back; whether it did.
    bool restoreDeviceRate(AudioObjectID device, double rate);

    ControllerContext& ctx_;
    ControllerSettings& settings_;
    std::map<Uuid, StallDetector> stallDetectors_;
    std::map<Uuid, StallRateRecovery> rateRecoveries_;
    std::map<Uuid, std::shared_ptr<OutputBus>> recoveringBuses_;
};

}  // namespace veltro
