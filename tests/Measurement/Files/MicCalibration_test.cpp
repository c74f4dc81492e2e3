/*
 * Checks the pass flag and status text of the calibration state, then how calibration text becomes
 * a sorted curve and how a level is read off it. Most parsing tests build on `rows` and lean on
 * the minimum of eight points: text holding seven sound rows turns valid only if the line under
 * test gives a point. `parse` yields just the optional curve, while `decode` also gives the
 * refusal text. The last test builds its curves directly and so doesn't depend on the parser.
 */
#include <gtest/gtest.h>


#include "Measurement/Files/MicCalibration.hpp"
#include "support/DecimalCommaLocale.hpp"

using namespace veltro;

namespace {

// Rows 100 ... 800 Hz at 0.5 ... 4 dB, each followed by `lineBreak`.
std::string rows(int count, std::string_view lineBreak = "\n") {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        // Row i reads i * 100 Hz at i.5 dB, so the first is "100\t1.5" and the eighth "800\t8.5".
        // With the default break the first row is exactly 8 bytes, which `substr(8)` further down
        // relies on to drop it.
        text += std::to_string(i * 100) + "\t" + std::to_string(i) + ".5" + std::string(lineBreak);
    }
    return text;
}

std::vector<MicCalibrationPoint> points(const std::optional<MicCalibrationCurve>& curve) {
    // A missing curve becomes an empty list, so a failed parse shows up as a readable mismatch
    // instead of dereferencing an empty optional.
    return curve ? *curve : MicCalibrationCurve{};
}

}  // namespace

TEST(MicCalibrationState, PassedAndDisplayName) {
    // The two pink-noise values pin rounding to one decimal: 1.234 shows as 1.2, and 2.96 as 3.0
    // with its zero kept.
    const struct {
        MicCalibrationState state;
        bool passed;
        const char* text;
    } cases[] = {
        {MicCalibrationState::failed("Microphone unfit"), false, "Microphone unfit"},
        {MicCalibrationState::passedFile("mic-cal.txt"), true, "Calibration file: mic-cal.txt"},
        {MicCalibrationState::passedPink(1.234f), true, "Pink-noise sanity passed (\u00b11.2 dB, 100 Hz\u20138 kHz)"},
        {MicCalibrationState::passedPink(2.96f), true, "Pink-noise sanity passed (\u00b13.0 dB, 100 Hz\u20138 kHz)"},
        {MicCalibrationState::missing(), false,
         "No mic calibration \u2014 load a UMIK-style file or run the pink-noise sanity check"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.state.isPassed(), c.passed) << c.text;
        EXPECT_EQ(c.state.displayName(), c.text);
    }
    EXPECT_EQ(MicCalibrationState(), MicCalibrationState::missing());
    EXPECT_EQ(MicCalibrationState::passedPink(1.5f), MicCalibrationState::passedPink(1.5f));
    // Both values are exact in binary, so the difference is a real one and not a rounding effect.
    EXPECT_NE(MicCalibrationState::passedPink(1.5f), MicCalibrationState::passedPink(1.25f));
    // The same text in both states: equality has to tell the kinds apart, not just compare the
    // strings.
    EXPECT_NE(MicCalibrationState::failed("a.txt"), MicCalibrationState::passedFile("a.txt"));
}

// Qt sets the process locale; the status line must keep its decimal point.
TEST(MicCalibrationState, DisplayNameIgnoresADecimalCommaLocale) {
    const veltro::test::DecimalCommaLocale decimalComma;
    // Without the locale in force the expectation below would hold without testing anything, so
    // the test stops here.
    ASSERT_TRUE(decimalComma.active()) << "de_DE.UTF-8 is not generated";
    EXPECT_EQ(MicCalibrationState::passedPink(1.234f).displayName(),
              "Pink-noise sanity passed (\u00b11.2 dB, 100 Hz\u20138 kHz)");
}

TEST(MicCalibrationFile, NeedsEightPoints) {
    // Five lines that must give no point: a quoted header, two comment styles, column titles and a
    // blank line. Had one counted, the seven rows below would reach eight and be accepted.
    const std::string header = "\"Sens Factor =-1.234dB, SERNO: 7000000\"\n* comment\n# another\nFreq(Hz) dB\n\n";
    EXPECT_FALSE(MicCalibrationFile::parse(header + rows(7)));
    EXPECT_FALSE(MicCalibrationFile::parse(""));
    const auto curve = MicCalibrationFile::parse(header + rows(8));
    ASSERT_TRUE(curve);
    ASSERT_EQ(curve->size(), 8u);
    // Exact comparison works because values ending in .5 have no rounding error as floats.
    EXPECT_EQ(curve->front(), (MicCalibrationPoint{100.0f, 1.5f}));
    EXPECT_EQ(curve->back(), (MicCalibrationPoint{800.0f, 8.5f}));
}

