/*
 * Runs callables through VLTExceptionGuard and checks the three ways out: a normal return gives
 * true, a backend exception gives false plus a PlatformError when a place for one is passed, and
 * another exception type passes through to the caller. The error place is written only in the
 * second case.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "Platform/Audio/AudioInput.hpp"
#include "Platform/Audio/VLTExceptionGuard.hpp"

namespace veltro {
namespace {

TEST(VLTExceptionGuard, TurnsABackendExceptionIntoTheErrorRecord) {
    struct Case {
        std::optional<std::string> reason;
        std::string description;
    };
    // The first case describes the error by its reason; the second has none, so the exception's
    // name stands in.
    for (const Case& c : {Case{"Format mismatch on bus 0", "Format mismatch on bus 0"},
                          Case{std::nullopt, "TapInstallFailed"}}) {
        std::optional<PlatformError> error;
        const bool ok = VLTExceptionGuard([&] { throw AudioBackendException("TapInstallFailed", c.reason); }, &error);
        EXPECT_FALSE(ok);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->domain, "ai.brindlecrest.veltro.dsp.exceptionguard");
        EXPECT_EQ(error->code, 1);
        EXPECT_EQ(error->localizedDescription(), c.description);
        EXPECT_EQ(error->userInfo.at("exception.name"), "TapInstallFailed");
    }
}

TEST(VLTExceptionGuard, ReturnsTrueUntouchedAndLetsOtherExceptionsThrough) {
    // Filled beforehand, so a guard that cleared or replaced it on success or on a foreign
    // exception would show.
    std::optional<PlatformError> error = PlatformError{"kept", 7, "kept", {}};
    int ran = 0;
    EXPECT_TRUE(VLTExceptionGuard([&] { ++ran; }, &error));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(error->domain, "kept");

    // Without an error place a backend exception just gives false.
    EXPECT_FALSE(VLTExceptionGuard([] { throw AudioBackendException("X", std::string("y")); }, nullptr));

    EXPECT_THROW(VLTExceptionGuard([] { throw std::runtime_error("other"); }, &error), std::runtime_error);
    EXPECT_EQ(error->domain, "kept");
}

}  // namespace
}  // namespace veltro
