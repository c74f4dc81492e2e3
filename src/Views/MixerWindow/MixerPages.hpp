#pragma once

#include <QWidget>

#include "Views/MixerWindow/Core/MixerContainerRules.hpp"

namespace veltro {

class DspAppState;

// The pages of the mixer window: one factory per page, each given the controller. The caller
// owns the page it gets.
class MixerPages {
public:
    using Factory = QWidget* (*)(DspAppState& state);

    static QWidget* make(mixerwindow::MixerPage page, DspAppState& state);
    static Factory factory(mixerwindow::MixerPage page);
};

}  // namespace veltro
