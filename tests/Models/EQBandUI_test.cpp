/*
 * Checks the conversion of equaliser bands to and from JSON text, and from typed bands. The writer
 * is held to exact text, while the reader is held to what it salvages from loose or damaged input.
 * Round trips then tie the two together, and a last test requires the direct route from typed
 * bands to match the route through text. Ids are not part of the text, so comparisons go field by
 * field and ids are only checked to differ.
 */
#include <gtest/gtest.h>

#include "Models/EQBandUI.hpp"
#include "Models/PEQBandText.hpp"

using namespace veltro;

namespace {

// Holds a band without its id. Each EQBandUI gets a new id, so whole objects would not suit an
// expected list.
struct Band {
    std::string type;
    float frequency, q, gainDb;
    bool operator==(const Band&) const = default;
};

// GoogleTest uses this to print a Band in a failed comparison. It is found by argument-dependent
// lookup, so it must stay in the same namespace as Band.
std::ostream& operator<<(std::ostream& os, const Band& b) {
    return os << b.type << ' ' << b.frequency << ' ' << b.q << ' ' << b.gainDb;
}

std::vector<Band> read(std::string_view text) {
    std::vector<Band> out;
    for (const auto& b : EQBandUI::fromJSON(text)) out.push_back({b.type, b.frequency, b.q, b.gainDb});
    return out;
}

// One sample writes its numbers with decimals and the other as integers, so cases using both cover
// both spellings.
const std::string kPeak = R"({"type":"peaking","freq":250.0,"q":2.0,"gain":-3.0})";
const std::string kNotch = R"({"type":"notch","freq":50,"q":10,"gain":0})";
const Band kPeakBand{"peaking", 250.0f, 2.0f, -3.0f};
const Band kNotchBand{"notch", 50.0f, 10.0f, 0.0f};

}  // namespace

TEST(EQBandUI, WritesCanonicalBandText) {
    // Whole numbers keep one decimal ("80.0") and others use short text ("0.707", not the float's
    // longer expansion). An unknown type such as "peeking" is written unchanged.
    const std::pair<EQBandUI, const char*> cases[] = {
        {EQBandUI(), R"({"type":"peaking","freq":1000.0,"q":1.0,"gain":0.0})"},
        {EQBandUI("low_shelf", 80.0f, 0.7f, 3.0f), R"({"type":"low_shelf","freq":80.0,"q":0.7,"gain":3.0})"},
        {EQBandUI("high_pass", 87.5f, 0.707f, -4.5f), R"({"type":"high_pass","freq":87.5,"q":0.707,"gain":-4.5})"},
        {EQBandUI("peeking", 20000.0f, 0.1f, 12.0f), R"({"type":"peeking","freq":20000.0,"q":0.1,"gain":12.0})"},
        // A quote or backslash in the type cannot break out of its string.
        {EQBandUI(R"(x","freq":1,"gain":99,"t":"\)", 100.0f, 1.0f, 0.0f),
         R"({"type":"x\",\"freq\":1,\"gain\":99,\"t\":\"\\","freq":100.0,"q":1.0,"gain":0.0})"},
        {EQBandUI("tab\there\n", 100.0f, 1.0f, 0.0f), R"({"type":"tab\there\n","freq":100.0,"q":1.0,"gain":0.0})"},
    };
    for (const auto& [band, text] : cases) EXPECT_EQ(band.toJSON(), text);
    EXPECT_EQ(EQBandUI::toJSON({}), "[]");
    EXPECT_EQ(EQBandUI::toJSON({EQBandUI(), EQBandUI("notch", 50.0f, 10.0f)}),
              R"([{"type":"peaking","freq":1000.0,"q":1.0,"gain":0.0},{"type":"notch","freq":50.0,"q":10.0,"gain":0.0}])");
    // Two default bands have equal contents, yet each construction must give a separate id.
    EXPECT_NE(EQBandUI().id, EQBandUI().id);
}

TEST(EQBandUI, TypesAndLabels) {
    const std::pair<const char*, const char*> expected[] = {
        {"peaking", "Peaking"},   {"low_shelf", "Low Shelf"}, {"high_shelf", "High Shelf"}, {"low_pass", "Low Pass"},
        {"high_pass", "High Pass"}, {"notch", "Notch"},       {"band_pass", "Band Pass"},   {"all_pass", "All Pass"},
    };
    ASSERT_EQ(EQBandUI::typeLabels().size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        // types() is compared by position, so its order is fixed by this test; labels are looked
        // up by type name.
        EXPECT_EQ(EQBandUI::types()[i], expected[i].first);
        EXPECT_EQ(EQBandUI::typeLabels().at(expected[i].first), expected[i].second);
    }
}