TEST(MicCalibrationFile, EveryLineBreakSplitsLines) {
    // A break that went unrecognised would run the rows together into one line, leaving too few
    // points. The last entry leaves blank lines between rows, which must not count.
    for (const char* lineBreak : {"\n", "\r", "\r\n", "\v", "\f", "\u0085", "\u2028", "\u2029", "\n\r\n\n"}) {
        const auto curve = MicCalibrationFile::parse(rows(8, lineBreak));
        ASSERT_TRUE(curve) << "break bytes " << ::testing::PrintToString(std::string(lineBreak));
        EXPECT_EQ(curve->size(), 8u);
    }
}

TEST(MicCalibrationFile, HowALineBecomesAPoint) {
    // The first two cells make the point and later ones are ignored, so "20,,, -1.5,junk" still
    // gives 20 Hz at -1.5 dB. The frequency must be above zero, and both cells must be entirely
    // decimal numbers that are finite as floats: 1e40 exceeds the float range and gives no point.
    const struct {
        const char* line;
        std::optional<MicCalibrationPoint> point;
    } cases[] = {
        {"20 -1.5", MicCalibrationPoint{20.0f, -1.5f}},
        {"20,-1.5", MicCalibrationPoint{20.0f, -1.5f}},
        {"  20 , -1.5  ", MicCalibrationPoint{20.0f, -1.5f}},
        {"\t20\t-1.5\t", MicCalibrationPoint{20.0f, -1.5f}},
        {"20 -1.5 45.0", MicCalibrationPoint{20.0f, -1.5f}},
        {"20,,, -1.5,junk", MicCalibrationPoint{20.0f, -1.5f}},
        {"+2e1 -15e-1", MicCalibrationPoint{20.0f, -1.5f}},
        {"20,5 -1,2", std::nullopt},  // a decimal comma among rows with decimal points
        {"0 -1.5", std::nullopt},
        {"-20 -1.5", std::nullopt},
        {"20Hz -1.5", std::nullopt},
        {"20", std::nullopt},
        {"0x14 -1.5", std::nullopt},
        {"inf -1.5", std::nullopt},
        {"20 nan", std::nullopt},
        {"20 1e40", std::nullopt},
        {"20 -1.5dB", std::nullopt},
        {"\"20 -1.5", std::nullopt},
        {"*20 -1.5", std::nullopt},
        {" #20 -1.5", std::nullopt},
        {"20\xc2\xa0-1.5", std::nullopt},
    };
    for (const auto& c : cases) {
        // Seven further rows well above, so a point from the line makes the file valid.
        const std::string text = std::string(c.line) + "\n" + rows(7);
        const auto curve = MicCalibrationFile::parse(text);
        if (c.point) {
            ASSERT_TRUE(curve) << c.line;
            EXPECT_EQ(curve->front(), *c.point) << c.line;
        } else {
            EXPECT_FALSE(curve) << c.line;
        }
    }
}

