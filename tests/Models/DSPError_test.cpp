/*
 * Checks the message of each listed DSPError and that an error keeps its case and payload when
 * caught as a std::exception. Errors come from named factory functions, and their text must read
 * the same through errorDescription() and what().
 */
#include <gtest/gtest.h>

#include "Models/DSPError.hpp"

using namespace veltro;

TEST(DSPError, UserTexts) {
    // Statuses print as signed decimals, so 0x77686174 becomes 2003329396. The lowest 32-bit value
    // is written -2147483647 - 1 because 2147483648 does not fit an int before the minus is
    // applied.
    const std::pair<DSPError, const char*> cases[] = {
        {DSPError::tapCreationFailed(0x77686174), "Failed to set up system audio capture (status: 2003329396)"},
        {DSPError::aggregateDeviceFailed(-1), "Failed to create capture sink (status: -1)"},
        {DSPError::ioProcFailed(-50), "Failed to create audio stream (status: -50)"},
        {DSPError::deviceStartFailed(-2147483647 - 1), "Failed to start audio device (status: -2147483648)"},
        {DSPError::profileNotFound("Living room"), "Profile not found: Living room"},
        {DSPError::audioFormatError(""), "Audio format error: "},
        {DSPError::audioFormatError("No output bus could start; capture was stopped"),
         "Audio format error: No output bus could start; capture was stopped"},
        {DSPError::deviceConfigError("No audio unit on input node"),
         "Device configuration error: No audio unit on input node"},
        {DSPError::missingTapUUID(), "Could not read the system capture's id"},
        {DSPError::noOutputDevice(), "No default output device found"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.errorDescription(), text);
        EXPECT_STREQ(error.what(), text);
    }
}

TEST(DSPError, ThrownAndCaughtWithItsCase) {
    try {
        throw DSPError::ioProcFailed(-50);
    } catch (const std::exception& e) {
        // The pointer form of dynamic_cast gives null on a mismatch, and the ASSERT then ends the
        // test before it is dereferenced.
        const auto* dsp = dynamic_cast<const DSPError*>(&e);
        ASSERT_NE(dsp, nullptr);
        EXPECT_EQ(dsp->errorCase(), DSPError::Case::ioProcFailed);
        EXPECT_EQ(dsp->status(), -50);
        EXPECT_TRUE(dsp->text().empty());
    }
    const DSPError e = DSPError::deviceConfigError("x");
    EXPECT_EQ(e.errorCase(), DSPError::Case::deviceConfigError);
    // Payloads do not mix: a status error has empty text, and a text error has no status.
    EXPECT_FALSE(e.status());
    EXPECT_EQ(e.text(), "x");
}
