/*
 * Pins the order of the correction types and the text of each, and checks that text converts back
 * only on an exact match.
 */
#include <gtest/gtest.h>

#include "Measurement/Analysis/CorrectionType.hpp"

using namespace veltro;

TEST(CorrectionType, RawValuesInOfferedOrder) {
    ASSERT_EQ(kAllCorrectionTypes.size(), 2u);
    EXPECT_EQ(kAllCorrectionTypes[0], CorrectionType::fir);
    EXPECT_EQ(kAllCorrectionTypes[1], CorrectionType::peq);
    EXPECT_EQ(rawValue(CorrectionType::fir), "FIR Convolution");
    EXPECT_EQ(rawValue(CorrectionType::peq), "Auto Parametric EQ");
}

TEST(CorrectionType, ConstructionOnlyFromTheExactRawValue) {
    EXPECT_EQ(correctionTypeFromRawValue("FIR Convolution"), CorrectionType::fir);
    EXPECT_EQ(correctionTypeFromRawValue("Auto Parametric EQ"), CorrectionType::peq);
    // Enumerator names, other letter case, the empty string and stray whitespace at either end all
    // give no type; nothing is trimmed or case-folded.
    for (const char* text : {"fir", "peq", "fir convolution", "FIR CONVOLUTION", "", " FIR Convolution",
                             "FIR Convolution ", "Auto Parametric EQ\n"}) {
        EXPECT_FALSE(correctionTypeFromRawValue(text)) << '"' << text << '"';
    }
}
