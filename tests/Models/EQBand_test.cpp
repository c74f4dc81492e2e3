/*
 * Tests EQ bands as values and as text, and how an output bus combines them. It covers the band
 * type table, the limit checks and the text reader and writer, then PEQBandText, which holds a
 * text together with the bands read from it, and OutputBusConfig, which joins a crossover with
 * user bands. Cases mostly sit in tables whose row name or text goes into the failure message. The
 * text and bus tests compare bands with sameBands, so when its own test fails their results prove
 * little.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Models/EQBand.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/PEQBandText.hpp"

using namespace veltro;

namespace {

constexpr float kInfF = std::numeric_limits<float>::infinity();
// NaN makes each ordered comparison false, so a limit check that looks for a value below the
// minimum or above the maximum would let it pass. The limit table needs it for that reason.
constexpr float kNaNF = std::numeric_limits<float>::quiet_NaN();

}  // namespace

// Walks kEQBandTypes beside a hand-written list, so an entry that is moved, renamed or added has
// to be changed here too. The position doubles as the numeric code: index 5 is "notch", whose enum
// value must be 5, and the lookups by code and by text must lead back to that entry.
TEST(EQBand, OneListOfTypesServesTheLibraryCodesTheTextsAndThePickers) {
    const std::pair<const char*, const char*> expected[] = {
        {"peaking", "Peaking"},   {"low_shelf", "Low Shelf"}, {"high_shelf", "High Shelf"}, {"low_pass", "Low Pass"},
        {"high_pass", "High Pass"}, {"notch", "Notch"},       {"band_pass", "Band Pass"},   {"all_pass", "All Pass"},
    };
    ASSERT_EQ(kEQBandTypes.size(), std::size(expected));
    for (std::size_t i = 0; i < kEQBandTypes.size(); ++i) {
        const EQBandTypeInfo& info = kEQBandTypes[i];
        const auto code = static_cast<std::uint8_t>(info.type);
        EXPECT_EQ(static_cast<std::size_t>(info.type), i) << info.text;  // picker order is code order
        EXPECT_EQ(info.text, expected[i].first);
        EXPECT_EQ(info.label, expected[i].second);
        EXPECT_EQ(eqBandTypeFromText(info.text), info.type);
        EXPECT_EQ(eqBandTypeCode(info.text), code);
        EXPECT_EQ(eqBandTypeText(code), info.text);
        EXPECT_EQ(eqBandTypeLabel(code), info.label);
        EXPECT_EQ(eqBandTypeIndex(code), i);
    }
    EXPECT_FALSE(eqBandTypeFromText("Peaking"));
    EXPECT_FALSE(eqBandTypeFromText("shelf"));
    // A type text no type has: a code no picker, text or label has.
    for (const std::uint8_t code : {std::uint8_t{8}, eqBandTypeCode("shelf"), eqBandTypeCode("")}) {
        // Code 8 is the first past the eight entries; the other two are what eqBandTypeCode gives
        // for text it does not know. A caller must be ready for an empty text, an empty label and
        // no index.
        EXPECT_EQ(eqBandTypeText(code), "");
        EXPECT_EQ(eqBandTypeLabel(code), "");
        EXPECT_FALSE(eqBandTypeIndex(code));
    }
    EXPECT_EQ(eqBandTypeCode("Peaking"), kUnknownEQBandType);
}

// Runs each band through checkEQBand against the engine's limits at 48 kHz and against the control
// API's. Neither set contains the other: Q 0.0009 passes only the API, Q 1000 and a band_pass only
// the engine.
TEST(EQBand, LimitsAtEachBoundAndJustPast) {
    using F = EQBandFault;
    struct Row {
        const char* name;
        EQBandType type;
        float frequency, q, gain;
        F engine;  // eqlimits::kEngine at 48 kHz
        F api;     // eqlimits::kControlAPI
    };
    // Each row puts at most one field out of range, so the table says nothing of which fault wins
    // when two apply. Frequency bounds are exclusive, as 0 and 24000 are refused, while the
    // engine's gain and Q bounds are inclusive: gain 120 passes and 120.01 does not.
    const std::vector<Row> rows = {
        {"plain", EQBandType::Peaking, 1000.0f, 1.0f, 0.0f, F::none, F::none},
        {"band_pass", EQBandType::BandPass, 1000.0f, 1.0f, 0.0f, F::none, F::type},
        {"freq 0", EQBandType::Notch, 0.0f, 1.0f, 0.0f, F::frequency, F::frequency},
        {"freq negative", EQBandType::Notch, -1.0f, 1.0f, 0.0f, F::frequency, F::frequency},
        {"freq just above 0", EQBandType::Notch, 1e-3f, 1.0f, 0.0f, F::none, F::none},
        {"freq just below 24 kHz", EQBandType::Notch, 23999.9f, 1.0f, 0.0f, F::none, F::none},
        {"freq 24 kHz", EQBandType::Notch, 24000.0f, 1.0f, 0.0f, F::frequency, F::frequency},
        {"freq infinite", EQBandType::Notch, kInfF, 1.0f, 0.0f, F::frequency, F::frequency},
        {"freq NaN", EQBandType::Notch, kNaNF, 1.0f, 0.0f, F::frequency, F::frequency},
        {"q 0", EQBandType::Peaking, 1000.0f, 0.0f, 0.0f, F::q, F::q},
        {"q below the engine's 0.001", EQBandType::Peaking, 1000.0f, 0.0009f, 0.0f, F::q, F::none},
        {"q 0.001", EQBandType::Peaking, 1000.0f, 0.001f, 0.0f, F::none, F::none},
        {"q 100", EQBandType::Peaking, 1000.0f, 100.0f, 0.0f, F::none, F::none},
        {"q 100.01", EQBandType::Peaking, 1000.0f, 100.01f, 0.0f, F::none, F::q},
        {"q 1000", EQBandType::Peaking, 1000.0f, 1000.0f, 0.0f, F::none, F::q},
        {"q 1000.1", EQBandType::Peaking, 1000.0f, 1000.1f, 0.0f, F::q, F::q},
        {"q NaN", EQBandType::Peaking, 1000.0f, kNaNF, 0.0f, F::q, F::q},
        {"gain +30", EQBandType::Peaking, 1000.0f, 1.0f, 30.0f, F::none, F::none},
        {"gain -30", EQBandType::Peaking, 1000.0f, 1.0f, -30.0f, F::none, F::none},
        {"gain 30.01", EQBandType::Peaking, 1000.0f, 1.0f, 30.01f, F::none, F::gain},
        {"gain +120", EQBandType::Peaking, 1000.0f, 1.0f, 120.0f, F::none, F::gain},
        {"gain -120", EQBandType::Peaking, 1000.0f, 1.0f, -120.0f, F::none, F::gain},
        {"gain 120.01", EQBandType::Peaking, 1000.0f, 1.0f, 120.01f, F::gain, F::gain},
        {"gain -infinity", EQBandType::Peaking, 1000.0f, 1.0f, -kInfF, F::gain, F::gain},
    };
    for (const Row& row : rows) {
        const EQBand band = makeEQBand(row.type, row.frequency, row.q, row.gain);
        EXPECT_EQ(checkEQBand(band, eqlimits::kEngine, 48000.0), row.engine) << row.name;
        EXPECT_EQ(checkEQBand(band, eqlimits::kControlAPI), row.api) << row.name;
    }
    // The engine's frequency bound is half its rate, exact for odd rates too.
    const EQBand half = makeEQBand(EQBandType::Notch, 22050.0f, 1.0f, 0.0f);
    // The band sits at 22050 Hz. At 44100 the bound is also 22050 and, being exclusive, refuses
    // it; at 44101 it is 22050.5 and lets it through. Halving the rate as an integer would give
    // 22050 both times and fail the second check.
    EXPECT_EQ(checkEQBand(half, eqlimits::kEngine, 44100.0), EQBandFault::frequency);
    EXPECT_EQ(checkEQBand(half, eqlimits::kEngine, 44101.0), EQBandFault::none);
    EXPECT_EQ(checkEQBand(half, eqlimits::kEngine), EQBandFault::none);  // no rate known
    EQBand unknown = half;
    // The type is stored as a raw code, so a value outside the enum can be set directly. The type
    // is refused even when no rate is given.
    unknown.type = 9;
    EXPECT_EQ(checkEQBand(unknown, eqlimits::kEngine), EQBandFault::type);
}

// Reads each text, then writes the bands back and compares with the canonical form. One bad
// element refuses the whole list. A missing q or gain becomes 1.0 or 0.0, but freq has no default.
TEST(EQBand, BandTextIsReadWholeOrNotAtAllAndWrittenCanonically) {
    struct Case {
        const char* text;
        std::optional<std::string> written;  // nothing: refused
    };
    // Canonical form fixes the key order type, freq, q, gain, drops other keys such as id and
    // writes whole numbers with .0. A null q is refused and not treated as missing; gain 1e300 is
    // refused too, as a 32-bit float ends near 3.4e38.
    const std::vector<Case> cases = {
        {"[]", "[]"},
        {" [ \n ] ", "[]"},
        {R"([{"type":"peaking","freq":1000,"q":0.7071,"gain":-3}])",
         R"([{"type":"peaking","freq":1000.0,"q":0.7071,"gain":-3.0}])"},
        {R"([{"gain":2,"freq":80,"type":"low_shelf","id":7}])",
         R"([{"type":"low_shelf","freq":80.0,"q":1.0,"gain":2.0}])"},
        {R"([{"type":"low_pass","freq":120}])", R"([{"type":"low_pass","freq":120.0,"q":1.0,"gain":0.0}])"},
        // Range is not the reader's business.
        {R"([{"type":"notch","freq":-5,"q":5000}])", R"([{"type":"notch","freq":-5.0,"q":5000.0,"gain":0.0}])"},
        {"", std::nullopt},
        {"{}", std::nullopt},
        {"not json", std::nullopt},
        {R"({"type":"peaking","freq":1000})", std::nullopt},
        {R"([{"type":"peaking","freq":1000},{}])", std::nullopt},
        {R"([{"type":"shelf","freq":1000}])", std::nullopt},
        {R"([{"type":"Peaking","freq":1000}])", std::nullopt},
        {R"([{"type":"peaking","freq":true}])", std::nullopt},
        {R"([{"type":"peaking","freq":"1000"}])", std::nullopt},
        {R"([{"type":"peaking","q":1}])", std::nullopt},
        {R"([{"type":"peaking","freq":1000,"q":null}])", std::nullopt},
        {R"([{"type":"peaking","freq":1000,"gain":1e300}])", std::nullopt},
        {R"([{"type":"peaking","freq":1000}, 5])", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto bands = peqtext::read(c.text);
        // Must stop here on a mismatch, because the lines below dereference c.written whenever
        // bands were read.
        ASSERT_EQ(bands.has_value(), c.written.has_value()) << c.text;
        if (bands) {
            EXPECT_EQ(peqtext::write(*bands), *c.written) << c.text;
            EXPECT_TRUE(sameBands(*peqtext::read(*c.written), *bands)) << c.text;
        }
    }
}

TEST(EQBand, TextKeepsWhatArrivedAndItsBandsAreReadOnce) {
    const PEQBandText spaced(R"([ {"type":"notch", "freq":50} ])");
    EXPECT_EQ(spaced.text(), R"([ {"type":"notch", "freq":50} ])");
    ASSERT_TRUE(spaced.bands());
    ASSERT_EQ(spaced.bands()->size(), 1u);
    EXPECT_EQ(spaced.bands()->front().type, static_cast<std::uint8_t>(EQBandType::Notch));
    EXPECT_EQ(spaced.bands()->front().frequency, 50.0f);

    const PEQBandText garbage("not band text");
    EXPECT_EQ(garbage, "not band text");
    EXPECT_FALSE(garbage.bands());

    const PEQBandText made(EQBands{makeEQBand(EQBandType::HighShelf, 8000.0f, 0.7f, 2.5f)});
    // The float nearest 0.7 is slightly below it, so the writer has to pick the short decimal that
    // reads back to the same float.
    EXPECT_EQ(made, std::string(R"([{"type":"high_shelf","freq":8000.0,"q":0.7,"gain":2.5}])"));
    EXPECT_TRUE(sameBands(*made.bands(), *PEQBandText(made.text()).bands()));

    // The views show the bands read; where there are none, what the lenient reader finds, read
    // once with the text.
    EXPECT_TRUE(sameBands(spaced.shownBands(), *spaced.bands()));
    EXPECT_TRUE(sameBands(made.shownBands(), *made.bands()));
    EXPECT_TRUE(garbage.shownBands().empty());
    // The strict reader refuses this text. The lenient one still yields two bands: tilt gets
    // kUnknownEQBandType, and the frequency given as a string is replaced by the default 1000.
    const PEQBandText lenient(R"([{"type":"tilt","freq":100},{"type":"notch","freq":"50"}])");
    EXPECT_FALSE(lenient.bands());
    EXPECT_TRUE(sameBands(lenient.shownBands(), EQBands{EQBand{100.0f, 1.0f, 0.0f, kUnknownEQBandType},
                                                        makeEQBand(EQBandType::Notch, 1000.0f, 1.0f, 0.0f)}));
    const PEQBandText copied = lenient;
    EXPECT_TRUE(sameBands(copied.shownBands(), lenient.shownBands()));
}

TEST(EQBand, SameBandsComparesTypesAndValueBits) {
    const EQBand band = makeEQBand(EQBandType::Peaking, 1000.0f, 1.0f, -0.0f);
    EQBand nan = band;
    nan.gain = kNaNF;
    const struct {
        const char* what;
        EQBands a, b;
        bool same;
    } cases[] = {
        {"both empty", {}, {}, true},
        {"equal", {band, nan}, {band, nan}, true},  // a NaN is the same text as itself
        {"one more", {band}, {band, band}, false},
        {"type", {band}, {makeEQBand(EQBandType::Notch, 1000.0f, 1.0f, -0.0f)}, false},
        {"zero's sign", {band}, {makeEQBand(EQBandType::Peaking, 1000.0f, 1.0f, 0.0f)}, false},
        {"frequency", {band}, {makeEQBand(EQBandType::Peaking, 1001.0f, 1.0f, -0.0f)}, false},
        {"q", {band}, {makeEQBand(EQBandType::Peaking, 1000.0f, 1.5f, -0.0f)}, false},
        {"order", {band, nan}, {nan, band}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(sameBands(c.a, c.b), c.same) << c.what;
}

// The bands the engine loads are what the combined text would read as, for every
// shape of user text the combined text handles.
TEST(EQBand, CombinedBandsAreTheCombinedTextAsValues) {
    // Four crossovers, ten user texts and both bypass states give 80 combinations. The order 1
    // crossover renders no stage, and the two adjoining arrays are each a band list while the
    // whole is not.
    const std::vector<std::optional<CrossoverConfig>> crossovers = {
        std::nullopt,
        CrossoverConfig{CrossoverConfig::FilterType::highPass, 120.0f, 2},
        CrossoverConfig{CrossoverConfig::FilterType::lowPass, 87.5f, 8},
        CrossoverConfig{CrossoverConfig::FilterType::lowPass, 80.0f, 1},
    };
    const std::vector<std::optional<std::string>> users = {
        std::nullopt,
        "[]",
        "",
        "  ",
        "[ \n ]",
        R"(  [ {"type":"peaking","freq":1000,"q":0.7,"gain":-3}, {"type":"notch","freq":50} ]  )",
        R"({"type":"peaking","freq":1000})",
        "not band text",
        R"([{"type":"peaking","freq":1000}][{"type":"notch","freq":50}])",
        R"([{"type":"band_pass","freq":300,"q":2}])",
    };
    for (const auto& crossover : crossovers) {
        for (const auto& user : users) {
            OutputBusConfig c("Bus", "dev");
            c.crossover = crossover;
            c.userBands = user ? std::optional<PEQBandText>(PEQBandText(*user)) : std::nullopt;
            for (const bool bypass : {false, true}) {
                // Two routes to one answer: the combined text is rendered and read back, while
                // combinedBands gives values. A change to one route alone shows up as a difference
                // here.
                const std::string text = c.combinedPEQJSON(bypass);
                const auto fromText = peqtext::read(text);
                const auto values = c.combinedBands(bypass);
                // With bypass off, user text such as "not band text" makes the combined text
                // unreadable, and then combinedBands must give nothing rather than the crossover
                // alone. With bypass on the user text is left out, so the same bus yields bands.
                ASSERT_EQ(values.has_value(), fromText.has_value()) << text;
                if (values) {
                    EXPECT_TRUE(sameBands(*values, *fromText)) << text;
                }
            }
        }
    }
}

TEST(EQBand, UserTextIsTakenOnlyWhenItAndTheCombinedBandsAreInsideTheEngine) {
    OutputBusConfig c("Bus", "dev");
    const char* ok = R"([{"type":"peaking","freq":1000,"q":1,"gain":-3}])";
    const char* high = R"([{"type":"peaking","freq":30000}])";
    EXPECT_TRUE(c.acceptsUserPEQ(PEQBandText(ok), 48000.0));
    EXPECT_TRUE(c.acceptsUserPEQ(PEQBandText("[]"), 48000.0));
    EXPECT_FALSE(c.acceptsUserPEQ(PEQBandText(""), 48000.0));
    EXPECT_FALSE(c.acceptsUserPEQ(PEQBandText("not band text"), 48000.0));
    EXPECT_FALSE(c.acceptsUserPEQ(PEQBandText(high), 48000.0));
    // Half of 96000 is 48000, so 30000 Hz would fit the engine here; the narrower limit for stored
    // bands refuses it.
    EXPECT_FALSE(c.acceptsUserPEQ(PEQBandText(high), 96000.0)) << "beyond what a stored EQ holds at any rate";
    // A crossover that no engine at this rate takes refuses any user text with it.
    c.crossover = CrossoverConfig{CrossoverConfig::FilterType::lowPass, 30000.0f, 2};
    // This text passed above; the crossover, past the 24000 Hz bound, now makes the combined bands
    // unacceptable.
    EXPECT_FALSE(c.acceptsUserPEQ(PEQBandText(ok), 48000.0));

    // Stored configurations: no text, or one inside what a stored EQ holds.
    OutputBusConfig stored("Bus", "dev");
    EXPECT_TRUE(stored.hasUsableUserPEQ());
    // Gain 31 is refused although the engine takes up to 120, since stored text is held to the
    // narrower range.
    for (const auto& [text, usable] : std::vector<std::pair<const char*, bool>>{
             {"[]", true}, {high, false}, {ok, true}, {"not band text", false},
             {R"([{"type":"peaking","freq":1000,"gain":31}])", false}, {R"([{"type":"notch","freq":0}])", false}}) {
        stored.userBands = PEQBandText(text);
        EXPECT_EQ(stored.hasUsableUserPEQ(), usable) << text;
    }
}
