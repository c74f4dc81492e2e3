// A frequency, a delay, a level and a Q read alike wherever they are shown: one text per quantity,
// rounded by the one rule of shown numbers, and scans that fail for a view that puts a frequency's,
// a delay's or a level's unit after a number of its own making.
#include "Views/Support/Core/QuantityText.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "Views/Support/Core/ViewTexts.hpp"
#include "support/SourceTree.hpp"

namespace veltro::testing {
namespace {

TEST(QuantityText, OneRoundingForEveryFrequencyAndDelay) {
    const struct {
        std::string shown, expected;
    } rows[] = {
        {support::frequencyText(178.5), "179 Hz"},
        {support::frequencyText(static_cast<double>(178.5f)), "179 Hz"},
        {support::frequencyText(178.49), "178 Hz"},
        {support::frequencyNumber(80.6), "81"},
        {support::frequencyText(std::numeric_limits<double>::quiet_NaN()), "\u2014 Hz"},
        {support::frequencyLabel(178.5), "179"},
        {support::frequencyLabel(999.4), "999"},
        {support::frequencyLabel(999.5), "1.0k"},
        {support::frequencyLabel(12345.0), "12.3k"},
        {support::frequencyLabel(12350.0), "12.4k"},
        {support::frequencyLabel(20000.0), "20.0k"},
        {support::frequencyLabel(std::numeric_limits<double>::infinity()), "\u2014"},
        {support::delayText(1.25), "1.25 ms"},
        {support::delayText(1.255), "1.26 ms"},
        {support::delayText(static_cast<double>(1.255f)), "1.26 ms"},
        {support::delayNumber(2.5), "2.50"},
        {support::delayNumber(100.0), "100.00"},
        // Levels: halves away from zero of the value as written, the float's included.
        {support::levelText(-20.25), "-20.3 dB"},
        {support::levelText(static_cast<double>(-20.25f)), "-20.3 dB"},
        {support::levelNumber(static_cast<double>(2.35f)), "2.4"},
        {support::levelNumber(-20.249), "-20.2"},
        {support::levelText(-3.5, 0), "-4 dB"},
        {support::levelText(std::numeric_limits<double>::quiet_NaN()), "\u2014 dB"},
        {support::gainText(static_cast<double>(2.35f)), "+2.4 dB"},
        {support::gainText(-0.04), "-0.0 dB"},
        {support::fullScaleText(-12.5, 0), "-13 dBFS"},
        {support::level(-20.25f), "-20.3"},
        {support::level(-60.0f), "-\u221E"},
        // A Q never reads as 0: below 0.01 in its first two significant digits.
        {support::qualityNumber(0.707), "0.71"},
        {support::qualityNumber(static_cast<double>(0.001f)), "0.001"},
        {support::qualityNumber(static_cast<double>(0.00123f)), "0.0012"},
        {support::qualityNumber(static_cast<double>(0.0095f)), "0.0095"},
        {support::qualityNumber(0.0), "0.00"},
        {support::qualityText(0.014), "Q 0.01"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.shown, row.expected);
}

// A line of a view that shows a frequency or a delay unit after a number: a printf conversion with
// the unit, the unit alone as a text, or a whole number made of a frequency or a delay.
bool showsAUnitAfterANumber(const std::string& line) {
    static const std::regex conversion(R"(%[+]?(\.[0-9]+)?f\s?(Hz|kHz|k|ms)\b)");
    static const std::regex unitAlone(R"re("\s?(Hz|kHz|ms)")re");
    static const std::regex wholeQuantity(R"(wholeNumber\([^)]*(freq|Freq|delay|Delay|hz|Hz|ms))");
    return std::regex_search(line, conversion) || std::regex_search(line, unitAlone) || std::regex_search(line, wholeQuantity);
}

// The lines that show another quantity in hertz or milliseconds, with what it is.
struct OtherQuantity {
    const char* file;
    const char* line;
    const char* quantity;
};
constexpr OtherQuantity kOtherQuantities[] = {
    {"src/Views/MixerPages/Hardware/Core/HardwareTexts.cpp", "wholeNumber(sampleRate) + \" Hz\"", "a device's sample rate"},
    {"src/Views/MixerPages/BusDetail/Core/BusDetailRules.cpp", "line += \"Hz\";", "a device's sample rate"},
    {"src/Views/Routing/Core/RoutingTexts.cpp", "wholeNumber(device.sampleRate) + \"Hz\"", "a device's sample rate"},
    {"src/Views/Routing/Core/RoutingTexts.cpp", "\" Hz\" + (filter.channels", "a correction filter's sample rate"},
    {"src/Views/Routing/Core/RoutingTexts.cpp", "* 1000.0) + \" ms\"", "a correction filter's own latency"},
    {"src/Views/MixerPages/Timing/ConsoleTiming.cpp", "latencyTargetMs, \"ms\"", "the latency target"},
    {"src/Views/MixerPages/Timing/ConsoleTiming.cpp", "latencyMeasuredMs, \"ms\"", "the measured latency"},
    {"src/Views/Support/Core/NumberFormat.cpp", "kUnits", "the units an editor leaves out"},
};

// Every line of a view (outside QuantityText) that `shows` picks goes through one of the quantity's
// texts (`through`) or is one of the rows of `others`; a row that matches no line fails too.
void expectEveryViewGoesThrough(bool (*shows)(const std::string&), const std::regex& through,
                                std::span<const OtherQuantity> others, const std::string& fault) {
    std::vector<std::string> failures;
    std::vector<bool> used(others.size(), false);
    const int scanned = test::forEachSourceFile([&](const std::string& path, const std::string& text) {
        if (!path.starts_with("src/Views/") || path.starts_with("src/Views/Support/Core/QuantityText.")) return;
        std::istringstream lines(text);
        std::string line;
        for (int number = 1; std::getline(lines, line); ++number) {
            const auto code = line.find_first_not_of(" \t");
            if (code == std::string::npos || line.compare(code, 2, "//") == 0 || !shows(line) || std::regex_search(line, through))
                continue;
            bool other = false;
            for (std::size_t i = 0; i < others.size(); ++i) {
                if (path == others[i].file && line.find(others[i].line) != std::string::npos) {
                    other = true;
                    used[i] = true;
                }
            }
            if (!other) failures.push_back(path + ":" + std::to_string(number) + " " + fault);
        }
    });
    ASSERT_GT(scanned, 300) << "the source tree was not found";
    for (std::size_t i = 0; i < others.size(); ++i)
        if (!used[i]) failures.push_back(std::string("the row for ") + others[i].quantity + " in " + others[i].file + " matches no line");
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

TEST(QuantityText, EveryViewShowsAFrequencyOrADelayThroughItsText) {
    static const std::regex through(R"(support::(frequency|delay|kFrequencyFormat|kDelayFormat))");
    expectEveryViewGoesThrough(showsAUnitAfterANumber, through, kOtherQuantities,
                               "shows hertz or milliseconds of its own: a frequency or a delay goes through "
                               "support::frequencyText or support::delayText (another quantity takes a row)");
}

// A line of a view that shows a level of its own making: a printf conversion with decibels, the
// unit alone as a text, a level cut to its whole number, or another rounding than the shown
// numbers' one (numtext::fixed rounds a tie to even: -20.25 dB would read -20.2).
bool showsALevelOfItsOwn(const std::string& line) {
    static const std::regex conversion(R"(%[+]?(\.[0-9]+)?f\s?dB)");
    static const std::regex unitAlone(R"re("\s?dB)re");
    static const std::regex wholeLevel(R"(wholeNumber\([^)]*(db|Db|DB|level|Level|cap|Cap|gain|Gain|spread))");
    static const std::regex otherRounding(R"(numtext::fixed|QString::number\([^)]*'f'|\.arg\([^)]*'f')");
    return std::regex_search(line, conversion) || std::regex_search(line, unitAlone) || std::regex_search(line, wholeLevel) ||
           std::regex_search(line, otherRounding);
}

// The lines that show decibels of another kind, or round for every shown number.
constexpr OtherQuantity kOtherLevels[] = {
    {"src/Views/MixerPages/BusDetail/Core/BusDetailRules.cpp", "slopeDbPerOctave(order)) + \" dB\"", "a crossover's slope"},
    {"src/Views/OperatorWindow/Core/LoudnessFigures.cpp", "\"dBFS\", loudnessPeakColor", "the loudness peak's unit column"},
    {"src/Views/Support/Core/NumberFormat.cpp", "kUnits", "the units an editor leaves out"},
    {"src/Views/Support/Core/NumberFormat.cpp", "return numtext::fixed(value, std::max(decimals, 0))", "what is no number"},
};

TEST(QuantityText, EveryViewShowsALevelThroughItsText) {
    static const std::regex through(
        R"(support::(level|gain|fullScale|kDecibels|kLevelFormat|kGainFormat|kWholeLevelFormat|kFullScaleFormat))");
    expectEveryViewGoesThrough(showsALevelOfItsOwn, through, kOtherLevels,
                               "shows a level of its own: a level goes through support::levelText, levelNumber, "
                               "gainText or fullScaleText, or their formats (another kind of decibels takes a row)");
}

}  // namespace
}  // namespace veltro::testing
