/*
 * Maps each mixer page to a function that builds its widget, through a constant table that
 * factory() searches and make() calls at once. Every call builds a new widget and passes it no
 * parent, so the caller has to give it one or delete it.
 */
#include "Views/MixerView/MixerPages.hpp"

#include <array>

#include "Views/Components/UnavailableView.hpp"
#include "Views/Console/ConsoleCrossover.hpp"
#include "Views/Console/ConsoleHardware.hpp"
#include "Views/Console/ConsoleMixer.hpp"
#include "Views/Console/ConsoleTiming.hpp"
#include "Views/Support/PlainText.hpp"

namespace veltro {

namespace {

using mixercontainer::ConsolePage;

// Stands in for a page that is not built yet: its name, centred.
template <ConsolePage page>
QWidget* placeholder(DspAppState&) {
    // The page is a template argument because a factory is handed only the state and could not
    // tell which name to show.
    return new UnavailableView(QStringLiteral("slider.horizontal.3"), qtext(mixercontainer::pageTitle(page)));
}

QWidget* mixer(DspAppState& state) { return new ConsoleMixer(state); }
QWidget* crossover(DspAppState& state) { return new ConsoleCrossover(state); }
QWidget* timing(DspAppState& state) { return new ConsoleTiming(state); }
QWidget* hardware(DspAppState& state) { return new ConsoleHardware(state); }

struct Entry {
    ConsolePage page;
    MixerPages::Factory make;
};

constexpr std::array<Entry, 5> kFactories{{
    {ConsolePage::Mixer, &mixer},
    {ConsolePage::EQ, &placeholder<ConsolePage::EQ>},
    {ConsolePage::Crossover, &crossover},
    {ConsolePage::Timing, &timing},
    {ConsolePage::Hardware, &hardware},
}};

}  // namespace

MixerPages::Factory MixerPages::factory(ConsolePage page) {
    for (const auto& entry : kFactories)
        if (entry.page == page) return entry.make;
    // A page without a row gets the first row's factory, so the Mixer entry has to stay first.
    return kFactories.front().make;
}

QWidget* MixerPages::make(ConsolePage page, DspAppState& state) { return factory(page)(state); }

}  // namespace veltro
