/*
 * Checks how an edit to a bus's crossover becomes a write, and how the response plot gets its
 * bands and outlines. crossoverAfterEdit() takes the crossover shown and one edit, and returns
 * either the new value to store or nothing. The plot functions choose between the crossover alone
 * and the full chain, then evaluate each bus through a function passed in, which a spy replaces
 * here.
 */
#include "Views/MixerPages/Core/CrossoverEditing.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "Models/OutputBusConfig.hpp"
#include "Views/MixerPages/Core/ConsoleResponsePlan.hpp"

namespace veltro {
namespace {

using FT = CrossoverConfig::FilterType;

CrossoverConfig xo(FT type, float hz, std::int64_t order) { return CrossoverConfig{type, hz, order}; }

TEST(CrossoverEditing, EachEditChangesOnlyItsFieldOfTheShownCrossover) {
    const std::optional<CrossoverConfig> none;
    const struct {
        const char* what;
        std::optional<CrossoverConfig> shown;
        CrossoverEdit edit;
        // The two levels of optional mean different things: an empty outer value is no write at
        // all, while a CrossoverWrite holding nullopt is a write that clears the crossover.
        // Frequency and order edits without a crossover give the first, and switching off gives
        // the second. Choosing a type without one starts from 80 Hz and order 4.
        std::optional<CrossoverWrite> expected;
    } cases[] = {
        {"off with a crossover", xo(FT::highPass, 120.0f, 8), CrossoverOff{}, CrossoverWrite{std::nullopt}},
        {"off without one", none, CrossoverOff{}, CrossoverWrite{std::nullopt}},
        {"high pass switched on", none, FT::highPass, CrossoverWrite{xo(FT::highPass, 80.0f, 4)}},
        {"low pass switched on", none, FT::lowPass, CrossoverWrite{xo(FT::lowPass, 80.0f, 4)}},
        {"type change keeps frequency and order", xo(FT::highPass, 120.0f, 8), FT::lowPass,
         CrossoverWrite{xo(FT::lowPass, 120.0f, 8)}},
        {"same type again", xo(FT::lowPass, 95.0f, 2), FT::lowPass, CrossoverWrite{xo(FT::lowPass, 95.0f, 2)}},
        {"frequency keeps type and order", xo(FT::lowPass, 80.0f, 4), CrossoverFrequencyEdit{2500.0f},
         CrossoverWrite{xo(FT::lowPass, 2500.0f, 4)}},
        {"frequency keeps an order of 6", xo(FT::highPass, 100.0f, 6), CrossoverFrequencyEdit{63.0f},
         CrossoverWrite{xo(FT::highPass, 63.0f, 6)}},
        {"frequency at or above half the rate is not clamped", xo(FT::highPass, 100.0f, 4),
         CrossoverFrequencyEdit{20000.0f}, CrossoverWrite{xo(FT::highPass, 20000.0f, 4)}},
        {"frequency without a crossover", none, CrossoverFrequencyEdit{200.0f}, std::nullopt},
        {"order keeps type and frequency", xo(FT::highPass, 120.0f, 6), CrossoverOrderEdit{2},
         CrossoverWrite{xo(FT::highPass, 120.0f, 2)}},
        {"order without a crossover", none, CrossoverOrderEdit{8}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(crossoverAfterEdit(c.shown, c.edit), c.expected) << c.what;
}

TEST(ConsoleResponsePlan, BandTextIsTheCrossoverAloneOrTheCombinedChain) {
    OutputBusConfig bus("Sub", "sink");
    EXPECT_EQ(mixerpages::responseBandText(bus, true), "[]");
    bus.peqJSON = PEQText(R"([{"type":"peaking","freq":1000,"q":1,"gain":6}])");
    EXPECT_EQ(mixerpages::responseBandText(bus, true), "[]") << "the user's bands are not drawn in crossover-only mode";
    bus.crossover = CrossoverConfig{FT::lowPass, 80.0f, 4};
    EXPECT_EQ(mixerpages::responseBandText(bus, true), bus.crossover->toPEQJSON());
    EXPECT_EQ(mixerpages::responseBandText(bus, false), bus.combinedPEQJSON(false));
    // Three bands: the user's single peaking band plus two for the crossover, as an order of 4 is
    // built from two second-order sections.
    EXPECT_EQ(EQBandUI::fromJSON(mixerpages::responseBandText(bus, false)).size(), 3u);
    // A user text that is not a bracketed array stands alone and reads as no band.
    bus.peqJSON = PEQText(R"({"type":"peaking"})");
    // The crossover is still set at this point, yet the combined text yields no band at all.
    EXPECT_TRUE(EQBandUI::fromJSON(mixerpages::responseBandText(bus, false)).empty());
}

TEST(ConsoleResponsePlan, OneOutlinePerBusEachFromOneEvaluation) {
    std::vector<OutputBusConfig> buses{{"A", "a"}, {"B", "b"}};
    buses[1].crossover = CrossoverConfig{FT::highPass, 80.0f, 4};
    std::vector<std::string> texts;
    // Records each text it is asked to evaluate and answers with zeros, one per frequency, so the
    // test needs no real filter calculation.
    const EQResponseFunction spy = [&](const std::string& text, double rate, const std::vector<float>& f) {
        texts.push_back(text);
        EXPECT_EQ(rate, 44100.0);
        return std::optional<std::vector<float>>(std::vector<float>(f.size(), 0.0f));
    };
    const auto outlines = mixerpages::responseOutlines(buses, true, 600.0, 200.0, 44100.0, spy);
    ASSERT_EQ(outlines.size(), 2u);
    EXPECT_EQ(outlines[0].points.size(), 301u);
    // Two calls for two buses: bus A is evaluated although it has no crossover, and neither bus is
    // evaluated twice.
    ASSERT_EQ(texts.size(), 2u);
    // The calls follow bus order, so the second text is that of B, whose order 4 gives two bands.
    EXPECT_EQ(EQBandUI::fromJSON(texts[1]).size(), 2u);
}

}  // namespace
}  // namespace veltro
