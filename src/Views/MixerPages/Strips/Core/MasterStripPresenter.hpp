#pragma once

#include "Platform/Async/Signal.hpp"
#include "Views/MixerPages/Strips/Core/ChannelStripRules.hpp"
#include "Views/Support/Core/SignalRelay.hpp"

namespace veltro {

class MasterControl;

// The master strip without widgets: the master level and mute it shows (`changed` fires when either
// changes) and the two controls' operations. It keeps nothing itself. Main thread only; the
// controller outlives it.
class MasterStripPresenter {
public:
    explicit MasterStripPresenter(MasterControl& master);
    MasterStripPresenter(const MasterStripPresenter&) = delete;
    MasterStripPresenter& operator=(const MasterStripPresenter&) = delete;

    float level() const;
    bool muted() const;
    mixerpages::MasterReadout readout() const;

    void setLevel(float db);
    void toggleMute();

    Signal<> changed;

private:
    MasterControl& master_;
    SignalRelay relay_{changed};
};

}  // namespace veltro
