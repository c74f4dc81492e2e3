#pragma once
// A controller on simulated devices in virtual time, with the view services installed, for the
// benchmarks that paint views reading it.

#include <cmath>
#include <vector>

#include "Audio/Meters/SpectrumAnalyzer.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "ControllerBench.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/DspAppStateParts.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "Views/Support/ViewServices.hpp"
#include "support/TestWrite.hpp"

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
    SimulatedAudioInput microphones{hardware};  // the Operator window's measuring page needs an input
    ControllerSurroundings around;
    DspAppState state{[this] {
        ControllerEnvironment environment = around.environment(executor, clock, hardware);
        environment.audioInput = &microphones;
        return environment;
    }()};
    ScopedViewServices services{ViewServices{&executor, &around.settings}};

    // One bus, "Sub", high-passed at 80 Hz and selected, with a console spectrum for it and the
    // master as the tick would have written it. Returns the bus.
    OutputBusConfig selectSpectrumBus() {
        OutputBusConfig bus("Sub", "sim:0");
        bus.crossover = CrossoverConfig{CrossoverConfig::FilterType::highPass, 80.0f, 4};
        TestWrite::set(state.buses().outputBusConfigs, {bus});
        state.buses().selectBus(bus.id);
        const auto levels = [](double offsetDb) {
            std::vector<double> out;
            for (int i = 0; i < 64; ++i) out.push_back(offsetDb - 20.0 - 25.0 * std::abs(std::sin(0.09 * i)));
            return out;
        };
        const auto dB = [&](double offsetDb) {
            const std::vector<double> out = levels(offsetDb);
            return std::vector<float>(out.begin(), out.end());
        };
        DspAppStateTestAccess::meters(state).consoleSpectrum =
            SpectrumReadings{.ts = 1.0,
                             .master = dB(0.0),
                             .buses = {{bus.id.text(), dB(-3.0)}},
                             .peakHold = {{"master", levels(6.0)}, {bus.id.text(), levels(3.0)}}};
        return bus;
    }
};

}  // namespace veltro::bench
