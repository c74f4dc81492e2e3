/*
 * Checks that printableLogText turns control bytes into \x and two hex digits, so a newline
 * becomes \x0a, while quotes and UTF-8 text such as ü pass unchanged.
 */
#include "Platform/Core/Logger.hpp"

#include <gtest/gtest.h>

using namespace veltro;

TEST(Logger, ControlCharactersReachTheTerminalEscaped) {
    const struct {
        std::string message, printed;
    } cases[] = {
        {"Bus \"Left\" renamed", "Bus \"Left\" renamed"},
        {"B\x1b[2Jus", "B\\x1b[2Jus"},
        {"line\nfaked [error] line\r", "line\\x0afaked [error] line\\x0d"},
        {std::string("nul\0x", 5) + "\x7f", "nul\\x00x\\x7f"},
        {"Küche • 48000 Hz", "Küche • 48000 Hz"},
    };
    for (const auto& c : cases) EXPECT_EQ(printableLogText(c.message), c.printed);
}
