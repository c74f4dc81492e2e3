#pragma once

#include "Platform/Async/Signal.hpp"
#include "Views/MixerWindow/Core/MixerToolbarRules.hpp"
#include "Views/Support/Core/SignalRelay.hpp"
#include "Views/Support/Core/ToolbarTexts.hpp"
#include "Views/Support/Core/TransportActionsPresenter.hpp"

namespace veltro {

class MasterCommands;
class MasterReadings;
class ProcessingCommands;
class ProfileCommands;
class ProfileReadings;
class StatusReadings;
class WindowCommands;

// The mixer window's toolbar without widgets: its look, derived anew from the six controller values
// it shows (`changed` fires when one changes), and one controller operation per control, each
// reading the controller when it is called, not what the toolbar showed. Main thread only; the
// controller outlives it.
class MixerToolbarPresenter {
public:
    // What the toolbar shows and drives, each implemented by its owner.
    struct Faces {
        StatusReadings& status;
        ProcessingCommands& processing;
        MasterReadings& master;
        MasterCommands& masterCommands;
        ProfileReadings& profiles;
        ProfileCommands& profileCommands;
        WindowCommands& window;
    };
    explicit MixerToolbarPresenter(Faces faces, const support::ToolbarTexts& texts = support::kToolbarTexts);
    MixerToolbarPresenter(const MixerToolbarPresenter&) = delete;
    MixerToolbarPresenter& operator=(const MixerToolbarPresenter&) = delete;

    mixerwindow::ToolbarLook look() const;
    float masterDb() const;
    // The profiles the popover lists and switches.
    ProfileReadings& profiles() const { return faces_.profiles; }
    ProfileCommands& profileCommands() const { return faces_.profileCommands; }

    // Start/stop, the A/B switch, master mute and level, panic.
    TransportActionsPresenter& transport() { return transport_; }
    const TransportActionsPresenter& transport() const { return transport_; }
    void showOperator();

    Signal<> changed;

private:
    Faces faces_;
    const support::ToolbarTexts& texts_;
    TransportActionsPresenter transport_;
    SignalRelay relay_{changed};
};

}  // namespace veltro
