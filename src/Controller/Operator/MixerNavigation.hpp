#pragma once

#include "Controller/Operator/MixerPage.hpp"

namespace veltro {

// Switches the mixer window's page; the Operator window's owner implements it. Main thread.
class MixerNavigation {
public:
    virtual ~MixerNavigation() = default;

    virtual void showMixerPage(MixerPage page) = 0;
};

}  // namespace veltro
