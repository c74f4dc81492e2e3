/*
 * Checks the rules beneath the crossover page with plain values. An edit and the crossover shown
 * at the time go in, and the write to make, if there is one, comes out. The response plan then
 * turns buses into band text and into curve outlines, either for the crossover alone or for the
 * whole chain. A spy stands in for the response calculation, so its inputs can be compared band by
 * band.
 */
#include "Views/MixerPages/Crossover/Core/CrossoverEditing.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <vector>

#include "Models/EQBand.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/PEQBandText.hpp"
#include "Views/MixerPages/Common/Core/ConsoleResponsePlan.hpp"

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
        // Two kinds of empty are told apart here. No value means write nothing, while a
        // CrossoverWrite holding nullopt means store the bus without a crossover. So Off writes
        // even when there is nothing to remove, but a frequency or order edit without a crossover
        // does not.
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
    // A bus with neither crossover nor bands still gives a valid empty array, not an empty text.
    EXPECT_EQ(mixerpages::responseBandText(bus, true), "[]");
    bus.userBands = PEQBandText(R"([{"type":"peaking","freq":1000,"q":1,"gain":6}])");
    EXPECT_EQ(mixerpages::responseBandText(bus, true), "[]") << "the user's bands are not drawn in crossover-only mode";
    bus.crossover = CrossoverConfig{FT::lowPass, 80.0f, 4};
    EXPECT_EQ(mixerpages::responseBandText(bus, true), bus.crossover->toPEQJSON());
    EXPECT_EQ(mixerpages::responseBandText(bus, false), bus.combinedPEQJSON(false));
    // An order 4 crossover is two second-order sections, and the user's one peaking band makes
    // three.
    EXPECT_EQ(peqtext::readLenient(mixerpages::responseBandText(bus, false)).size(), 3u);
    // A user text that is not a bracketed array stands alone and reads as no band.
    bus.userBands = PEQBandText(R"({"type":"peaking"})");
    // The low pass set above is still on the bus, yet none of its sections appear: the user text
    // replaces the chain here.
    EXPECT_TRUE(peqtext::readLenient(mixerpages::responseBandText(bus, false)).empty());
}

TEST(ConsoleResponsePlan, OneOutlinePerBusEachFromOneEvaluation) {
    std::vector<OutputBusConfig> buses{{"A", "a"}, {"B", "b"}};
    buses[1].crossover = CrossoverConfig{FT::highPass, 80.0f, 4};
    std::vector<EQBands> evaluated;
    const EQResponseFunction spy = [&](std::span<const EQBand> bands, double rate, const std::vector<float>& f) {
        // The bands are copied because a span does not own them and may not outlive the call.
        evaluated.emplace_back(bands.begin(), bands.end());
        EXPECT_EQ(rate, 44100.0);
        // A flat response at 0 dB with one value for each frequency asked for, so that the plan
        // can draw an outline from it.
        return std::optional<std::vector<float>>(std::vector<float>(f.size(), 0.0f));
    };
    const auto outlines = mixerpages::responseOutlines(buses, true, 600.0, 200.0, 44100.0, spy);
    ASSERT_EQ(outlines.size(), 2u);
    // A width of 600 gives 301 points, which fits one every 2 units with both ends included: 600 /
    // 2 + 1.
    EXPECT_EQ(outlines[0].points.size(), 301u);
    ASSERT_EQ(evaluated.size(), 2u);
    // A bus without a crossover is still evaluated, with no bands, and so keeps its outline.
    EXPECT_TRUE(evaluated[0].empty());
    EXPECT_TRUE(sameBands(evaluated[1], buses[1].crossover->stages()));

    // A user text that reads only leniently is drawn as the views show it, alone.
    buses[0].userBands = PEQBandText(R"([{"type":"peaking","freq":"x","gain":6},{"type":"tilt","freq":300}])");
    // Clears the two entries of the first call, so the count below covers the second call alone.
    evaluated.clear();
    (void)mixerpages::responseOutlines(buses, false, 600.0, 200.0, 44100.0, spy);
    ASSERT_EQ(evaluated.size(), 2u);
    EXPECT_TRUE(sameBands(evaluated[0], buses[0].userBands->shownBands()));
    // Neither the frequency "x" nor the type "tilt" makes the lenient reading drop its band.
    EXPECT_EQ(evaluated[0].size(), 2u);
}

}  // namespace
}  // namespace veltro