// Three rules cover most cases. Text without outer brackets, after trimming, gives no bands. An
// object without a readable quoted type is dropped. A missing or unreadable number falls back to
// its default: 1000 Hz, q 1, gain 0.
TEST(EQBandUI, LenientReader) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<Band> expected;
    };
    // A quoted "250" is not taken as a number, so freq stays 1000, while 2e-1 and +250 are read.
    // Junk before an object loses that object only, and reading resumes with the next. Braces
    // count even inside quotes: "pea{k" leaves its object open, so the notch after it is lost too.
    // An extra closing brace keeps the bands before it and loses those after.
    const Case cases[] = {
        {"empty array", "[]", {}},
        {"blank array", "[ \t\n ]", {}},
        {"not bracketed", kPeak, {}},
        {"plain word", "peaking", {}},
        {"compact pair", "[" + kPeak + "," + kNotch + "]", {kPeakBand, kNotchBand}},
        {"comma and spaces", "[" + kPeak + ",   " + kNotch + "]", {kPeakBand, kNotchBand}},
        // Pretty-printed text reads like compact text.
        {"comma and line break", "[" + kPeak + ",\n" + kNotch + "]", {kPeakBand, kNotchBand}},
        {"comma and CRLF", "[" + kPeak + ",\r\n\t" + kNotch + "]", {kPeakBand, kNotchBand}},
        {"line break after bracket", "[\n" + kPeak + "\n]", {kPeakBand}},
        {"outer spaces", "   [" + kPeak + "]  ", {kPeakBand}},
        {"outer line breaks", "\n[" + kPeak + "]\n", {kPeakBand}},
        {"pretty printed", "[\n  {\n    \"type\": \"notch\",\n    \"freq\": 50,\n    \"q\": 10,\n    \"gain\": 0\n  }\n]",
         {kNotchBand}},
        {"no type", R"([{"freq":100,"q":1,"gain":1}])", {}},
        {"type not quoted", R"([{"type":peaking,"freq":100}])", {}},
        {"type unterminated", R"([{"type":"peaking}])", {}},
        {"only type", R"([{"type":"notch"}])", {{"notch", 1000.0f, 1.0f, 0.0f}}},
        {"number forms", R"([{"type":"peaking","freq":"250","q":2e-1,"gain":-4.5}])", {{"peaking", 1000.0f, 0.2f, -4.5f}}},
        {"plus sign", R"([{"type":"peaking","freq":+250,"q":1E1}])", {{"peaking", 250.0f, 10.0f, 0.0f}}},
        {"bad numbers", R"([{"type":"peaking","freq":1.2.3,"q":1e,"gain":true}])", {{"peaking", 1000.0f, 1.0f, 0.0f}}},
        {"non-ASCII digit in run", "[{\"type\":\"peaking\",\"freq\":12\u0663}]", {{"peaking", 1000.0f, 1.0f, 0.0f}}},
        {"spaces around colon", R"([{ "type" :	"low_pass" , "freq" :  120 }])", {{"low_pass", 120.0f, 1.0f, 0.0f}}},
        {"misspelt type kept", R"([{"type":"peeking","freq":100}])", {{"peeking", 100.0f, 1.0f, 0.0f}}},
        {"missing comma", "[" + kPeak + kNotch + "]", {kPeakBand, kNotchBand}},
        {"garbage before object", "[" + kPeak + ", junk " + kNotch + "," + kPeak + "]", {kPeakBand, kPeakBand}},
        {"text after last object", "[" + kNotch + R"(, {"type":"peaking")" + "]", {kNotchBand}},
        {"unmatched closing brace", "[" + kPeak + "}," + kNotch + "]", {kPeakBand}},
        {"brace inside quotes", R"([{"type":"pea{k"},)" + kNotch + "]", {}},
        {"escaped type", R"([{"type":"lo\u0077_pass\"","freq":100}])", {{"low_pass\"", 100.0f, 1.0f, 0.0f}}},
    };
    // The case name goes into the failure message, since the input texts are hard to tell apart.
    for (const auto& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.what;
}

TEST(EQBandUI, WriteThenReadRoundTripsWithNewIds) {
    // The values are picked to strain the text form: fractions with no exact float, very small and
    // large magnitudes, and a type with quotes, a backslash and a non-ASCII letter.
    const std::vector<EQBandUI> bands = {EQBandUI("low_shelf", 80.0f, 0.7f, 3.0f), EQBandUI("peaking", 1234.5f, 4.321f, -12.25f),
                                         EQBandUI("all_pass", 19999.9f, 0.05f, 0.0f),
                                         EQBandUI("odd \"type\" \\ \u00e9", 1e-3f, 3e4f, -0.0001f)};
    const auto back = EQBandUI::fromJSON(EQBandUI::toJSON(bands));
    ASSERT_EQ(back.size(), bands.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
        EXPECT_EQ(back[i].type, bands[i].type);
        // Compared exactly, with no tolerance: the writer must give enough digits for the same
        // float to be read back.
        EXPECT_EQ(back[i].frequency, bands[i].frequency);
        EXPECT_EQ(back[i].q, bands[i].q);
        EXPECT_EQ(back[i].gainDb, bands[i].gainDb);
        EXPECT_NE(back[i].id, bands[i].id);
    }
    // Reading the same text twice also gives different ids, so an id cannot be used to match bands
    // across reads.
    EXPECT_NE(EQBandUI::fromJSON(EQBandUI::toJSON(bands))[0].id, back[0].id);
}

// Bands can arrive directly or through their written text, and both routes must agree in type name
// and exact float values. A change to one route alone, such as rounding or a type's spelling,
// fails here.
TEST(EQBandUI, TypedBandsReadAsTheirWrittenText) {
    const EQBands bands = {makeEQBand(EQBandType::HighPass, 80.0f, 0.707f, 0.0f),
                           makeEQBand(EQBandType::Peaking, 1234.5f, 4.321f, -12.25f),
                           makeEQBand(EQBandType::AllPass, 19999.9f, 0.05f, 3.0f)};
    const auto typed = EQBandUI::fromBands(bands);
    const auto read = EQBandUI::fromJSON(peqtext::write(bands));
    // Fatal, because the loop indexes both lists by the size of the first.
    ASSERT_EQ(typed.size(), read.size());
    for (std::size_t i = 0; i < typed.size(); ++i) {
        EXPECT_EQ(typed[i].type, read[i].type);
        EXPECT_EQ(typed[i].frequency, read[i].frequency);
        EXPECT_EQ(typed[i].q, read[i].q);
        EXPECT_EQ(typed[i].gainDb, read[i].gainDb);
    }
    EXPECT_NE(EQBandUI::fromBands(bands)[0].id, typed[0].id);
    EXPECT_TRUE(EQBandUI::fromBands({}).empty());
}