TEST(MicCalibrationFile, FilesAsPeopleWriteThem) {
    const std::string utf8 = "\"Sens Factor =-1.5dB\r\n" + rows(8, "\r\n");
    // Widens ASCII only, by pairing each byte with a zero byte. The braces build a two-character
    // string, so the zero is kept as data and doesn't end the text.
    const auto utf16 = [](std::string_view ascii, bool bigEndian) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char c : ascii) {
            out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        }
        return out;
    };
    std::string commas = "* Frequency (Hz);dB\n";
    // The first row is "100,0 1,5". Read with the comma as a separator it would give 100 Hz at 0
    // dB, which the check for 1.5 dB catches.
    for (int i = 1; i <= 8; ++i) commas += std::to_string(i * 100) + ",0 " + std::to_string(i) + ",5\n";
    std::string bomRow = "\xEF\xBB\xBF" + rows(8);
    // Semicolon-separated decimal commas with whole-number cells between them.
    std::string semicolonCommas = "Frequency;dB;Phase\n";
    // Odd rows carry a decimal comma and even ones a whole number: "100;1,5;45,5", then
    // "200;2;45,5".
    for (int i = 1; i <= 8; ++i)
        semicolonCommas += std::to_string(i * 100) + ";" + std::to_string(i) + (i % 2 == 1 ? ",5" : "") + ";45,5\n";
    std::string semicolonPoints;
    for (int i = 1; i <= 8; ++i) semicolonPoints += std::to_string(i * 100) + ";" + std::to_string(i) + ".5;0.0\n";
    std::string tabCommas;
    for (int i = 1; i <= 8; ++i) tabCommas += std::to_string(i * 100) + "\t" + std::to_string(i) + ",5\t-12,25\n";
    std::string legacyRow = rows(8);
    // Adds a third cell with a byte that isn't valid UTF-8 there; losing this row would leave
    // seven. The literal is split because C is a hex digit and would otherwise join the escape.
    legacyRow.replace(legacyRow.find("300\t3.5"), 7, "300\t3.5\t20\xB0" "C");
    const std::string badRow = "Freq(Hz) dB\n" + rows(3) + "350 -\n" + rows(7).substr(rows(3).size());
    const struct {
        const char* name;
        // The broken UTF-16 case passes an explicit length of 4, since its zero byte would
        // otherwise end the string early.
        std::string text;
        float firstDb;  // of the point at 100 Hz; the refusal is empty for a curve
        std::string refusal;
    } cases[] = {
        {"quoted sensitivity header, CRLF", utf8, 1.5f, ""},
        {"bare sensitivity header", "Sens Factor =-1.5dB, SERNO: 7000001\n" + rows(8), 1.5f, ""},
        {"tabs, comma separators and a phase column", "100,1.5,0.0\n" + rows(8).substr(8), 1.5f, ""},
        {"comments and non-finite rows", "# mic\n100 nan\n" + rows(8), 1.5f, ""},
        {"decimal commas", commas, 1.5f, ""},
        {"byte-order mark before a data row", bomRow, 1.5f, ""},
        {"byte-order mark on a later line", "\"header\n\xEF\xBB\xBF" + rows(8), 1.5f, ""},
        {"UTF-16 little-endian", utf16(utf8, false), 1.5f, ""},
        {"UTF-16 big-endian", utf16(utf8, true), 1.5f, ""},
        {"Windows-1252 header", "Mic at 20\xB0" "C\n" + rows(8), 1.5f, ""},
        {"semicolons, decimal commas and whole-number cells", semicolonCommas, 1.5f, ""},
        {"semicolons and decimal points", semicolonPoints, 1.5f, ""},
        {"tabs and decimal commas", tabCommas, 1.5f, ""},
        {"Windows-1252 byte in a data row", legacyRow, 1.5f, ""},
        {"decimal commas and points mixed", commas + "900 9.5\n", 0.0f,
         "Calibration file mixes decimal commas (line 2) and decimal points (line 10); write every number with one of "
         "them"},
        {"a row that is not one", badRow, 0.0f,
         "Calibration file has only 7 frequency/dB rows; it needs at least 8 (line 5 is not one: its second value is "
         "not a level in dB)"},
        {"nothing but headers", "Frequency Level\nHz dB\n", 0.0f,
         "Calibration file must contain frequency/dB rows (UMIK-style) (line 1 is not one: its first value is not a "
         "frequency)"},
        {"broken UTF-16", std::string("\xFF\xFE\x00\xD8", 4) + "a", 0.0f, "Calibration file is not valid UTF-16 text"},
        {"seven rows", rows(7), 0.0f, "Calibration file has only 7 frequency/dB rows; it needs at least 8"},
        {"no rows", "\"header only\n", 0.0f, "Calibration file must contain frequency/dB rows (UMIK-style)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MicCalibrationRead read = MicCalibrationFile::decode(c.text);
        EXPECT_EQ(read.refusal, c.refusal);
        if (c.refusal.empty()) {
            // Guards the dereferences below; a failure here leaves the whole test, so later cases
            // don't run.
            ASSERT_TRUE(read.curve);
            EXPECT_EQ(read.curve->size(), 8u);
            EXPECT_EQ(read.curve->front(), (MicCalibrationPoint{100.0f, c.firstDb}));
            // Only the frequency is compared, because the last level differs between cases: 8 dB
            // in the semicolon table with whole-number cells, 8.5 dB in others.
            EXPECT_EQ(read.curve->back().frequency, 800.0f);
        } else {
            EXPECT_FALSE(read.curve);
        }
    }
}

TEST(MicCalibrationFile, SortsStablyAndKeepsDuplicates) {
    // The two 400 Hz rows must keep their order in the text, 4 before -4, because together they
    // form a step in the curve.
    const auto curve = MicCalibrationFile::parse("800 8\n100 1\n400 4\n200 2\n400 -4\n300 3\n600 6\n500 5\n700 7\n");
    EXPECT_EQ(points(curve), (std::vector<MicCalibrationPoint>{{100, 1},
                                                              {200, 2},
                                                              {300, 3},
                                                              {400, 4},
                                                              {400, -4},
                                                              {500, 5},
                                                              {600, 6},
                                                              {700, 7},
                                                              {800, 8}}));
}

TEST(MicCalibrationFile, MagnitudeInterpolatesLinearlyAndHoldsTheEnds) {
    EXPECT_EQ(MicCalibrationFile::magnitudeDb({}, 1000.0f), 0.0f);
    // The double point at 400 Hz is a step: exactly there the first level, -2, applies, and above
    // it the line starts from 6. Interpolation is linear in hertz: 300 lies halfway from 200 to
    // 400, giving 2 + 0.5 * (-4) = 0.
    const MicCalibrationCurve curve{{100, 0}, {200, 2}, {400, -2}, {400, 6}, {800, 6}};
    const struct {
        float frequency;
        float level;
    } cases[] = {{10, 0},  {100, 0},   {150, 1},   {200, 2},  {300, 0},
                 {400, -2}, {600, 6}, {800, 6}, {20000, 6}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(MicCalibrationFile::magnitudeDb(curve, c.frequency), c.level) << c.frequency;
    }
    // A single point has no neighbour to interpolate with, so its level holds on both sides.
    EXPECT_EQ(MicCalibrationFile::magnitudeDb({{50, -3}}, 10.0f), -3.0f);
    EXPECT_EQ(MicCalibrationFile::magnitudeDb({{50, -3}}, 100.0f), -3.0f);
}
