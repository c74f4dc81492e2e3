#include "Views/MixerWindow/MixerPages.hpp"

#include <array>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/ControllerReadModel.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Views/MixerPages/ConsoleCrossover.hpp"
#include "Views/MixerPages/ConsoleHardware.hpp"
#include "Views/MixerPages/ConsoleMixer.hpp"
#include "Views/MixerPages/ConsoleTiming.hpp"
#include "Views/MixerPages/Core/ConsoleStripTexts.hpp"
#include "Views/MixerPages/Core/HardwareTexts.hpp"
#include "Views/EQEditor/ParametricEQView.hpp"
#include "Views/EQEditor/Core/ParametricEQPageTexts.hpp"
#include "Views/Widgets/Controls/Core/EQResponseShapes.hpp"

namespace veltro {

namespace {

using mixerwindow::MixerPage;

QWidget* mixer(DspAppState& state) {
    return new ConsoleMixer({state.status(), state.buses(), state.master(), state.meters(), state.stalls(),
                             state.operatorWindow(), state.readModel()},
                            defaultEQResponseFunction(), mixerpages::kConsoleStripTexts);
}
QWidget* eq(DspAppState& state) {
    const ControllerEnvironment& env = state.environment();
    return new ParametricEQView({state.status(), state.buses(), state.meters(), state.readModel(), *env.executor,
                                 *env.settings, *env.presets},
                                eqeditor::kParametricEQPageTexts);
}
QWidget* crossover(DspAppState& state) { return new ConsoleCrossover(state.buses(), state.meters()); }
QWidget* timing(DspAppState& state) {
    return new ConsoleTiming({state.buses(), state.meters(), state.stalls(), state.readModel()});
}
QWidget* hardware(DspAppState& state) {
    return new ConsoleHardware({state.status(), state.buses(), state.processing()}, mixerpages::kHardwareTexts);
}

struct Entry {
    MixerPage page;
    MixerPages::Factory make;
};

constexpr std::array<Entry, 5> kFactories{{
    {MixerPage::Mixer, &mixer},
    {MixerPage::EQ, &eq},
    {MixerPage::Crossover, &crossover},
    {MixerPage::Timing, &timing},
    {MixerPage::Hardware, &hardware},
}};

}  // namespace

MixerPages::Factory MixerPages::factory(MixerPage page) {
    for (const auto& entry : kFactories)
        if (entry.page == page) return entry.make;
    return kFactories.front().make;
}

QWidget* MixerPages::make(MixerPage page, DspAppState& state) { return factory(page)(state); }

}  // namespace veltro
