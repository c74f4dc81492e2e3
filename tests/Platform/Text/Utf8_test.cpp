#include "Platform/Text/Utf8.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace veltro;

// Outside text on a terminal, in a log, a window or a JSON document: no control character and no
// stray byte goes out as it came; every other character is kept.
TEST(Utf8, PrintableTextWritesOutControlCharactersAndStrayBytes) {
    const struct {
        std::string text, printed;
    } cases[] = {
        {"Bus \"Left\" renamed", "Bus \"Left\" renamed"},
        {"B\x1b[2Jus", "B\\x1b[2Jus"},
        {"line\nfaked [error] line\r", "line\\x0afaked [error] line\\x0d"},
        {std::string("nul\0x", 5) + "\x7f", "nul\\x00x\\x7f"},
        {"Küche • 48000 Hz", "Küche • 48000 Hz"},
        // C1 controls (CSI among them) in their UTF-8 form; U+00A0 is no control.
        {"a\xc2\x9b" "2Jb\xc2\x85" "c\xc2\xa0", "a\\u009b2Jb\\u0085c\xc2\xa0"},
        // Bytes outside valid UTF-8: a lone continuation, a truncated sequence, an overlong form.
        {"x\x80y\xe2\x82", "x\\x80y\\xe2\\x82"},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xf0\x9f\x8e\xb5 ok", "\xf0\x9f\x8e\xb5 ok"},
    };
    for (const auto& c : cases) {
        const std::string printed = printableText(c.text);
        EXPECT_EQ(printed, c.printed) << c.printed;
        EXPECT_TRUE(isValidUtf8(printed)) << c.printed;
    }
}
