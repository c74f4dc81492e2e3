/*
 * Checks how page width, height and bus count turn into the sizes of the mixer's strips, master
 * column and strip row. Tables pin whole results for ordinary pages, and two further tests take
 * the edges: no buses, and a page too narrow for its strips. Every result comes straight from the
 * static compute, so the cases share no state and their order doesn't matter.
 */
#include "Views/MixerPages/Mixer/Core/ConsoleMixerGeometry.hpp"

#include <gtest/gtest.h>

namespace veltro {
namespace {

TEST(ConsoleMixerGeometry, ComputesTheStripAreaColumnsAndRowHeight) {
    const struct {
        double width, height;
        int buses;
        // At 1600 wide, 0.53 * 1600 = 848 beats the natural 314, and one bus still divides by
        // four: (848 - 64) / 4 = 196. At 1000 wide the natural 1114 is cut to 698, and (698 - 64)
        // / 7 is under 91, so the minimums 150 and 145 hold.
        double content, natural, area, strip, master, row;
        bool scrolls;
    } cases[] = {
        {1200, 800, 4, 800, 794, 794, 150, 146, 554, false},
        {1000, 600, 6, 716, 1114, 698, 150, 145, 470, true},
        {1600, 716, 1, 716, 314, 848, 196, 196, 470, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << ", " << c.buses);
        const auto g = ConsoleMixerGeometry::compute(c.width, c.height, c.buses);
        EXPECT_DOUBLE_EQ(g.contentHeight, c.content);
        EXPECT_DOUBLE_EQ(g.naturalWidth, c.natural);
        EXPECT_DOUBLE_EQ(g.stripArea, c.area);
        EXPECT_DOUBLE_EQ(g.stripWidth, c.strip);
        EXPECT_DOUBLE_EQ(g.masterWidth, c.master);
        EXPECT_DOUBLE_EQ(g.stripRowHeight, c.row);
        EXPECT_EQ(g.scrollsVertically, c.scrolls);
        // The fixed parts take 246, so 800 leaves a row of 554; a 600 high page keeps the row at
        // 470 and grows to 716.
        EXPECT_DOUBLE_EQ(82 + 12 + g.stripRowHeight + 12 + 140, g.contentHeight);
    }
    EXPECT_DOUBLE_EQ(ConsoleMixerGeometry::compute(1200, 800, 4).column, 146);
}

// A strip's least height lifts a row lower than it; a note's room comes on top of the row, so the
// controls keep the height they have without it and the page scrolls.
TEST(ConsoleMixerGeometry, TheStripsLeastAndTheirNotesRoomMakeTheRowTaller) {
    const struct {
        // The note is added after the row's minimum is applied: 600 high gives 470 + 90 = 560.
        double height, least, note;
        double row, content;
        bool scrolls;
    } cases[] = {
        {800, 0, 0, 554, 800, false},
        {800, 500, 0, 554, 800, false},
        {800, 600, 0, 600, 846, true},
        {800, 0, 90, 644, 890, true},
        {800, 600, 90, 690, 936, true},
        {600, 0, 90, 560, 806, true},
        {2000, 500, 90, 1844, 2090, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.height << ", least " << c.least << ", note " << c.note);
        const auto g = ConsoleMixerGeometry::compute(1200, c.height, 4, {c.least, c.note});
        EXPECT_DOUBLE_EQ(g.stripRowHeight, c.row);
        EXPECT_DOUBLE_EQ(g.contentHeight, c.content);
        EXPECT_EQ(g.scrollsVertically, c.scrolls);
        EXPECT_DOUBLE_EQ(g.stripWidth, 150);
    }
}

TEST(ConsoleMixerGeometry, NoBusesDivideLikeThree) {
    // Same strip area for both: 0.53 W wins over either natural width.
    const auto none = ConsoleMixerGeometry::compute(2000, 800, 0);
    const auto three = ConsoleMixerGeometry::compute(2000, 800, 3);
    EXPECT_DOUBLE_EQ(none.stripArea, three.stripArea);
    EXPECT_DOUBLE_EQ(none.column, three.column);
    EXPECT_DOUBLE_EQ(none.column, (1060.0 - 64.0) / 4.0);
}

TEST(ConsoleMixerGeometry, ANarrowPageGivesNoNegativeSize) {
    // The 1000 wide case above leaves 302 beside the strips, so 301 falls just short of that.
    for (const double width : {250.0, 0.0, 301.0}) {
        const auto g = ConsoleMixerGeometry::compute(width, 400, 4);
        EXPECT_GE(g.stripArea, 0.0) << width;
        EXPECT_GE(g.column, 0.0) << width;
        EXPECT_DOUBLE_EQ(g.stripWidth, 150) << width;
        EXPECT_DOUBLE_EQ(g.masterWidth, 145) << width;
        EXPECT_TRUE(g.scrollsVertically);
    }
}

}  // namespace
}  // namespace veltro
