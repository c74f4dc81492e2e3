#pragma once

#include "Platform/Async/Signal.hpp"
#include "Views/MixerWindow/Core/MixerToolbarRules.hpp"
#include "Views/Support/Core/SignalRelay.hpp"
#include "Views/Support/Core/ToolbarTexts.hpp"
#include "Views/Support/Core/TransportActionsPresenter.hpp"

namespace veltro {

class MasterControl;
class OperatorWindow;
class ProcessingControl;
class ProfileControl;
struct ControllerStatus;

// The mixer window's toolbar without widgets: its look, derived anew from the six controller values
// it shows (`changed` fires when one changes), and one controller operation per control, each
// reading the controller when it is called, not what the toolbar showed. Main thread only; the
// controller outlives it.
class MixerToolbarPresenter {
public:
    // The controller's collaborators the toolbar shows and drives.
    struct Faces {
        ControllerStatus& status;
        ProcessingControl& processing;
        MasterControl& master;
        ProfileControl& profiles;
        OperatorWindow& window;
    };
    explicit MixerToolbarPresenter(Faces faces, const support::ToolbarTexts& texts = support::kToolbarTexts);
    MixerToolbarPresenter(const MixerToolbarPresenter&) = delete;
    MixerToolbarPresenter& operator=(const MixerToolbarPresenter&) = delete;

    mixerwindow::ToolbarLook look() const;
    float masterDb() const;
    // The store the profile popover lists and switches.
    ProfileControl& profiles() const { return faces_.profiles; }

    // Start/stop, the A/B switch, master mute and level, panic.
    TransportActionsPresenter& transport() { return transport_; }
    void showOperator();

    Signal<> changed;

private:
    Faces faces_;
    const support::ToolbarTexts& texts_;
    TransportActionsPresenter transport_;
    SignalRelay relay_{changed};
};

}  // namespace veltro
