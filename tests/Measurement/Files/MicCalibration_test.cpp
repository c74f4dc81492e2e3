#include <gtest/gtest.h>


#include "Measurement/Files/MicCalibration.hpp"
#include "support/DecimalCommaLocale.hpp"

using namespace veltro;

namespace {

// Rows 100 ... 800 Hz at 0.5 ... 4 dB, each followed by `lineBreak`.
std::string rows(int count, std::string_view lineBreak = "\n") {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += std::to_string(i * 100) + "\t" + std::to_string(i) + ".5" + std::string(lineBreak);
    }
    return text;
}

std::vector<MicCalibrationPoint> points(const std::optional<MicCalibrationCurve>& curve) {
    return curve ? *curve : MicCalibrationCurve{};
}

}  // namespace

TEST(MicCalibrationState, PassedAndDisplayName) {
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
    EXPECT_NE(MicCalibrationState::passedPink(1.5f), MicCalibrationState::passedPink(1.25f));
    EXPECT_NE(MicCalibrationState::failed("a.txt"), MicCalibrationState::passedFile("a.txt"));
}

// Qt sets the process locale; the status line must keep its decimal point.
TEST(MicCalibrationState, DisplayNameIgnoresADecimalCommaLocale) {
    const veltro::test::DecimalCommaLocale decimalComma;
    ASSERT_TRUE(decimalComma.active()) << "de_DE.UTF-8 is not generated";
    EXPECT_EQ(MicCalibrationState::passedPink(1.234f).displayName(),
              "Pink-noise sanity passed (\u00b11.2 dB, 100 Hz\u20138 kHz)");
}

TEST(MicCalibrationFile, NeedsEightPoints) {
    const std::string header = "\"Sens Factor =-1.234dB, SERNO: 7000000\"\n* comment\n# another\nFreq(Hz) dB\n\n";
    EXPECT_FALSE(MicCalibrationFile::parse(header + rows(7)));
    EXPECT_FALSE(MicCalibrationFile::parse(""));
    const auto curve = MicCalibrationFile::parse(header + rows(8));
    ASSERT_TRUE(curve);
    ASSERT_EQ(curve->size(), 8u);
    EXPECT_EQ(curve->front(), (MicCalibrationPoint{100.0f, 1.5f}));
    EXPECT_EQ(curve->back(), (MicCalibrationPoint{800.0f, 8.5f}));
}

TEST(MicCalibrationFile, EveryLineBreakSplitsLines) {
    for (const char* lineBreak : {"\n", "\r", "\r\n", "\v", "\f", "\u0085", "\u2028", "\u2029", "\n\r\n\n"}) {
        const auto curve = MicCalibrationFile::parse(rows(8, lineBreak));
        ASSERT_TRUE(curve) << "break bytes " << testing::PrintToString(std::string(lineBreak));
        EXPECT_EQ(curve->size(), 8u);
    }
}

TEST(MicCalibrationFile, HowALineBecomesAPoint) {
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
        {"20,5 -1,2", MicCalibrationPoint{20.0f, 5.0f}},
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

TEST(MicCalibrationFile, SortsStablyAndKeepsDuplicates) {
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
    const MicCalibrationCurve curve{{100, 0}, {200, 2}, {400, -2}, {400, 6}, {800, 6}};
    const struct {
        float frequency;
        float level;
    } cases[] = {{10, 0},  {100, 0},   {150, 1},   {200, 2},  {300, 0},
                 {400, -2}, {600, 6}, {800, 6}, {20000, 6}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(MicCalibrationFile::magnitudeDb(curve, c.frequency), c.level) << c.frequency;
    }
    EXPECT_EQ(MicCalibrationFile::magnitudeDb({{50, -3}}, 10.0f), -3.0f);
    EXPECT_EQ(MicCalibrationFile::magnitudeDb({{50, -3}}, 100.0f), -3.0f);
}
