#pragma once

#include <optional>
#include <string>
#include <utility>

#include "Models/OutputBusConfig.hpp"
#include "Platform/Async/Signal.hpp"
#include "Views/Support/Core/SignalRelay.hpp"

namespace veltro {

class BusEditor;
class OperatorWindow;
class StallMonitor;
struct AudioOutputDevice;
struct ControllerStatus;

// A channel strip without widgets: the copy of the bus its embedder hands it, the solo rule and the
// stall warning that follow the controller (`changed` fires when the bus list or the stalled set
// changes), the rename in progress, and the strip's operations on its bus. It changes the bus only
// through the controller. Main thread only; the controller outlives it.
class ChannelStripPresenter {
public:
    // The controller's collaborators the strip reads and drives.
    struct Faces {
        ControllerStatus& status;
        BusEditor& buses;
        StallMonitor& stalls;
        OperatorWindow& window;
    };
    ChannelStripPresenter(Faces faces, OutputBusConfig bus);
    ChannelStripPresenter(const ChannelStripPresenter&) = delete;
    ChannelStripPresenter& operator=(const ChannelStripPresenter&) = delete;

    const Faces& faces() const { return faces_; }
    void setBus(OutputBusConfig bus) { bus_ = std::move(bus); }
    const OutputBusConfig& bus() const { return bus_; }

    // Another bus soloed silences this one.
    bool isSilenced() const;
    bool isStalled() const;
    // The listed device the bus plays to, or null.
    const AudioOutputDevice* device() const;

    void setLevel(float db);
    void toggleMute();
    void toggleSolo();

    bool isRenaming() const { return renaming_; }
    void startRenaming() { renaming_ = true; }
    // Ends the rename: a refused name is not taken, the strip shows the stored one again and the
    // banner says why.
    void submitName(const std::string& typed);

    // Selects the bus and shows the Operator window on its EQ.
    void openEQ();

    Signal<> changed;

private:
    Faces faces_;
    OutputBusConfig bus_;
    bool renaming_ = false;
    SignalRelay relay_{changed};
};

}  // namespace veltro
