/*
 * Maps each page of the mixer window to a small function that builds its widget from the shared
 * collaborators. factory() looks the function up in a constant table, and make() calls what it
 * finds at once. A builder passes on just the collaborators its page takes and creates a new
 * widget on every call, so no page is cached here.
 */
#include "Views/MixerWindow/MixerPages.hpp"

#include <array>

#include "Controller/Core/ControllerStatus.hpp"
#include "Views/MixerPages/Crossover/ConsoleCrossover.hpp"
#include "Views/MixerPages/Hardware/HardwareAssignments.hpp"
#include "Views/MixerPages/Mixer/ConsoleMixer.hpp"
#include "Views/MixerPages/Timing/ConsoleTiming.hpp"
#include "Views/MixerPages/Mixer/Core/ConsoleStripTexts.hpp"
#include "Views/MixerPages/Hardware/Core/HardwareTexts.hpp"
#include "Views/EQEditor/ParametricEQView.hpp"
#include "Views/EQEditor/Core/ParametricEQPageTexts.hpp"
#include "Views/Widgets/Kit/Core/EQResponseShapes.hpp"

namespace veltro {

namespace {

using mixerwindow::MixerPage;

QWidget* mixer(const MixerPages::Faces& f) {
    return new ConsoleMixer({f.status, f.buses, f.master, f.meters, f.stalls, f.window},
                            defaultEQResponseFunction(), mixerpages::kConsoleStripTexts);
}
QWidget* eq(const MixerPages::Faces& f) {
    return new ParametricEQView({f.status, f.buses, f.meters, f.executor, f.settings, f.presets},
                                eqeditor::kParametricEQPageTexts);
}
QWidget* crossover(const MixerPages::Faces& f) { return new ConsoleCrossover(f.buses, f.meters); }
QWidget* timing(const MixerPages::Faces& f) { return new ConsoleTiming({f.status, f.buses, f.meters, f.stalls}); }
QWidget* hardware(const MixerPages::Faces& f) {
    return new ConsoleHardware({f.status, f.buses, f.processing}, mixerpages::kHardwareTexts);
}

struct Entry {
    MixerPage page;
    MixerPages::Factory make;
};

// The size is written out, so a new page needs both a larger size and a row. A larger size without
// its row would still compile and leave an entry with a null function.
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
    // A page without a row gets the first entry, the mixer, so factory() returns a callable
    // function for such a value too. Moving another row to the front changes this fallback.
    return kFactories.front().make;
}

QWidget* MixerPages::make(MixerPage page, const Faces& faces) { return factory(page)(faces); }

}  // namespace veltro
