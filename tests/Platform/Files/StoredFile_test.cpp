#include "Platform/Files/StoredFile.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Platform/Core/StopRequest.hpp"
#include "Platform/Files/Paths.hpp"

using namespace veltro;

namespace {

// What other programs write for a number JSON cannot hold is read as null, each with where it was;
// the same words in texts and keys are texts, and a word that only begins like one is no JSON.
TEST(StoredFile, ValuesNoNumberCanHoldAreReadAsNullWithTheirPaths) {
    struct Found {
        std::string path, topKey, token;
    };
    struct Case {
        std::string text;
        std::vector<Found> found;
        bool parsed;
    };
    const Case cases[] = {
        {R"({"a": NaN, "b": 2})", {{"a", "a", "NaN"}}, true},
        {R"({"x": {"y": [1, -Infinity, 3]}, "z":Infinity})", {{"x.y[1]", "x", "-Infinity"}, {"z", "z", "Infinity"}}, true},
        {R"({"n": nan, "i": [inf,+Infinity, -nan]})",
         {{"i[0]", "i", "inf"}, {"i[1]", "i", "+Infinity"}, {"i[2]", "i", "-nan"}, {"n", "n", "nan"}},
         true},
        {R"({"s": "NaN", "NaN": 1, "t": "x\"NaN, Infinity", "u": -1.5e3})", {}, true},
        {"NaN", {{"the value", "", "NaN"}}, true},
        {R"({"a": NaNa})", {}, false},
        {R"({"a": Infinity1})", {}, false},
        {R"({"a": NaN NaN})", {}, false},
        // Numbers beyond any double, of either sign and however spelled; those that only come near
        // it, or near zero, are numbers.
        {R"({"m": 1e999, "n": [-1e999, 1E+400, 0.00001e99999999999999999999], "o": 1.7e308, "p": 1e-999, "q": 0e999})",
         {{"m", "m", "1e999"}, {"n[0]", "n", "-1e999"}, {"n[1]", "n", "1E+400"}, {"n[2]", "n", "0.00001e99999999999999999999"}},
         true},
        {"[" + std::string(400, '9') + ", -0.0" + std::string(400, '9') + "]", {{"[0]", "", std::string(400, '9')}}, true},
        {R"({"a": 1e999x})", {}, false},
        {R"({"a": 01e999})", {}, false},
        // A text holding the escape the marks use is parsed as it stands.
        {R"({"a": "\u0000", "b": NaN})", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const storedfile::JsonReading reading = storedfile::parseJson(c.text);
        EXPECT_EQ(!reading.value.is_discarded(), c.parsed) << reading.failure;
        EXPECT_EQ(reading.failure.empty(), c.parsed);
        EXPECT_FALSE(reading.stopped);
        ASSERT_EQ(reading.nonNumbers.size(), c.found.size());
        for (std::size_t i = 0; i < c.found.size(); ++i) {
            EXPECT_EQ(reading.nonNumbers[i].path, c.found[i].path);
            EXPECT_EQ(reading.nonNumbers[i].topKey, c.found[i].topKey);
            EXPECT_EQ(reading.nonNumbers[i].token, c.found[i].token);
        }
    }
    const auto reading = storedfile::parseJson(R"({"a": NaN, "b": 2, "c": "kept"})");
    EXPECT_TRUE(reading.value["a"].is_null());
    EXPECT_EQ(reading.value["b"], 2);
    EXPECT_EQ(reading.value["c"], "kept");
    EXPECT_EQ(storedfile::nonNumberReasons(reading.nonNumbers), "a is NaN, which is no number JSON can hold");
    EXPECT_EQ(storedfile::nonNumberReasons(storedfile::parseJson("[NaN, NaN, NaN, NaN, NaN]").nonNumbers),
              "[0] is NaN, which is no number JSON can hold; [1] is NaN, which is no number JSON can hold; [2] is "
              "NaN, which is no number JSON can hold (and 2 more)");
    EXPECT_EQ(storedfile::nonNumberReasons(storedfile::parseJson(R"({"m": -1e999})").nonNumbers),
              "m is -1e999, which is larger than any number the program can hold");
}

// Once the program is asked to end, neither a read nor a parse goes on.
TEST(StoredFile, ReadingAndParsingGiveUpOnceTheProgramIsAskedToEnd) {
    TemporaryDirectory dir;
    const auto file = dir.path() / "stored.json";
    std::ofstream(file) << R"({"a": [1, 2, 3]})";
    std::string error;
    ASSERT_TRUE(storedfile::readRegular(file, 1024, &error).has_value()) << error;
    EXPECT_FALSE(storedfile::parseJson(R"({"a": [1, 2, 3]})").value.is_discarded());

    stoprequest::request();
    EXPECT_FALSE(storedfile::readRegular(file, 1024, &error).has_value());
    EXPECT_EQ(error, stoprequest::kStoppedText);
    const auto reading = storedfile::parseJson(R"({"a": [1, 2, 3]})");
    stoprequest::reset();
    EXPECT_TRUE(reading.stopped);
    EXPECT_TRUE(reading.value.is_discarded());
    EXPECT_EQ(reading.failure, stoprequest::kStoppedText);
}

}  // namespace
