#include "Network/Documents/SpectrumDocument.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "Audio/Meters/SpectrumAnalyzer.hpp"
#include "Network/Http/ResponseWriter.hpp"

namespace veltro {
namespace {

// The served text byte for byte: members in key order (of two buses with one id, the later),
// single-precision levels widened exactly, the time stamp last.
TEST(SpectrumDocument, TheTextIsFixedByteForByte) {
    const SpectrumReadings readings{.ts = 1765674127.25,
                                    .master = {-12.5f, -80.0f},
                                    .buses = {{"B-BUS", {-7.0f}}, {"B-BUS", {-0.1f}}, {"A-BUS", {}}},
                                    .peakHold = {{"master", {-5.0, -6.25}}, {"B-BUS", {-3.0}}}};
    std::string written;
    std::size_t stampAt = 0;
    ASSERT_TRUE(SpectrumDocument::write(readings, written, stampAt));
    EXPECT_EQ(written.substr(stampAt), "1765674127.25}");
    const auto text = ResponseWriter::jsonText(SpectrumDocument::build(readings));
    ASSERT_TRUE(text);
    EXPECT_EQ(written, *text);
    std::string bands;
    for (const double centre : SpectrumAnalyzer::defaultBandCenters())
        bands += (bands.empty() ? "" : ",") + *ResponseWriter::jsonText(nlohmann::json(centre));
    EXPECT_EQ(*text, R"({"bandsHz":[)" + bands +
                         R"(],"buses":{"A-BUS":[],"B-BUS":[-0.10000000149011612]},"master":[-12.5,-80.0],)"
                         R"("peakHold":{"B-BUS":[-3.0],"master":[-5.0,-6.25]},"ts":1765674127.25})");
    EXPECT_EQ(SpectrumAnalyzer::defaultBandCenters().size(), 64u);

    // A level that is not finite: nothing to publish.
    SpectrumReadings broken = readings;
    broken.master[1] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(SpectrumDocument::write(broken, written, stampAt));
}

}  // namespace
}  // namespace veltro
