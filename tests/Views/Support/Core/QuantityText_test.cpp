// A frequency and a delay read alike wherever they are shown: one text per quantity, rounded by the
// one rule of shown numbers, and a scan that fails for a view that puts a frequency's or a delay's
// unit after a number of its own making.
#include "Views/Support/Core/QuantityText.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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

TEST(QuantityText, EveryViewShowsAFrequencyOrADelayThroughItsText) {
    std::vector<std::string> failures;
    std::vector<bool> used(std::size(kOtherQuantities), false);
    const int scanned = test::forEachSourceFile([&](const std::string& path, const std::string& text) {
        if (!path.starts_with("src/Views/") || path.starts_with("src/Views/Support/Core/QuantityText.")) return;
        std::istringstream lines(text);
        std::string line;
        for (int number = 1; std::getline(lines, line); ++number) {
            const auto code = line.find_first_not_of(" \t");
            if (code == std::string::npos || line.compare(code, 2, "//") == 0 || !showsAUnitAfterANumber(line)) continue;
            if (line.find("support::frequency") != std::string::npos || line.find("support::delay") != std::string::npos ||
                line.find("support::kFrequencyFormat") != std::string::npos || line.find("support::kDelayFormat") != std::string::npos)
                continue;
            bool other = false;
            for (std::size_t i = 0; i < std::size(kOtherQuantities); ++i) {
                if (path == kOtherQuantities[i].file && line.find(kOtherQuantities[i].line) != std::string::npos) {
                    other = true;
                    used[i] = true;
                }
            }
            if (!other)
                failures.push_back(path + ":" + std::to_string(number) +
                                   " shows hertz or milliseconds of its own: a frequency or a delay goes through "
                                   "support::frequencyText or support::delayText (another quantity takes a row)");
        }
    });
    ASSERT_GT(scanned, 300) << "the source tree was not found";
    for (std::size_t i = 0; i < std::size(kOtherQuantities); ++i)
        if (!used[i]) failures.push_back(std::string("the row for ") + kOtherQuantities[i].quantity + " in " + kOtherQuantities[i].file + " matches no line");
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

}  // namespace
}  // namespace veltro::testing
