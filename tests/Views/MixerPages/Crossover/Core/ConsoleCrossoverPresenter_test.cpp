/*
 * Checks the crossover page's presenter without the page's cards: an edit goes in together with
 * the bus as a card showed it, and the stored buses and change notices are read back. The sample
 * rate is followed the same way, from a write to the meters to a notice and a new value.
 */
#include "Views/MixerPages/Crossover/Core/ConsoleCrossoverPresenter.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Views/MixerPages/PagePresenterFixture.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

using FilterType = CrossoverConfig::FilterType;

class ConsoleCrossoverPresenterTest : public PagePresenterTest {};

// A card's edit stores a whole crossover made from the bus as the card showed it.
TEST_F(ConsoleCrossoverPresenterTest, ACardsEditStoresAWholeCrossoverFromWhatItShowed) {
    ConsoleCrossoverPresenter page(state.buses(), state.meters());
    int changes = 0;
    auto connection = page.busesChanged.connect([&changes] { ++changes; });
    const struct {
        const char* what;
        CrossoverEdit edit;
        std::optional<CrossoverConfig> stored;
    } cases[] = {
        {"an order while off writes nothing", CrossoverOrderEdit{8}, std::nullopt},
        {"high pass switches on at the defaults", FilterType::highPass,
         CrossoverConfig{FilterType::highPass, kDefaultCrossoverFrequency, kDefaultCrossoverOrder}},
        {"the frequency keeps type and order", CrossoverFrequencyEdit{120.0f},
         CrossoverConfig{FilterType::highPass, 120.0f, kDefaultCrossoverOrder}},
        {"the order keeps type and frequency", CrossoverOrderEdit{8}, CrossoverConfig{FilterType::highPass, 120.0f, 8}},
        {"off", CrossoverOff{}, std::nullopt},
    };
    // The order of the cases matters, as each starts from what the one before stored: the 120 Hz
    // of the third is what the fourth keeps.
    for (const auto& c : cases) {
        page.edit(stored(0), c.edit);
        EXPECT_EQ(stored(0).crossover, c.stored) << c.what;
        // The neighbouring bus is checked after each edit, so a write to the wrong bus shows up at
        // once.
        EXPECT_EQ(stored(1).crossover, std::nullopt) << c.what;
    }
    // Five cases but four writes, since the order edit on a bus that is off stores nothing.
    EXPECT_EQ(changes, 4) << "one notice per write";
    // Compares addresses: the lookup by id must return the stored bus itself and not a copy.
    EXPECT_EQ(page.bus(stored(1).id), &stored(1));
}

TEST_F(ConsoleCrossoverPresenterTest, TheSampleRateIsTheMixerPagesOwn) {
    ConsoleCrossoverPresenter page(state.buses(), state.meters());
    int changes = 0;
    auto connection2 = page.sampleRateChanged.connect([&changes] { ++changes; });
    TestWrite::set(state.meters().consoleSampleRate, 96000.0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(page.sampleRate(), 96000.0);
}

}  // namespace
}  // namespace veltro::testing
