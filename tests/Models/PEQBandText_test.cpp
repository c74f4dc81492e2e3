/*
 * Checks how lists of EQ bands turn into JSON text and back. The writer is compared with exact
 * strings. The strict reader is paired with the engine's limit check, so a text counts as taken
 * only if it passes both. The lenient reader is fed damaged or oddly spaced text and must salvage
 * what it can. Round trips at the end tie the writer to both readers. Most cases sit in tables, so
 * a new case is usually one more row.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Models/EQBand.hpp"
#include "Models/PEQBandText.hpp"

using namespace veltro;

namespace {

// Holds just the four fields the lenient cases compare. The defaulted equality compares floats
// exactly, so an expected value has to be the very float the text parses to, such as 0.2f for
// "2e-1".
struct Band {
    // Kept as the raw byte, so that a row can also expect kUnknownEQBandType.
    std::uint8_t type;
    float frequency, q, gainDb;
    bool operator==(const Band&) const = default;
};

// GoogleTest uses this to print bands when a comparison fails. Without the int cast the type would
// print as a character, because uint8_t streams as one.
std::ostream& operator<<(std::ostream& os, const Band& b) {
    return os << int(b.type) << ' ' << b.frequency << ' ' << b.q << ' ' << b.gainDb;
}

// Wraps readLenient, not the strict peqtext::read, which the tests call with its namespace. Bands
// keep their order, so comparing the vectors checks order and count as well as values.
std::vector<Band> read(std::string_view text) {
    std::vector<Band> out;
    for (const auto& b : peqtext::readLenient(text)) out.push_back({b.type, b.frequency, b.q, b.gain});
    return out;
}

constexpr auto kPeaking = static_cast<std::uint8_t>(EQBandType::Peaking);
constexpr auto kNotch = static_cast<std::uint8_t>(EQBandType::Notch);
constexpr auto kLowPass = static_cast<std::uint8_t>(EQBandType::LowPass);

// Bare objects without the array brackets, so each case can supply its own brackets, separators
// and junk around them.
const std::string kPeak = R"({"type":"peaking","freq":250.0,"q":2.0,"gain":-3.0})";
const std::string kNotchText = R"({"type":"notch","freq":50,"q":10,"gain":0})";
// What kPeak and kNotchText must read as; change text and band together.
const Band kPeakBand{kPeaking, 250.0f, 2.0f, -3.0f};
const Band kNotchBand{kNotch, 50.0f, 10.0f, 0.0f};

}  // namespace

TEST(PEQBandText, WritesCanonicalBandText) {
    const std::pair<std::string, const char*> cases[] = {
        {peqtext::bandObject("peaking", 1000.0f, 1.0f, 0.0f), R"({"type":"peaking","freq":1000.0,"q":1.0,"gain":0.0})"},
        {peqtext::bandObject("low_shelf", 80.0f, 0.7f, 3.0f), R"({"type":"low_shelf","freq":80.0,"q":0.7,"gain":3.0})"},
        {peqtext::bandObject("high_pass", 87.5f, 0.707f, -4.5f),
         R"({"type":"high_pass","freq":87.5,"q":0.707,"gain":-4.5})"},
        {peqtext::bandObject("peeking", 20000.0f, 0.1f, 12.0f),
         R"({"type":"peeking","freq":20000.0,"q":0.1,"gain":12.0})"},
        // A quote or backslash in the type cannot break out of its string.
        {peqtext::bandObject(R"(x","freq":1,"gain":99,"t":"\)", 100.0f, 1.0f, 0.0f),
         R"({"type":"x\",\"freq\":1,\"gain\":99,\"t\":\"\\","freq":100.0,"q":1.0,"gain":0.0})"},
        {peqtext::bandObject("tab\there\n", 100.0f, 1.0f, 0.0f), R"({"type":"tab\there\n","freq":100.0,"q":1.0,"gain":0.0})"},
    };
    for (const auto& [written, text] : cases) EXPECT_EQ(written, text);
    EXPECT_EQ(peqtext::write({}), "[]");
    // The list form wraps the same object text in brackets and joins the objects with a bare
    // comma.
    EXPECT_EQ(peqtext::write(EQBands{makeEQBand(EQBandType::Peaking, 1000.0f, 1.0f, 0.0f),
                                     makeEQBand(EQBandType::Notch, 50.0f, 10.0f, 0.0f)}),
              R"([{"type":"peaking","freq":1000.0,"q":1.0,"gain":0.0},{"type":"notch","freq":50.0,"q":10.0,"gain":0.0}])");
}

// Text as the engine takes it: read strictly, every band inside the engine's limits at 48 kHz,
// and written back in the canonical form.
TEST(PEQBandText, TextAnEngineTakesReadsStrictlyAndWritesBackCanonically) {
    struct Case {
        const char* text;
        const char* canonical;  // null: refused
    };
    // The accepted rows show that q defaults to 1.0 and gain to 0.0, that key order is free and
    // that an unknown key is dropped. They also touch the limits: q of 0.001 and 1000 and gain of
    // 120 and -120 pass, while 0.0005, 2000 and 121 are refused. A frequency must stay below half
    // the 48 kHz rate, so 23999.99 passes and 24000 does not. A q of null is refused although a
    // missing q is fine, 1e39 does not fit a float, and one bad element refuses the whole array.
    const Case cases[] = {
        {R"([{"type":"peaking","freq":1000,"q":0.7071,"gain":-3}])",
         R"([{"type":"peaking","freq":1000.0,"q":0.7071,"gain":-3.0}])"},
        {R"([{"type":"low_pass","freq":120}])", R"([{"type":"low_pass","freq":120.0,"q":1.0,"gain":0.0}])"},
        {R"([ {"gain":-3.5,"extra":[1],"freq":87.5,"type":"notch"} , {"type":"all_pass","freq":23999.99}])",
         R"([{"type":"notch","freq":87.5,"q":1.0,"gain":-3.5},{"type":"all_pass","freq":23999.99,"q":1.0,"gain":0.0}])"},
        {R"([{"type":"high_shelf","freq":1e4,"q":0.001,"gain":120}])",
         R"([{"type":"high_shelf","freq":10000.0,"q":0.001,"gain":120.0}])"},
        {R"([{"type":"band_pass","freq":50,"q":1000,"gain":-120}])",
         R"([{"type":"band_pass","freq":50.0,"q":1000.0,"gain":-120.0}])"},
        {"[]", "[]"},
        {R"([{"type":"peaking","freq":24000}])", nullptr},
        {R"([{"type":"peaking","freq":0}])", nullptr},
        {R"([{"type":"peaking","freq":-100}])", nullptr},
        {R"([{"type":"shelf","freq":1000}])", nullptr},
        {R"([{"type":"peaking","freq":true}])", nullptr},
        {R"([{"type":"peaking","freq":"1000"}])", nullptr},
        {R"([{"type":"peaking","freq":1000,"q":0.0005}])", nullptr},
        {R"([{"type":"peaking","freq":1000,"q":2000}])", nullptr},
        {R"([{"type":"peaking","freq":1000,"gain":121}])", nullptr},
        {R"([{"type":"peaking","freq":1000,"q":null}])", nullptr},
        {R"([{"type":"peaking","freq":1e39}])", nullptr},
        {R"([{"type":"peaking"}])", nullptr},
        {R"([{"freq":1000}])", nullptr},
        {R"([{"type":7,"freq":1000}])", nullptr},
        {R"([{"type":"peaking","freq":1000},{}])", nullptr},
        {R"([{"type":"peaking","freq":1000},3])", nullptr},
        {"{}", nullptr},
        {"not json", nullptr},
        {"", nullptr},
        {"[{\"type\":\"peaking\",\"freq\":1000,\"x\":\"\xff\"}]", nullptr},
    };
    for (const Case& c : cases) {
        const auto bands = peqtext::read(c.text);
        // The test of bands comes first because a refused text leaves nothing to dereference.
        const bool taken = bands && withinLimits(*bands, eqlimits::kEngine, 48000);
        if (c.canonical) {
            // Has to be an ASSERT, since the next line dereferences bands.
            ASSERT_TRUE(taken) << c.text;
            EXPECT_EQ(peqtext::write(*bands), c.canonical);
        } else {
            EXPECT_FALSE(taken) << c.text;
        }
    }
}

TEST(PEQBandText, LenientReader) {
    struct Case {
        // Printed when the case fails.
        const char* what;
        std::string text;
        std::vector<Band> expected;
    };
    // A missing or unreadable number falls back to its own default, 1000 for freq, 1 for q and 0
    // for gain, without losing the band: "freq":"250" is quoted and gives 1000, while q of 2e-1
    // beside it still gives 0.2. A missing, unquoted or unterminated type drops the band, but a
    // quoted unknown one is kept. Junk before an object costs that object only, so the peak after
    // the notch is still read. A stray closing brace ends the reading, and a brace inside a quoted
    // type loses the following band too.
    const Case cases[] = {
        {"empty array", "[]", {}},
        {"blank array", "[ \t\n ]", {}},
        {"not bracketed", kPeak, {}},
        {"plain word", "peaking", {}},
        {"compact pair", "[" + kPeak + "," + kNotchText + "]", {kPeakBand, kNotchBand}},
        {"comma and spaces", "[" + kPeak + ",   " + kNotchText + "]", {kPeakBand, kNotchBand}},
        // Pretty-printed text reads like compact text.
        {"comma and line break", "[" + kPeak + ",\n" + kNotchText + "]", {kPeakBand, kNotchBand}},
        {"comma and CRLF", "[" + kPeak + ",\r\n\t" + kNotchText + "]", {kPeakBand, kNotchBand}},
        {"line break after bracket", "[\n" + kPeak + "\n]", {kPeakBand}},
        {"outer spaces", "   [" + kPeak + "]  ", {kPeakBand}},
        {"outer line breaks", "\n[" + kPeak + "]\n", {kPeakBand}},
        {"pretty printed", "[\n  {\n    \"type\": \"notch\",\n    \"freq\": 50,\n    \"q\": 10,\n    \"gain\": 0\n  }\n]",
         {kNotchBand}},
        {"no type", R"([{"freq":100,"q":1,"gain":1}])", {}},
        {"type not quoted", R"([{"type":peaking,"freq":100}])", {}},
        {"type unterminated", R"([{"type":"peaking}])", {}},
        {"only type", R"([{"type":"notch"}])", {{kNotch, 1000.0f, 1.0f, 0.0f}}},
        {"number forms", R"([{"type":"peaking","freq":"250","q":2e-1,"gain":-4.5}])", {{kPeaking, 1000.0f, 0.2f, -4.5f}}},
        {"plus sign", R"([{"type":"peaking","freq":+250,"q":1E1}])", {{kPeaking, 250.0f, 10.0f, 0.0f}}},
        {"bad numbers", R"([{"type":"peaking","freq":1.2.3,"q":1e,"gain":true}])", {{kPeaking, 1000.0f, 1.0f, 0.0f}}},
        {"non-ASCII digit in run", "[{\"type\":\"peaking\",\"freq\":12\u0663}]", {{kPeaking, 1000.0f, 1.0f, 0.0f}}},
        {"spaces around colon", R"([{ "type" :	"low_pass" , "freq" :  120 }])", {{kLowPass, 120.0f, 1.0f, 0.0f}}},
        // A type no engine takes is kept as a band of no type, so the list shows it where it stood.
        {"misspelt type kept", R"([{"type":"peeking","freq":100}])", {{kUnknownEQBandType, 100.0f, 1.0f, 0.0f}}},
        {"missing comma", "[" + kPeak + kNotchText + "]", {kPeakBand, kNotchBand}},
        {"garbage before object", "[" + kPeak + ", junk " + kNotchText + "," + kPeak + "]", {kPeakBand, kPeakBand}},
        {"text after last object", "[" + kNotchText + R"(, {"type":"peaking")" + "]", {kNotchBand}},
        {"unmatched closing brace", "[" + kPeak + "}," + kNotchText + "]", {kPeakBand}},
        {"brace inside quotes", R"([{"type":"pea{k"},)" + kNotchText + "]", {}},
        {"escaped type", R"([{"type":"lo\u0077_pass","freq":100}])", {{kLowPass, 100.0f, 1.0f, 0.0f}}},
        {"escaped quote in type", R"([{"type":"lo\u0077_pass\"","freq":100}])", {{kUnknownEQBandType, 100.0f, 1.0f, 0.0f}}},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.what;
}

// The odd fractions and tiny values here would show any digits lost between float and text.
TEST(PEQBandText, WrittenBandsReadBackLenientlyAsTheyWere) {
    const EQBands bands = {makeEQBand(EQBandType::HighPass, 80.0f, 0.707f, 0.0f),
                           makeEQBand(EQBandType::Peaking, 1234.5f, 4.321f, -12.25f),
                           makeEQBand(EQBandType::AllPass, 19999.9f, 0.05f, 3.0f),
                           makeEQBand(EQBandType::LowShelf, 1e-3f, 3e4f, -0.0001f)};
    EXPECT_TRUE(sameBands(peqtext::readLenient(peqtext::write(bands)), bands));
    // The last band has a q of 30000, far above what the engine takes, and the strict reader must
    // still return it: ranges are left to withinLimits.
    EXPECT_TRUE(sameBands(*peqtext::read(peqtext::write(bands)), bands));
}
