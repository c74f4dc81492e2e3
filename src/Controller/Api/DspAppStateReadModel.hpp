#pragma once

#include "Controller/ControllerReadModel.hpp"

namespace veltro {

struct ControllerStatus;
class BusEditor;
class Meters;
class StallMonitor;

// The controller as the view core reads it: every entry reads or calls the
// collaborator that owns it. The controller owns one.
class DspAppStateReadModel final : public ControllerReadModel {
public:
    DspAppStateReadModel(const ControllerStatus& status, BusEditor& buses, const Meters& meters,
                         StallMonitor& stalls)
        : status_(status), buses_(buses), meters_(meters), stalls_(stalls) {}

    bool isProcessing() const override;
    const std::vector<OutputBusConfig>& outputBusConfigs() const override;
    std::optional<Uuid> selectedBusId() const override;
    const std::set<Uuid>& renderingBuses() const override;
    const PeakLevels& peakLevels() const override;
    const TimingTable& consoleTiming() const override;
    const std::set<Uuid>& stalledBuses() const override;
    const std::set<Uuid>& waitingBuses() const override;
    int busColorSlot(const Uuid& id) const override;
    Signal<const std::vector<OutputBusConfig>&>& outputBusConfigsChanged() override;
    Signal<const std::optional<Uuid>&>& selectedBusIdChanged() override;
    Signal<const std::set<Uuid>&>& waitingBusesChanged() override;
    bool updateBusPEQ(const Uuid& id, const PEQText& bands) override;
    void selectBus(const std::optional<Uuid>& id) override;

private:
    const ControllerStatus& status_;
    BusEditor& buses_;
    const Meters& meters_;
    StallMonitor& stalls_;
};

}  // namespace veltro
