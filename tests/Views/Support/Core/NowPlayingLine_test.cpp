/*
 * Pins how a metadata record becomes an artist text, a separator flag and a title text. The
 * separator depends on both fields being present, not on their being non-empty, and an absent
 * field reads as an empty text.
 */
#include "Views/Support/Core/NowPlayingLine.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace veltro::support {
namespace {

TEST(NowPlayingLineTest, NowPlayingSeparatorNeedsBothFieldsPresent) {
    const auto record = [](std::optional<std::string> artist, std::optional<std::string> title) {
        NowPlayingMetadata m;
        m.artist = std::move(artist);
        m.title = std::move(title);
        m.album = "Album";  // never shown
        return m;
    };
    // The artist text is "" both for an absent and for an empty artist; only the flag tells them
    // apart, false for the first and true for the second.
    const struct {
        NowPlayingMetadata record;
        NowPlayingLine line;
    } cases[] = {
        {record("Artist", "Title"), {"Artist", true, "Title"}},
        {record(std::nullopt, "Title"), {"", false, "Title"}},
        {record("", "Title"), {"", true, "Title"}},
        {record("Artist", std::nullopt), {"Artist", false, ""}},
        {record("Artist", ""), {"Artist", true, ""}},
        {record(std::nullopt, std::nullopt), {"", false, ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(nowPlayingLine(c.record), c.line) << c.line.artist << "|" << c.line.title;
}

}  // namespace
}  // namespace veltro::support
