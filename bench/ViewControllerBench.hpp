#pragma once
// A controller on simulated devices in virtual time, with the view services installed, for the
// benchmarks that paint views reading it.

#include "ControllerBench.hpp"
#include "Controller/DspAppState.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Views/Support/ViewServices.hpp"

namespace veltro::bench {

struct ViewControllerRig {
    VirtualClock clock;
    ManualExecutor executor{clock};
    SimulatedAudioHardware hardware{executor};
    ControllerSurroundings around;
    DspAppState state{around.environment(executor, clock, hardware)};
    ScopedViewServices services{ViewServices{&executor, &around.settings}};
};

}  // namespace veltro::bench
