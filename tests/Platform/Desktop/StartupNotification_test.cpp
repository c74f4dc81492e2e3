/*
 * Checks the text of the message that ends a startup notification, and that completing one reports
 * false when the id is empty or no display is set.
 */
#include "Platform/Desktop/StartupNotification.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace veltro;

TEST(StartupNotification, RemoveMessageQuotesWhatTheValueCannotHoldPlain) {
    const struct {
        const char* id;
        const char* message;
    } cases[] = {
        {"launcher-1_TIME42", "remove: ID=launcher-1_TIME42"},
        {"with space", "remove: ID=\"with space\""},
        {"a\"b\\c", "remove: ID=a\\\"b\\\\c"},
    };
    for (const auto& c : cases) EXPECT_EQ(startupnotification::removeMessage(c.id), c.message) << c.id;
}

TEST(StartupNotification, NothingToCompleteWithoutAnIdOrADisplay) {
    EXPECT_FALSE(startupnotification::complete(""));
    const char* display = std::getenv("DISPLAY");
    // Copied because unsetenv may invalidate the pointer from getenv; a DISPLAY that was unset
    // stays unset.
    const std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    EXPECT_FALSE(startupnotification::complete("id_TIME1"));
    if (display) ::setenv("DISPLAY", saved.c_str(), 1);
}
