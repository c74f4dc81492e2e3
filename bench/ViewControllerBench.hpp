#pragma once
// A controller on simulated devices in virtual time, with the view services installed, for the
// benchmarks that paint views reading it.

#include "ControllerBench.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/DspAppStateParts.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Views/Support/ViewServices.hpp"

namespace veltro {

// The tick's plain read-outs, which the view benchmarks preset as the tick writes them.
struct DspAppStateTestAccess {
    static Meters& meters(DspAppState& s) { return s.parts_->meters; }
};

}  // namespace veltro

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
