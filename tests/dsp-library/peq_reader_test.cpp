/*
 * Table tests for the two text readers behind EQ bands and for the UTF-8 check. Each test walks a
 * list of inputs and streams the input into the failure message, so a failing row can be found by
 * its text. The band tests send whole texts through parse_peq_json and compare the result with
 * expect_bands, while the number test calls extract_number_field on the inside of an object,
 * without braces. Together they separate three outcomes: the whole text refused, one band dropped,
 * or one field replaced by its default.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "filters/peq_reader.hpp"
#include "veltro_dsp/utf8.hpp"

namespace veltro::dsp {
namespace {

using Bands = std::vector<EqBand>;

// Takes the type first, although EqBand's initializer puts it last. The default q of 1 and gain of
// 0 are also what the parser must supply for absent fields, so band(5, 50) expects exactly 5, 50,
// 1, 0; changing these defaults changes what many rows demand.
EqBand band(std::uint8_t type, float freq, float q = 1.0f, float gain = 0.0f) { return {freq, q, gain, type}; }

void expect_bands(const std::optional<Bands>& got, const Bands& want, const std::string& text) {
    // A failed ASSERT returns from this helper only, so the caller's loop still goes on to its
    // next text. Both checks must precede the loop, which dereferences got and indexes it up to
    // want.size().
    ASSERT_TRUE(got.has_value()) << text;
    ASSERT_EQ(got->size(), want.size()) << text;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ((*got)[i].type, want[i].type) << text << " band " << i;
        // Exact float equality is intended: "0.7" in the text must become the same float as the
        // literal 0.7f.
        EXPECT_EQ((*got)[i].frequency, want[i].frequency) << text << " band " << i;
        EXPECT_EQ((*got)[i].q, want[i].q) << text << " band " << i;
        EXPECT_EQ((*got)[i].gain, want[i].gain) << text << " band " << i;
    }
}

TEST(PeqReader, AcceptedTextsGiveTheirBandsInOrder) {
    const std::string peak = R"({"type":"peaking","freq":1000})";
    const struct {
        std::string text;
        Bands bands;
    } cases[] = {
        {"[]", {}},
        {" [ \n\t ] \n", {}},
        {"\u00A0\u3000[\u2003\u2028]\u205F", {}},  // Unicode white space, not only ASCII
        {"[" + peak + "]", {band(0, 1000)}},
        {R"([{"type":"peaking","freq":1000,"q":0.7,"gain":-3}{"type":"notch","freq":50}])",
         {band(0, 1000, 0.7f, -3), band(5, 50)}},  // no comma between objects
        {"[" + peak + ",]", {band(0, 1000)}},          // trailing comma
        {"[ " + peak + " ,\n " + peak + " ]", {band(0, 1000), band(0, 1000)}},
        {"[junk " + peak + " more junk" + peak + "]", {band(0, 1000), band(0, 1000)}},  // text before "{" skipped
        {R"([{"gain":2,"q":3,"freq":40,"type":"low_shelf","extra":"x"}])", {band(1, 40, 3, 2)}},
        {R"([{ "type" :  "high_pass" ,"freq"	:	80, "q" : 0.5 }])", {band(4, 80, 0.5f)}},
        {"[{\"type\"\u3000:\u00A0\"band_pass\",\"freq\"\u2009:\u2009200}]", {band(6, 200)}},
    };
    for (const auto& c : cases) expect_bands(parse_peq_json(c.text), c.bands, c.text);
}

TEST(PeqReader, EveryTypeNameHasItsCode) {
    // The position in this array is the expected code, so the order matters: "notch" at index 5 is
    // the band(5, ...) of the other tests. A new name also needs the loop bound raised.
    const char* names[] = {"peaking", "low_shelf", "high_shelf", "low_pass",
                           "high_pass", "notch", "band_pass", "all_pass"};
    for (std::uint8_t code = 0; code < 8; ++code) {
        const std::string text = std::string(R"([{"type":")") + names[code] + R"(","freq":100}])";
        expect_bands(parse_peq_json(text), {band(code, 100)}, text);
    }
}

// Refusal is an empty optional, distinct from the empty list that "[]" gives. Bands already read
// do not save a text: two good objects followed by "x]" yield nothing.
TEST(PeqReader, RejectsTheWholeText) {
    const std::string peak = R"({"type":"peaking","freq":1000})";
    const std::string cases[] = {
        "",
        " \n ",
        peak,                          // not bracketed
        "[",                           // opening bracket only
        "[" + peak,                    // no closing bracket
        "[" + peak + ",5]",            // trailing text holds no "{"
        R"([{"type":"peaking","freq":1000])",  // object never closed
        "[" + peak + peak + "x]",
        "]" + peak + "[",
    };
    for (const auto& text : cases) EXPECT_FALSE(parse_peq_json(text).has_value()) << text;
}

TEST(PeqReader, SkipsBandsItCannotUseAndKeepsTheOthers) {
    const std::string good = R"({"type":"notch","freq":60})";
    const std::string unusable[] = {
        R"({"type":"Peaking","freq":1000})",   // type names are case-sensitive
        R"({"type":"shelf","freq":1000})",
        R"({"type":peaking,"freq":1000})",     // not in double quotes
        R"({"type""peaking","freq":1000})",    // no colon
        R"({"Type":"peaking","freq":1000})",
        R"({"type":"peaking"})",               // freq missing
        R"({"type":"peaking","freq":2e})",     // exponent letter with no digit
        R"({"type":"peaking","freq":"1000"})", // quoted number
        R"({"type":"peaking","Freq":1000})",   // keys are case-sensitive
        R"({"type":"peaking","freq":})",
        "{}",
    };
    for (const auto& bad : unusable) {
        // The unusable object comes first, so finding the 60 Hz notch proves that reading went on
        // past it.
        const std::string text = "[" + bad + "," + good + "]";
        expect_bands(parse_peq_json(text), {band(5, 60)}, text);
    }
}

// Unlike type and freq, whose failure drops the band, q and gain are optional: unreadable or
// differently capitalised, they become 1 and 0. The last row shows a signed gain that is read.
TEST(PeqReader, UnreadableQAndGainFallBackToDefaults) {
    const struct {
        const char* text;
        EqBand band;
    } cases[] = {
        {R"([{"type":"peaking","freq":1000,"q":"2","gain":"3"}])", band(0, 1000, 1, 0)},
        {R"([{"type":"peaking","freq":1000,"q":2e,"gain":3E}])", band(0, 1000, 1, 0)},
        {R"([{"type":"peaking","freq":1000,"Q":2,"Gain":3}])", band(0, 1000, 1, 0)},
        {R"([{"type":"peaking","freq":1E3,"gain":+6}])", band(0, 1000, 1, 6)},
    };
    for (const auto& c : cases) expect_bands(parse_peq_json(c.text), {c.band}, c.text);
}

// A malformed number gives nothing rather than its readable start, so 1e5e5 is not 1e5. A
// well-formed one beyond float range still has a value: infinity, or 0 when too small.
TEST(PeqReader, NumberFieldsReadOneCompleteDecimal) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* object;
        std::optional<float> value;
    } cases[] = {
        {R"("v":+6)", 6.0f},
        {R"("v":1E3)", 1000.0f},
        {R"("v":-.5)", -0.5f},
        {R"("v":5.)", 5.0f},
        {R"("v":0.1)", 0.1f},
        {R"("v":2.5e-3)", 2.5e-3f},
        {R"("v":1e+2,"w":7)", 100.0f},
        {R"("v" :	-3 ,"w":7)", -3.0f},
        {R"("v":1e50)", inf},
        {R"("v":-1e50)", -inf},
        {R"("v":1e-50)", 0.0f},
        {R"("v":1e-40)", 1e-40f},           // subnormal, not flushed
        {R"("v":3.4028235e38)", 3.4028235e38f},
        {R"("v":3.4028236e38)", inf},       // rounds past the largest float
        {R"("v":1.e5)", 1e5f},
        {R"("v":.5E+2)", 50.0f},
        {R"("v":123456789012345678901234567890123456789012)", inf},
        {R"("v":0.000000000000000000000000000000000000000000000000001e2)", 0.0f},
        {R"("v":2e)", std::nullopt},
        {R"("v":e5)", std::nullopt},
        {R"("v":.)", std::nullopt},
        {R"("v":+-1)", std::nullopt},
        {R"("v":--1)", std::nullopt},
        {R"("v":1-2)", std::nullopt},
        {R"("v":1.2.3)", std::nullopt},
        {R"("v":1e5e5)", std::nullopt},
        {R"("v":"1")", std::nullopt},
        {R"("v":)", std::nullopt},
        {R"("v" 1)", std::nullopt},
        {R"("w":1)", std::nullopt},
        {R"(v:1)", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = extract_number_field(c.object, "v");
        // Once this passes, got and c.value are both set or both empty, which makes *c.value valid
        // below. Being in the test body, a failure here ends the test and leaves later rows
        // unchecked.
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.object;
        if (got) {
            EXPECT_EQ(*got, *c.value) << c.object;
        }
    }
}

// The refused sequences sit on the edges of the encoding: C0 AF would decode to 0x2F, which fits
// in one byte, ED A0 80 to U+D800, the first surrogate, and F4 90 80 80 to 0x110000, one past the
// last code point. E2 announces three bytes but only two are present.
TEST(PeqReader, Utf8Validity) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"[]", true},
        {"\u00A0\u20AC\U0001F3B5", true},
        {"\xFF", false},
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE2\x82", false},          // truncated
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace veltro::dsp
