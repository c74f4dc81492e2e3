/*
 * Checks that a MeasurementFailure caught as std::exception gives back its exact sentence, and
 * that failures compare by their text.
 */
#include <gtest/gtest.h>

#include "Models/MeasurementFailure.hpp"

using namespace veltro;

TEST(MeasurementFailure, DescriptionIsTheSentenceAlone) {
    const char* sentence = "This correction has already been applied";
    try {
        throw MeasurementFailure::message(sentence);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), sentence);
        // The catch is by base reference, so the cast also proves that the thrown type survived.
        const auto* failure = dynamic_cast<const MeasurementFailure*>(&e);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->errorDescription(), sentence);
    }
    EXPECT_EQ(MeasurementFailure::message("a"), MeasurementFailure::message("a"));
    EXPECT_FALSE(MeasurementFailure::message("a") == MeasurementFailure::message("b"));
    EXPECT_STREQ(MeasurementFailure::message("").what(), "");
}
