#include <gtest/gtest.h>

#include "Views/MixerWindow/Core/MixerContainerRules.hpp"

namespace veltro::mixerwindow {
namespace {

TEST(MixerContainerRulesTest, TabValuesChooseTheirPageByExactText) {
    const struct {
        std::string_view tab;
        MixerPage page;
    } cases[] = {
        {"Mixer", MixerPage::Mixer},       {"EQ", MixerPage::EQ},           {"Crossover", MixerPage::Crossover},
        {"Timing", MixerPage::Timing},     {"Hardware", MixerPage::Hardware}, {"mixer", MixerPage::Mixer},
        {"eq", MixerPage::Mixer},          {"Crossover ", MixerPage::Mixer}, {"", MixerPage::Mixer},
        {"Routing", MixerPage::Mixer},
    };
    for (const auto& c : cases) EXPECT_EQ(pageForTab(c.tab), c.page) << c.tab;
    for (const auto& entry : kPages) {
        EXPECT_EQ(pageTitle(entry.page), entry.title);
        EXPECT_EQ(pageForTab(entry.title), entry.page);
    }
}

TEST(MixerContainerRulesTest, BusCountTextAddsTheSuffixUnlessOne) {
    EXPECT_EQ(busCountText(0), "0 buses");
    EXPECT_EQ(busCountText(1), "1 bus");
    EXPECT_EQ(busCountText(2), "2 buses");
    EXPECT_EQ(busCountText(11), "11 buses");
}

TEST(MixerContainerRulesTest, NowPlayingSeparatorNeedsBothFieldsPresent) {
    const auto record = [](std::optional<std::string> artist, std::optional<std::string> title) {
        NowPlayingMetadata m;
        m.artist = std::move(artist);
        m.title = std::move(title);
        m.album = "Album";  // never shown
        return m;
    };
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
}  // namespace veltro::mixerwindow
