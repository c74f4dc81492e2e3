#pragma once

#include "Controller/ControllerReadModel.hpp"

namespace veltro {

class DspAppState;

// The controller as the view core reads it: every entry forwards to the
// controller's own field or operation, the EQ write to its bus editor. The
// controller owns one.
class DspAppStateReadModel final : public ControllerReadModel {
public:
    explicit DspAppStateReadModel(DspAppState& state) : state_(state) {}

    bool isProcessing() const override;
    const std::vector<OutputBusConfig>& outputBusConfigs() const override;
    std::optional<Uuid> selectedBusId() const override;
    const std::set<Uuid>& renderingBuses() const override;
    const PeakLevels& peakLevels() const override;
    const TimingTable& consoleTiming() const override;
    const std::set<Uuid>& stalledBuses() const override;
    int busColorSlot(const Uuid& id) const override;
    Signal<const std::vector<OutputBusConfig>&>& outputBusConfigsChanged() override;
    Signal<const std::optional<Uuid>&>& selectedBusIdChanged() override;
    bool updateBusPEQ(const Uuid& id, const PEQText& bands) override;
    void selectBus(const std::optional<Uuid>& id) override;

private:
    DspAppState& state_;
};

}  // namespace veltro
