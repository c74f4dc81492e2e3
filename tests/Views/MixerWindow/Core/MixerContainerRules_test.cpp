/*
 * Checks the free functions that turn a tab's text into a page, a page into its title and a bus
 * count into words.
 */
#include <gtest/gtest.h>

#include "Views/MixerWindow/Core/MixerContainerRules.hpp"

namespace veltro::mixerwindow {
namespace {

// Another case, a trailing space, an empty text or an unknown name all fall back to Mixer.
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
    // Goes through the page table itself, so a page added there is covered: its title has to lead
    // back to it.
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

}  // namespace
}  // namespace veltro::mixerwindow
