/*
 * Checks the nesting count taken over raw JSON text and the parser that uses the same limit. Text
 * nested deeper than kMaxNesting, or malformed, comes back as a discarded value instead of an
 * exception.
 */
#include "Platform/Text/JsonText.hpp"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace veltro {
namespace {

// Builds balanced arrays: nested(2) is "[[1]]", whose depth is 2.
std::string nested(std::size_t levels, const std::string& inner = "1") {
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(JsonText, NestingIsCountedOutsideStringsOnly) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t depth;
    };
    // Depth is the deepest point reached, not the number of brackets. In "]]]][1]" the stray
    // closers do not push the count below zero, so the one opener still gives 1.
    const Case cases[] = {
        {"scalar", "42", 0},
        {"flat object", R"({"a":1,"b":[1,2]})", 2},
        {"brackets in a string", R"({"a":"[[[[{{{{"})", 1},
        {"escaped quote keeps the string open", R"(["\"[[[["])", 1},
        {"escaped backslash closes it", R"(["\\",[[1]]])", 3},
        {"siblings do not add up", "[[1],[2],[3]]", 2},
        {"unbalanced closers", "]]]][1]", 1},
        {"at the limit", nested(jsontext::kMaxNesting), jsontext::kMaxNesting},
        {"one past, counting stops", nested(100'000), jsontext::kMaxNesting + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jsontext::nestingDepth(c.text), c.depth);
    }
}

TEST(JsonText, ParseRefusesDeepOrMalformedTextWithoutThrowing) {
    // The limit itself is still accepted; one level more is refused.
    EXPECT_EQ(jsontext::parse(nested(jsontext::kMaxNesting)).is_discarded(), false);
    EXPECT_TRUE(jsontext::parse(nested(jsontext::kMaxNesting + 1)).is_discarded());
    EXPECT_TRUE(jsontext::parse(nested(100'000)).is_discarded());
    EXPECT_TRUE(jsontext::parse(R"({"a":)").is_discarded());
    // Deep text inside a string is data, not nesting.
    const auto ok = jsontext::parse("{\"text\":\"" + std::string(1000, '[') + "\"}");
    ASSERT_TRUE(ok.is_object());
    EXPECT_EQ(ok["text"].get<std::string>().size(), 1000u);
}

}  // namespace
}  // namespace veltro
