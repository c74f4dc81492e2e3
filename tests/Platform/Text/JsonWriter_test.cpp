/*
 * Compares the text JsonWriter appends to a string with what nlohmann::json dumps for the same
 * values, byte for byte. Each value goes through a writer of its own and also into one long array,
 * which brings in the commas and the nesting. Numbers JSON cannot express are tested apart.
 */
#include "Platform/Text/JsonWriter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace veltro {
namespace {

using json = nlohmann::json;

// Compact output with UTF-8 left unescaped; invalid bytes become the replacement character, where
// the default handler would throw on the "bad" and "cut" texts.
std::string libraryDump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Each value written alone, and all of them in an array and under sorted keys, is what the
// library's dump writes for the same tree.
TEST(JsonWriter, WritesWhatTheLibraryDumps) {
    const std::vector<double> numbers = {0.0,  -0.0, 1.0,     0.1,      -160.0, 3.5,     44100.0, 1e21, 1e-7,
                                         1e300, 2.5e-308, 0.10000000149011612, 123456789.125, -80.0};
    const std::vector<std::string> texts = {"",          "plain",           "quote \" and \\ back", "tab\there\n",
                                            "\x01\x1f\x7f", "caf\xc3\xa9 \xe2\x99\xaa", "bad \xff\xfe utf8", "cut \xe2\x99"};
    json array = json::array();
    std::string written;
    // Stays open across both loops, while each value also gets a fresh writer, so separators are
    // tested only here.
    JsonWriter all(written);
    all.beginArray();
    for (const double n : numbers) {
        std::string one;
        JsonWriter w(one);
        w.value(n);
        EXPECT_EQ(one, libraryDump(n)) << n;
        EXPECT_TRUE(w.ok());
        all.value(n);
        array.push_back(n);
    }
    for (const auto& t : texts) {
        std::string one;
        JsonWriter w(one);
        w.value(t);
        EXPECT_EQ(one, libraryDump(t)) << t;
        all.value(t);
        array.push_back(t);
    }
    const std::int64_t low = std::numeric_limits<std::int64_t>::min();
    // Does not fit a signed 64-bit integer, so it needs the unsigned path.
    const std::uint64_t high = std::numeric_limits<std::uint64_t>::max();
    all.value(low);
    all.value(high);
    all.value(-7);
    all.value(true);
    all.null();
    // Must list the values in the order written above; json() is null.
    array.insert(array.end(), {json(low), json(high), json(-7), json(true), json()});
    all.beginObject();
    all.member("a", 1);
    all.key("b");
    all.beginArray();
    all.endArray();
    all.key("c");
    // Raw text goes in as it stands, so it has to be compact already to match the dump.
    all.raw(R"({"x":[1,2]})");
    all.endObject();
    array.push_back(json{{"a", 1}, {"b", json::array()}, {"c", {{"x", {1, 2}}}}});
    all.endArray();
    EXPECT_EQ(written, libraryDump(array));
    EXPECT_TRUE(all.ok());
}

TEST(JsonWriter, ANumberThatIsNotFiniteIsNullAndNotOk) {
    for (const double n : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
        std::string text;
        JsonWriter w(text);
        w.beginObject();
        w.member("n", n);
        // A finite number after the bad one is still written, and must not turn ok() true again.
        w.member("m", 2);
        w.endObject();
        EXPECT_EQ(text, R"({"n":null,"m":2})");
        EXPECT_FALSE(w.ok());
    }
}

}  // namespace
}  // namespace veltro
