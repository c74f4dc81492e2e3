#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Models/ChannelRouting.hpp"
#include "Models/CrossoverConfig.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Async/Signal.hpp"
#include "Views/Support/Core/SignalRelay.hpp"

namespace veltro {

class BusEditor;
struct ControllerStatus;

// The bus detail sheet without widgets: the bus as the last reading found it by its id in the
// controller's list (none once it is gone), read again on request and followed through `changed`
// (the bus list, processing), and one controller operation per control, each on that bus. Main
// thread only; the controller outlives it.
class BusDetailPresenter {
public:
    BusDetailPresenter(ControllerStatus& status, BusEditor& buses, Uuid busId);
    BusDetailPresenter(const BusDetailPresenter&) = delete;
    BusDetailPresenter& operator=(const BusDetailPresenter&) = delete;

    // For the device pickers the sheet builds.
    ControllerStatus& status() const { return status_; }
    BusEditor& buses() const { return buses_; }

    const Uuid& busId() const { return busId_; }
    // Reads the bus again; what `bus()` then gives.
    const std::optional<OutputBusConfig>& reread();
    const std::optional<OutputBusConfig>& bus() const { return rendered_; }

    bool canUpdateEnabled() const;
    // "<device label> — <channels>ch @ <rate>Hz" while the bus's device is listed.
    std::optional<std::string> deviceLine(const OutputBusConfig& bus) const;

    void setEnabled(bool on);
    // On: the switched-on crossover; off: none.
    void setCrossover(bool on);
    // The bus's crossover as last read, `change` applied to it; false, writing nothing, without one.
    bool changeCrossover(const std::function<void(CrossoverConfig&)>& change);
    void setDelay(double ms);
    void setPolarity(bool inverted);
    void setLimiter(bool on);
    void setLimiterThreshold(double db);
    // On: the switched-on cap; off: none.
    void setClip(bool on);
    void setCap(double db);
    void setRouting(ChannelRouting routing);
    // Selects the bus for the full EQ editor.
    void selectForEditor();

    Signal<> changed;

private:
    ControllerStatus& status_;
    BusEditor& buses_;
    Uuid busId_;
    std::optional<OutputBusConfig> rendered_;
    SignalRelay relay_{changed};
};

}  // namespace veltro
