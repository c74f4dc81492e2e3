#pragma once

#include "Controller/ControllerReadModel.hpp"

namespace veltro {

struct ControllerContext;
class BusEditor;
class Meters;
class StallMonitor;

// The controller as the view core reads it: every entry reads or calls the
// collaborator that owns it. The controller owns one.
class DspAppStateReadModel final : public ControllerReadModel {
public:
    struct Parts {
        BusEditor& buses;
        const Meters& meters;
        StallMonitor& stalls;
    };
    // The parts are only kept: they may still be under construction.
    DspAppStateReadModel(ControllerContext& context, Parts parts);

    bool isProcessing() const override;
    const std::vector<OutputBusConfig>& outputBusConfigs() const override;
    const ControllerReadModel::PeakLevels& peakLevels() const override;
    const std::set<Uuid>& stalledBuses() const override;
    const std::set<Uuid>& waitingBuses() const override;
    std::optional<Uuid> selectedBusId() const override;
    const std::set<Uuid>& renderingBuses() const override;
    const TimingTable& consoleTiming() const override;
    int busColorSlot(const Uuid& id) const override;
    Signal<const std::vector<OutputBusConfig>&>& outputBusConfigsChanged() override;
    Signal<const std::optional<Uuid>&>& selectedBusIdChanged() override;
    Signal<const std::set<Uuid>&>& waitingBusesChanged() override;
    Signal<const bool&>& isProcessingChanged() override;
    bool updateBusPEQ(const Uuid& id, const PEQBandText& bands) override;
    void selectBus(const std::optional<Uuid>& id) override;

private:
    ControllerContext& ctx_;
    Parts parts_;
};

}  // namespace veltro
