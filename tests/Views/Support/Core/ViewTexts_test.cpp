/*
 * Pins down how numbers become text and how typed text becomes numbers again. The tests run tables
 * of rows through NumberFormat, a checked printf-style format, and through the support functions
 * for levels, whole numbers and typed input. Formatting rounds the decimal value as written, while
 * reading drops units and yields nothing when signs or separators make no sense. With a locale's
 * separators the float and double readers must agree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "Views/Support/Core/NumberFormat.hpp"
#include "Views/Support/Core/ViewTexts.hpp"

namespace veltro {
namespace {

TEST(NumberFormatTest, FormatsWithHalvesAwayFromZeroAndNoLocale) {
    struct Row {
        const char* format;
        double value;
        const char* text;
        const char* editor;
    };
    // Some rows fail under plain printf rounding: 0.5 with "%.0f" would give 0, and 1.255f widens
    // to about 1.254999995, which would give 1.25. A value that rounds to zero keeps its minus
    // sign.
    const Row rows[] = {
        {"%+.1f dB", 3.0, "+3.0 dB", "+3.0"},
        {"%.1f kHz", 1.5, "1.5 kHz", "1.5"},
        {"%.1f s", 2.0, "2.0 s", "2.0 s"},
        {"%+.1f", 0.0, "+0.0", "+0.0"},
        {"%+.1f", -2.25, "-2.3", "-2.3"},
        {"%.1f", -0.04, "-0.0", "-0.0"},
        {"%.0f Hz", 120.0, "120 Hz", "120"},
        {"%.0f Hz", 119.5, "120 Hz", "120"},
        {"Q %.2f", 0.707, "Q 0.71", "Q 0.71"},
        {"\xCE\x94%.1fms", 1.25, "\xCE\x94" "1.3ms", "\xCE\x94" "1.3ms"},
        {"%.1f ms", 1.25, "1.3 ms", "1.3"},
        // Halves away from zero, of the value as written: a stored 1.255 ms, double or float.
        {"%.2f ms", 1.255, "1.26 ms", "1.26"},
        {"%.2f ms", static_cast<double>(1.255f), "1.26 ms", "1.26"},
        {"%.2f ms", 1.2549, "1.25 ms", "1.25"},
        {"%.0f Hz", 178.5, "179 Hz", "179"},
        {"%.0f Hz", static_cast<double>(178.49f), "178 Hz", "178"},
        {"%.2f", 9.995, "10.00", "10.00"},
        {"%.2f", 0.004, "0.00", "0.00"},
        {"%.2f", 0.005, "0.01", "0.01"},
        {"%.1f", -0.05, "-0.1", "-0.1"},
        {"%.0f", 0.5, "1", "1"},
        {"%.3f", 1e-5, "0.000", "0.000"},
        {"%.1f", 1.5e7, "15000000.0", "15000000.0"},
        {"%.0f cm", 42.0, "42 cm", "42"},
        {"%.1f dB Hz", 1.0, "1.0 dB Hz", "1.0"},
        {"%f", 1.0, "1.000000", "1.000000"},
        {"%.0f%%", 50.0, "50%", "50%"},
        {"%.1f HZ", 1.0, "1.0 HZ", "1.0 HZ"},
    };
    for (const auto& row : rows) {
        const NumberFormat format(row.format);
        EXPECT_EQ(format(row.value), row.text) << row.format << " of " << row.value;
        // withoutUnits() drops a known unit with the space before it, such as " dB" or " cm". Text
        // it does not match stays: " s", a percent sign, "ms" set tight against the number, and "
        // HZ", since case counts.
        EXPECT_EQ(format.withoutUnits()(row.value), row.editor) << row.format << " of " << row.value;
    }
}

TEST(NumberFormatTest, RefusesFormatsWithoutExactlyOneFloatConversion) {
    // The constructor does the checking, so a bad format fails before any value is formatted. A
    // width, a minus flag and a cut-off "%.1" are refused too, and "%%" is literal text that does
    // not count as a conversion.
    for (const char* bad : {"", "dB", "%.1f %.1f", "%d", "%s", "%.1e", "%5.1f", "%-.1f", "100%", "%.1", "%%"}) {
        EXPECT_THROW(NumberFormat{bad}, std::invalid_argument) << bad;
    }
}

TEST(ViewTextsTest, LevelReadout) {
    struct Row {
        float db;
        const char* text;
    };
    // The floor of -60 dB is compared before rounding: -60.0 itself shows the infinity sign, while
    // -59.96 lies above the floor and still reads "-60.0".
    for (const Row& row : {Row{-60.0f, "-\u221E"}, Row{-75.0f, "-\u221E"}, Row{-59.96f, "-60.0"}, Row{-0.04f, "-0.0"},
                           Row{6.0f, "6.0"}, Row{-std::numeric_limits<float>::infinity(), "-\u221E"}}) {
        EXPECT_EQ(support::level(row.db), row.text) << row.db;
    }
}

TEST(ViewTextsTest, WholeNumbersTruncateAndExistOnlyForFiniteValues) {
    struct Row {
        double value;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // A zero result loses its minus, so -0.5 gives "0". 1e20 lies beyond a 64-bit integer, whose
    // limit is near 9.2e18, so its digits cannot come from a cast to one.
    for (const Row& row : {Row{120.7, "120"}, Row{-6.5, "-6"}, Row{-0.5, "0"}, Row{-0.0, "0"}, Row{48000.0, "48000"},
                           Row{1e20, "100000000000000000000"}, Row{-1e20, "-100000000000000000000"},
                           Row{std::nan(""), "\u2014"}, Row{inf, "\u2014"}, Row{-inf, "\u2014"}}) {
        EXPECT_EQ(support::wholeNumber(row.value), row.text) << row.value;
    }
    // The largest double is about 1.8e308, which takes 309 digits without exponent or grouping.
    EXPECT_EQ(support::wholeNumber(std::numeric_limits<double>::max()).size(), 309u);
    EXPECT_EQ(support::wholeNumber(-6.9f), "-6");
}

TEST(ViewTextsTest, TypedNumbers) {
    struct Row {
        const char* typed;
        std::optional<float> read;
    };
    // Letters and spaces are dropped before the number is read, which is why "1e3" gives 13 and
    // not 1000. A comma followed by exactly three digits groups, so "1,000" is 1000 but "1,00" is
    // 1. A sign inside the number is kept, so "12-3" is refused instead of read as 123.
    const Row rows[] = {
        {"-3.5 dB", -3.5f},
        {"+6", 6.0f},
        {" 4 ", 4.0f},
        {"\t4\t", 4.0f},
        {"250 Hz", 250.0f},
        {"1e3", 13.0f},
        {"\xE2\x88\x92" "6", -6.0f},        // U+2212
        {"\xE2\x88\x92" "6 dB", -6.0f},
        {"1,000", 1000.0f},
        {"1,000 Hz", 1000.0f},
        {"1,000,000", 1000000.0f},
        {"12,345.5", 12345.5f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"\xD9\xA3", std::nullopt},          // Arabic-Indic three: kept, not ASCII
        {"2\xC2\xBD", std::nullopt},         // 2½
        // A comma that cannot group is a decimal comma.
        {"3,5", 3.5f},
        {"-7,5 ms", -7.5f},
        {"1,00", 1.0f},
        {"1,0000", 1.0f},
        {",5", 0.5f},
        {"1,", 1.0f},
        {"1,5,5", std::nullopt},
        {"1,000,5", std::nullopt},
        {"1.000.000", std::nullopt},
        {"1.000,5", std::nullopt},
        {"12,345,6.5", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"1.2.3", std::nullopt},
        {"12-3", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"+-3", std::nullopt},
        {".", std::nullopt},
        {"\xFF" "7", 7.0f},                   // a broken byte is dropped
    };
    for (const auto& row : rows) EXPECT_EQ(support::readTypedNumber(row.typed), row.read) << row.typed;
}

// Never a silent thousandfold: the point is a decimal mark in every language.
TEST(ViewTextsTest, TypedNumbersInALocalesFormatAcceptThePointAlike) {
    // Each pair holds the decimal mark first and the grouping mark second.
    const support::NumberSeparators german{",", "."};
    const support::NumberSeparators english{".", ","};
    const support::NumberSeparators french{",", "\u202F"};
    const support::NumberSeparators arabic{"\u066B", "\u066C"};
    struct Row {
        support::NumberSeparators format;
        const char* typed;
        std::optional<double> read;
    };
    // The locale decides what a comma means, but not what a point means: "1,000" is 1 in German
    // and 1000 in English, while "1.000" is 1 in both. In French a plain space groups as well as
    // the narrow no-break one.
    const Row rows[] = {
        {german, "12,5", 12.5},
        {german, "7,5", 7.5},
        {german, "7.5", 7.5},
        {german, "1.000", 1.0},          // a point is always a decimal mark
        {german, "1,000", 1.0},          // the locale's decimal comma
        {german, "1.000,25", std::nullopt},  // two decimal marks
        {german, "1.000.000", std::nullopt},
        {german, "1,000.25", std::nullopt},
        {german, "\xE2\x88\x92" "20", -20.0},
        {german, "1,2,3", std::nullopt},
        {german, "1.2.3", std::nullopt},
        {german, "1,000,5", std::nullopt},
        {german, "1.00,5", std::nullopt},
        {english, "12.5", 12.5},
        {english, "1,000", 1000.0},
        {english, "1.000", 1.0},
        {english, "12,5", 12.5},
        {english, "1,000.5", 1000.5},
        {english, "0,125", 0.125},       // a lone 0 is not grouped
        {english, "-0,125", -0.125},
        {english, "10,125", 10125.0},
        {english, "1.000,5", std::nullopt},
        {english, "\xE2\x88\x92" "20", -20.0},
        {english, "abc", std::nullopt},
        {french, "1\u202F000,5", 1000.5},
        {french, "1 000,5", 1000.5},
        {french, "12.5", 12.5},
        {french, "3,5", 3.5},
        {french, "1,000", 1.0},
        {arabic, "7\u066B5", 7.5},       // a decimal mark of its own
        {arabic, "7.5", 7.5},
        {arabic, "1\u066C000\u066B5", 1000.5},
        {arabic, "1\u066B000\u066B5", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(support::readTypedDouble(row.typed, row.format), row.read) << row.typed << " with " << row.format.decimal;
        const auto single = support::readTypedNumber(row.typed, row.format);
        EXPECT_EQ(single.has_value(), row.read.has_value()) << row.typed;
        // The expectation above does not stop the test, so an empty result must not be
        // dereferenced here.
        if (single && row.read) {
            EXPECT_EQ(*single, static_cast<float>(*row.read)) << row.typed;
        }
    }
    // Double precision: what the user typed, not its nearest float.
    EXPECT_EQ(support::readTypedDouble("9.99", english), 9.99);
    // The float nearest to 9.99 is about 9.9899998, so a reading that went through float would not
    // compare equal.
    EXPECT_EQ(support::readTypedDouble("9,99", german), 9.99);
}

}  // namespace
}  // namespace veltro
