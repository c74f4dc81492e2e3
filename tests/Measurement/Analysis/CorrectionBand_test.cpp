/*
 * Encodes a correction band to JSON and decodes it again, then damages the coded form to show that
 * decoding refuses it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Measurement/Analysis/CorrectionBand.hpp"

namespace veltro {
namespace {

TEST(CorrectionBand, CodedFormRoundTripsAndRequiresEveryKey) {
    const CorrectionBand band(63.0f, 4.0f, -6.5f);
    EXPECT_EQ(band.filterType(), "peaking");
    // Equal settings still give distinct ids, so the round trip below must carry the id for the
    // bands to compare equal.
    EXPECT_NE(band.id(), CorrectionBand(63.0f, 4.0f, -6.5f).id());

    const nlohmann::json coded = band.encoded();
    EXPECT_EQ(coded.at("id"), band.id().text());
    const auto decoded = CorrectionBand::decode(coded);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, band);

    for (const char* key : {"id", "filterType", "frequency", "q", "gainDb"}) {
        nlohmann::json missing = coded;
        missing.erase(key);
        EXPECT_FALSE(CorrectionBand::decode(missing)) << key;
    }
    nlohmann::json wrongType = coded;
    // A number written as a string is refused, not converted.
    wrongType["q"] = "4";
    EXPECT_FALSE(CorrectionBand::decode(wrongType));
    EXPECT_FALSE(CorrectionBand::decode(nlohmann::json::array()));
}

}  // namespace
}  // namespace veltro
