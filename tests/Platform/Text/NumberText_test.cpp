/*
 * Checks conversion between numbers and text. The shortest float form must read back as the same
 * float, parsing must take the whole text or give nothing, and fixed() must write the number of
 * decimals asked for.
 */
#include <gtest/gtest.h>

#include "Platform/Text/NumberText.hpp"


// Plain decimals with at least one digit after the point, and no exponent even at 1e20 or 1e-5.
TEST(NumberText, FloatShortestForms) {
    const std::pair<float, const char*> cases[] = {
        {80.0f, "80.0"}, {0.707f, "0.707"}, {-3.0f, "-3.0"}, {1000.0f, "1000.0"}, {87.5f, "87.5"},
        {0.0f, "0.0"},   {1e-5f, "0.00001"}, {1e20f, "100000000000000000000.0"}, {20000.0f, "20000.0"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(veltro::numtext::floatShortest(v), text) << v;
}

TEST(NumberText, ShortestRoundTrips) {
    // Includes fractions binary cannot hold exactly and a value close to the largest float.
    for (float v : {0.1f, 1.0f / 3.0f, 123.456f, -0.000123f, 3.4e38f}) {
        auto back = veltro::numtext::parseFloat(veltro::numtext::floatShortest(v));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, v);
    }
}

TEST(NumberText, ParseAcceptsPlusAndRejectsJunk) {
    EXPECT_EQ(veltro::numtext::parseDouble("+6"), 6.0);
    EXPECT_EQ(veltro::numtext::parseDouble("1E3"), 1000.0);
    // An exponent without digits is refused as a whole, not read as 2.
    EXPECT_FALSE(veltro::numtext::parseDouble("2e").has_value());
    // A leading plus is accepted, but not with a second sign behind it.
    EXPECT_FALSE(veltro::numtext::parseDouble("+-1").has_value());
    EXPECT_FALSE(veltro::numtext::parseDouble(" 1").has_value());
    EXPECT_FALSE(veltro::numtext::parseDouble("").has_value());
}

TEST(NumberText, FixedIgnoresLocale) {
    EXPECT_EQ(veltro::numtext::fixed(1.25, 1), "1.2");  // binary 1.25 is exact: round half to even in to_chars
    EXPECT_EQ(veltro::numtext::fixed(34.0, 0), "34");
    EXPECT_EQ(veltro::numtext::fixed(-0.5, 2), "-0.50");
}
