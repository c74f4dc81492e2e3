/*
 * Pins down the arithmetic behind the EQ graph: where handles stand, what a drag, wheel notch or
 * key makes of a band, and what is drawn. Bands are built by two small helpers and go into free
 * functions together with a plot size, so the expected numbers follow from a 600 by 300 plot. Two
 * objects keep state between calls: the drag, which needs a press before its moves and a release
 * after them, and the outlines, which keep responses from one update to the next. The drawing plan
 * is made last in that chain, from outlines that have been updated with the same bands.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Models/EQBand.hpp"
#include "Views/EQEditor/Core/EQBandPalette.hpp"
#include "Views/EQEditor/Core/EQGraphGeometry.hpp"
#include "Views/EQEditor/Core/EditableBand.hpp"

namespace veltro {
namespace {

// Takes the type by its text name and turns it into the stored code. Frequency, Q and gain default
// to 1000 Hz, 1 and 0 dB, so a test names just the values it depends on.
EQBand typed(std::string_view type, float frequency = 1000.0f, float q = 1.0f, float gainDb = 0.0f) {
    return EQBand{frequency, q, gainDb, eqBandTypeCode(type)};
}

// The wrapped band carries an id of its own besides its values. Two calls with equal arguments
// therefore give bands that a drag or a hover can still tell apart.
EditableBand editable(std::string_view type, float frequency = 1000.0f, float q = 1.0f, float gainDb = 0.0f) {
    EditableBand band;
    band.band = typed(type, frequency, q, gainDb);
    return band;
}


// Across 600 points run the three decades from 20 Hz to 20 kHz, 200 points to a decade: 1000 Hz
// stands at 200 * log10(1000 / 20) = 339.79.
constexpr double W = 600;
// Over 300 points run 48 dB, from +24 at the top to -24 at the bottom: 6.25 points to a decibel,
// with 0 dB at 150.
constexpr double H = 300;

TEST(EQGraphGeometry, HandleAndLabelPositions) {
    struct Case {
        float frequency, gain;
        double x, y, labelY;
    };
    // 10 Hz is held at the left edge, while 25000 Hz runs past the right one to 619.38 and -30 dB
    // past the bottom to 337.5. A label sits 18 points above its handle but no higher than 10: at
    // +24 dB the handle is at 0, and 0 - 18 becomes 10.
    const Case cases[] = {
        {1000, 0, 339.79, 150, 132},  {1000, 6, 339.79, 112.5, 94.5},  {1000, 24, 339.79, 0, 10},
        {10, 0, 0, 150, 132},         {25000, 0, 619.38, 150, 132},    {1000, -30, 339.79, 337.5, 319.5},
    };
    for (const auto& c : cases) {
        const PointF handle = eqeditor::handleCentre(c.frequency, c.gain, W, H);
        EXPECT_NEAR(handle.x, c.x, 0.01) << c.frequency << " " << c.gain;
        EXPECT_NEAR(handle.y, c.y, 0.01) << c.frequency << " " << c.gain;
        EXPECT_NEAR(eqeditor::labelCentre(handle).y, c.labelY, 0.01);
        EXPECT_EQ(eqeditor::labelCentre(handle).x, handle.x);
    }
}

TEST(EQGraphGeometry, FormatFreqIsLocaleFreeAndNeverFails) {
    // German number formatting writes a decimal comma, so a formatter that follows the locale
    // would give "1,0k". The call returns null where that locale is not installed; the texts are
    // then checked in the locale already set.
    const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    struct Case {
        float frequency;
        const char* text;
    };
    // The rounding comes before the choice of unit: 999.4 stays "999", but 999.5 rounds to 1000
    // and reads "1.0k". A half goes up, 178.5 to "179". Values that are not finite read as a dash.
    const Case cases[] = {{999.4f, "999"}, {999.5f, "1.0k"}, {178.5f, "179"}, {1000, "1.0k"},   {12345, "12.3k"}, {20000, "20.0k"},
                          {25000, "25.0k"},     {10, "10"},       {std::nanf(""), "—"},
                          {std::numeric_limits<float>::infinity(), "—"},
                          {-std::numeric_limits<float>::infinity(), "—"}};
    for (const auto& c : cases) EXPECT_EQ(eqeditor::formatFreq(c.frequency), c.text) << c.frequency;
    // The locale belongs to the whole process, so a successful switch is undone here before other
    // tests format numbers.
    if (previous) std::setlocale(LC_NUMERIC, "C");
}

// A new band lands at 1000 Hz, 0 dB where that leaves every handle in sight, else at the nearest
// whole hertz to either side where its disc overlaps none: each band added in turn stays seen.
TEST(EQGraphGeometry, ANewBandLandsWhereItsHandleIsSeen) {
    const double w = 600.0, h = 300.0;
    // Distance from a handle at the given frequency and 0 dB to the closest handle in the list.
    // With no bands it stays at 1e9, which passes the spacing checks below.
    const auto apart = [&](const std::vector<EditableBand>& bands, float frequency) {
        const PointF at = eqeditor::handleCentre(frequency, 0.0f, w, h);
        double nearest = 1e9;
        for (const EditableBand& b : bands) {
            const PointF c = eqeditor::handleCentre(b.band.frequency, b.band.gain, w, h);
            nearest = std::min(nearest, std::hypot(c.x - at.x, c.y - at.y));
        }
        return nearest;
    };
    // 1303 and 767 Hz stand about 23 points right and left of 1000 Hz: 200 * log10(1.303) = 22.99.
    // A band at 1039 Hz is 3.3 points right of 1000, which leaves 1303 just 19.7 points from it
    // and 767 a full 26.4, so the left place is taken. A band at +6 dB is 37.5 points higher and
    // blocks nothing.
    const struct {
        const char* name;
        std::vector<EditableBand> bands;
        float landed;
    } rows[] = {
        {"no bands", {}, 1000.0f},
        {"a band at 1000 Hz, 0 dB", {editable("peaking", 1000)}, 1303.0f},
        {"one at 1000 Hz, +6 dB, clear of it", {editable("peaking", 1000, 1, 6)}, 1000.0f},
        {"1000 Hz and its right neighbour", {editable("peaking", 1000), editable("peaking", 1303)}, 767.0f},
        {"a band 10 pt to the right", {editable("peaking", 1039)}, 767.0f},
    };
    for (const auto& row : rows) {
        const float landed = eqeditor::newBandFrequency(row.bands, w, h);
        EXPECT_FLOAT_EQ(landed, row.landed) << row.name;
        // Two hit discs do not overlap when their centres are at least two radii apart.
        EXPECT_GE(apart(row.bands, landed), 2.0 * eqeditor::kHitRadius) << row.name;
    }
    // Band after band: each lands in sight of the others, inside the plot.
    std::vector<EditableBand> bands;
    // The bands all lie on the 0 dB line, so they compete for width alone. Twenty of them about 23
    // points apart need some 19 * 23 = 437 of the 600 points, which leaves room for the search to
    // succeed each time.
    for (int i = 0; i < 20; ++i) {
        const float landed = eqeditor::newBandFrequency(bands, w, h);
        EXPECT_GE(apart(bands, landed), 2.0 * eqeditor::kHitRadius) << i;
        const double x = eqeditor::handleCentre(landed, 0.0f, w, h).x;
        // A whole radius is kept free at both edges, so the disc itself lies inside the plot and
        // not just its centre.
        EXPECT_TRUE(x >= eqeditor::kHitRadius && x <= w - eqeditor::kHitRadius) << i;
        // The placed band joins the list, which makes the next round search around it.
        bands.push_back(editable("peaking", landed));
    }
    // A graph not laid out yet places as one of the placement width.
    EXPECT_FLOAT_EQ(eqeditor::newBandFrequency(std::vector<EditableBand>{editable("peaking", 1000)}, 0.0, 0.0),
                    eqeditor::newBandFrequency(std::vector<EditableBand>{editable("peaking", 1000)}, eqeditor::kPlacementWidth,
                                               eqeditor::kPlacementWidth / 2.0));
}

TEST(EQGraphGeometry, DragFromPressPointWithThresholdAndFineMode) {
    struct Case {
        float frequency, gain;
        PointF to;
        bool fine;
        float newFrequency, newGain;
    };
    // 60 points right is 60 / 200 of a decade, 1000 * 10^0.3 = 1995.26; fine mode counts a tenth
    // of the way, 1000 * 10^0.03 = 1071.52. 30 points up is 30 / 6.25 = 4.8 dB, or 0.48 fine. A
    // band at 10 Hz starts from the left edge, so 10 points give 20 * 10^0.05 = 22.44. Long drags
    // stop at 20000 Hz and at 24 dB either way.
    const Case cases[] = {
        {1000, 0, {60, 0}, false, 1995.26f, 0},  {1000, 0, {60, 0}, true, 1071.52f, 0},
        {1000, 0, {0, -30}, false, 1000, 4.8f},  {1000, 0, {0, -30}, true, 1000, 0.48f},
        {10, 0, {10, 0}, false, 22.44f, 0},      {1000, 0, {5000, 0}, false, 20000, 0},
        {1000, 0, {0, -5000}, false, 1000, 24},  {1000, 0, {0, 5000}, false, 1000, -24},
    };
    for (const auto& c : cases) {
        std::vector<EditableBand> bands{editable("peaking", c.frequency, 1.0f, c.gain)};
        eqeditor::HandleDrag drag;
        // The press point need not be the handle's centre: what counts is the way from here to the
        // pointer, so a handle grabbed off centre does not jump.
        drag.press(bands[0].id, {100, 100});
        const auto write = drag.move({100 + c.to.x, 100 + c.to.y}, c.fine, bands, W, H);
        ASSERT_TRUE(write);
        EXPECT_EQ(write->index, 0u);
        EXPECT_NEAR(write->frequency, c.newFrequency, 0.01f);
        EXPECT_NEAR(write->gainDb, c.newGain, 0.001f);
        // Release answers whether the press had become a drag, and clears the origin for the next
        // press.
        EXPECT_TRUE(drag.release());
        EXPECT_FALSE(drag.origin());
    }
}

TEST(EQGraphGeometry, DragWorksFromItsOriginAndOnlyOnThePressedBand) {
    std::vector<EditableBand> bands{editable("peaking", 100), editable("peaking", 1000)};
    eqeditor::HandleDrag drag;
    drag.press(bands[1].id, {0, 0});
    EXPECT_FALSE(drag.move({9, 0}, false, bands, W, H));  // below the threshold
    // The origin is taken when the threshold is passed; until then the press may still turn out to
    // be a click.
    EXPECT_FALSE(drag.origin());
    auto write = drag.move({60, 0}, false, bands, W, H);
    ASSERT_TRUE(write);
    EXPECT_EQ(write->index, 1u);
    // The caller applies the write itself. From here the band stands at 1995.26 Hz, so a move
    // measured from its current value instead of its origin would show up in the next check.
    bands[1].band.frequency = write->frequency;
    // Back inside the threshold the drag goes on, measured from the press and the origin.
    write = drag.move({5, 0}, false, bands, W, H);
    ASSERT_TRUE(write);
    // 1000 * 10^(5 / 200) = 1059.25, counted from the origin of 1000 Hz. The 5 points are under
    // the threshold, which matters only for starting a drag.
    EXPECT_NEAR(write->frequency, 1059.25f, 0.01f);
    // The band moves to another position: the write follows its id.
    std::swap(bands[0], bands[1]);
    write = drag.move({60, 0}, false, bands, W, H);
    ASSERT_TRUE(write);
    EXPECT_EQ(write->index, 0u);
    // A reload gives every band a new id: nothing more is written.
    for (auto& band : bands) band.id = Uuid::random();
    EXPECT_FALSE(drag.move({70, 0}, false, bands, W, H));
    // Giving the pressed id back does not revive the drag: once its band was missing it writes
    // nothing further, though it still knows the id.
    bands[1].id = *drag.band();
    EXPECT_FALSE(drag.move({80, 0}, false, bands, W, H));
    // Still true, since the drag did begin before its band went away.
    EXPECT_TRUE(drag.release());

    eqeditor::HandleDrag still;
    still.press(bands[0].id, {0, 0});
    // 6 right and 6 down is 8.49 points in a straight line, below the threshold, although the two
    // parts add up to 12.
    EXPECT_FALSE(still.move({6, 6}, false, bands, W, H));
    // False marks a press that stayed a click.
    EXPECT_FALSE(still.release());
}

TEST(EQGraphGeometry, HitTestPrefersLaterHandlesAndGrowsWhenHovered) {
    std::vector<EditableBand> bands{editable("peaking", 1000), editable("peaking", 1000)};
    const PointF centre = eqeditor::handleCentre(1000, 0, W, H);
    // Both handles stand on the same spot; the later band is drawn on top, so it takes the hit.
    EXPECT_EQ(eqeditor::hitBand(bands, centre, W, H, std::nullopt), 1u);
    const PointF twelveAway{centre.x + 12, centre.y};
    EXPECT_FALSE(eqeditor::hitBand(bands, twelveAway, W, H, std::nullopt));
    // 12 points away misses a handle at rest but hits the hovered one, here even though the other
    // band comes later. The larger disc keeps the hover from flickering at the rim.
    EXPECT_EQ(eqeditor::hitBand(bands, twelveAway, W, H, bands[0].id), 0u);
    // 15 points is outside the enlarged disc as well, so the growth has an end.
    EXPECT_FALSE(eqeditor::hitBand(bands, {centre.x, centre.y + 15}, W, H, bands[1].id));
}

TEST(EQGraphGeometry, ScrollChangesQOfTheNearestBandWithinReach) {
    struct Case {
        float q;
        double delta;
        bool precise;
        float expected;
    };
    // A precise delta counts 0.015 of Q per unit, 10 * 0.015 = 0.15; a wheel notch counts 0.25.
    // Four notches down from 1 would reach 0 and stop at 0.1; 19.9 + 0.25 stops at 20.
    const Case steps[] = {{1, 10, true, 1.15f}, {1, 1, false, 1.25f}, {1, -4, false, 0.1f}, {19.9f, 1, false, 20.0f},
                          {20, 1, false, 20.0f}};
    for (const auto& c : steps) {
        const std::vector<EditableBand> bands{editable("peaking", 1000, c.q)};
        const auto edit = eqeditor::scrollQ(bands, eqeditor::handleCentre(1000, 0, W, H), c.delta, c.precise, W, H);
        // An edit comes back even at the limit, where the Q stays at 20, so the scroll still
        // counts as meant for the band.
        ASSERT_TRUE(edit);
        EXPECT_NEAR(edit->q, c.expected, 1e-5f);
    }

    const std::vector<EditableBand> two{editable("peaking", 100), editable("peaking", 1000)};
    // Reach is measured along the frequency axis: the pointer is 130 points above the handles, but
    // 39.79 from 1000 Hz against 160.21 from 100 Hz.
    const auto at300 = eqeditor::scrollQ(two, {300, 20}, 1, false, W, H);
    ASSERT_TRUE(at300);
    EXPECT_EQ(at300->index, 1u);
    // 60.21 points from the nearest handle is out of reach, even at the handles' own height.
    EXPECT_FALSE(eqeditor::scrollQ(two, {400, 150}, 1, false, W, H));
    EXPECT_FALSE(eqeditor::scrollQ({}, {300, 150}, 1, false, W, H));

    const std::vector<EditableBand> same{editable("peaking", 1000), editable("peaking", 1000)};
    const auto tie = eqeditor::scrollQ(same, {340, 150}, 1, false, W, H);
    ASSERT_TRUE(tie);
    // With equal distances the first band wins, unlike the hit test, where the later one does.
    EXPECT_EQ(tie->index, 0u);
}

// The wheel's Q lies on a fixed grid: as many notches down as up give the value back exactly.
TEST(EQGraphGeometry, EqualNotchesUpAndDownReturnTheQExactly) {
    struct Case {
        float q;
        double delta;
        bool precise;
        int notches;
        float top;
    };
    // The turning points follow from the step sizes: 0.7 + 3 * 0.25 = 1.45, and in precise mode
    // 0.7 + 4 * (4 * 0.015) = 0.94.
    const Case cases[] = {{0.7f, 1, false, 3, 1.45f}, {0.707f, 1, false, 5, 1.957f}, {4.32f, -1, false, 3, 3.57f},
                          {1.0f, 10, true, 3, 1.45f}, {0.7f, 4, true, 4, 0.94f}};
    const PointF at = eqeditor::handleCentre(1000, 0, W, H);
    for (const Case& c : cases) {
        std::vector<EditableBand> bands{editable("peaking", 1000, c.q)};
        // Each result feeds the next notch, so a rounding error in a single step would add up over
        // the run.
        for (int i = 0; i < c.notches; ++i) bands[0].band.q = eqeditor::scrollQ(bands, at, c.delta, c.precise, W, H)->q;
        EXPECT_FLOAT_EQ(bands[0].band.q, c.top) << c.q;
        for (int i = 0; i < c.notches; ++i) bands[0].band.q = eqeditor::scrollQ(bands, at, -c.delta, c.precise, W, H)->q;
        // Compared exactly, not within a tolerance: a Q that came back slightly off would count as
        // a changed band.
        EXPECT_EQ(bands[0].band.q, c.q) << c.q << " delta " << c.delta;
    }
}

// A focused handle's keys, each way and back: frequency and gain land on the round values the
// band's knobs land on (whole hertz on a twelfth of an octave, half decibels), also from a value
// off that grid.
TEST(EQGraphGeometry, HandleKeysStepEachWayAndBack) {
    using eqeditor::HandleKey;
    const EQBand band = editable("peaking", 1000, 0.7f, -3.0f).band;
    // The plain step is 0.5 dB, the fine one 0.1 dB, and a page key moves the Q by 0.25.
    const eqeditor::HandleStep up = eqeditor::handleKeyStep(band, HandleKey::up, false);
    EXPECT_EQ(up.gainDb, -2.5f);
    EXPECT_EQ(eqeditor::handleKeyStep(band, HandleKey::down, true).gainDb, -3.1f);
    EXPECT_EQ(eqeditor::handleKeyStep(band, HandleKey::pageUp, false).q, 0.95f);
    // From 1000 Hz a twelfth of an octave up is 1059.46, rounded to 1059; the fine step is a
    // quarter of that, 1014.5, rounded to 1015. Off the grid the step goes to the next grid value
    // in its direction: 267.9 Hz lies between 265 and 281, and -1.56 dB between -2 and -1.5. The
    // value a key does not concern keeps its odd figure. At 20 Hz a step left stays put.
    const struct {
        float frequency, gain;
        HandleKey key;
        bool fine;
        float frequencyAfter, gainAfter;
    } steps[] = {
        {1000.0f, -3.0f, HandleKey::right, false, 1059.0f, -3.0f},
        {1000.0f, -3.0f, HandleKey::left, false, 944.0f, -3.0f},
        {1000.0f, -3.0f, HandleKey::right, true, 1015.0f, -3.0f},
        {267.9f, -1.56f, HandleKey::right, false, 281.0f, -1.56f},
        {267.9f, -1.56f, HandleKey::left, false, 265.0f, -1.56f},
        {267.9f, -1.56f, HandleKey::up, false, 267.9f, -1.5f},
        {267.9f, -1.56f, HandleKey::down, false, 267.9f, -2.0f},
        {20.0f, 0.0f, HandleKey::left, false, 20.0f, 0.0f},
    };
    for (const auto& c : steps) {
        EQBand from = band;
        from.frequency = c.frequency;
        from.gain = c.gain;
        const eqeditor::HandleStep step = eqeditor::handleKeyStep(from, c.key, c.fine);
        EXPECT_EQ(step.frequency, c.frequencyAfter) << c.frequency << " key " << static_cast<int>(c.key);
        EXPECT_EQ(step.gainDb, c.gainAfter) << c.gain << " key " << static_cast<int>(c.key);
    }
    // Close to the upper limits a step is cut short: 23.8 dB reaches 24, and 19900 Hz stops at
    // 20000 instead of the grid's 20159.
    EQBand loud = band;
    loud.gain = 23.8f;
    loud.frequency = 19900.0f;
    EXPECT_EQ(eqeditor::handleKeyStep(loud, HandleKey::up, false).gainDb, 24.0f);
    EXPECT_EQ(eqeditor::handleKeyStep(loud, HandleKey::right, false).frequency, 20000.0f);
    EQBand back = band;
    back.gain = up.gainDb;
    EXPECT_EQ(eqeditor::handleKeyStep(back, HandleKey::down, false).gainDb, band.gain);
}

TEST(EQGraphGeometry, CrossoverBandsOfTheSelectedBus) {
    OutputBusConfig plain("Main", "sink");
    OutputBusConfig split("Sub", "sink");
    split.crossover = CrossoverConfig{CrossoverConfig::FilterType::highPass, 80.0f, 4};
    const std::vector<OutputBusConfig> buses{plain, split};
    // No selection, an id that no bus has and a bus without a crossover all come out as an empty
    // list.
    EXPECT_TRUE(eqeditor::crossoverBands(buses, std::nullopt).empty());
    EXPECT_TRUE(eqeditor::crossoverBands(buses, Uuid::random()).empty());
    EXPECT_TRUE(eqeditor::crossoverBands(buses, plain.id).empty());
    const auto stages = eqeditor::crossoverBands(buses, split.id);
    // A crossover of order 4 is spread over two bands.
    ASSERT_EQ(stages.size(), 2u);
    EXPECT_EQ(stages[0].type, static_cast<std::uint8_t>(EQBandType::HighPass));
    EXPECT_NEAR(stages[0].frequency, 80.0f, 1e-3f);
}

TEST(EQGraphGeometry, OutlinesAreEvaluatedOnlyWhenSomethingChanges) {
    int calls = 0;
    eqeditor::ResponseOutlines outlines([&](std::span<const EQBand>, double, const std::vector<float>& f) {
        ++calls;
        return std::optional<std::vector<float>>(std::vector<float>(f.size(), 0.0f));
    });
    std::vector<EditableBand> bands{editable("peaking", 100), editable("peaking", 1000)};
    const EQBands crossover;
    EXPECT_TRUE(outlines.update(bands, crossover, W, H, 48000));
    EXPECT_EQ(calls, 2);  // one per band: the sums add them up
    EXPECT_FALSE(outlines.update(bands, crossover, W, H, 48000));
    EXPECT_EQ(calls, 2);
    // A stamp stands for one drawn state of an outline: it changes when the outline is drawn anew
    // and stays when it is kept.
    const auto stamps = outlines.bandAreaStamps();
    const auto sums = outlines.sumsStamp();
    bands[0].band.q = 2;
    EXPECT_TRUE(outlines.update(bands, crossover, W, H, 48000));
    EXPECT_EQ(calls, 3);  // that band alone
    EXPECT_NE(outlines.bandAreaStamps()[0], stamps[0]);
    EXPECT_EQ(outlines.bandAreaStamps()[1], stamps[1]);
    EXPECT_NE(outlines.sumsStamp(), sums);
    const auto areaStamps = outlines.bandAreaStamps();
    EXPECT_TRUE(outlines.update(bands, EQBands{typed("high_pass", 80)}, W, H, 48000));
    EXPECT_EQ(calls, 4);  // the crossover alone, which reaches the sums only
    EXPECT_EQ(outlines.bandAreaStamps(), areaStamps);
    // The sample rate enters each response, so both bands are evaluated again, 4 + 2 = 6. The
    // crossover is empty once more and costs no call.
    EXPECT_TRUE(outlines.update(bands, crossover, W, H, 44100));
    EXPECT_EQ(calls, 6);
    // A new height, or a width with as many points, keeps the frequencies: the outlines are drawn
    // anew from the kept responses.
    for (const auto& [width, height] : {std::pair{W, H + 40}, std::pair{W + 1, H + 40}}) {
        const auto before = outlines.bandAreaStamps();
        const auto sumsBefore = outlines.sumsStamp();
        EXPECT_TRUE(outlines.update(bands, crossover, width, height, 44100));
        EXPECT_EQ(calls, 6) << width << " x " << height;
        EXPECT_NE(outlines.bandAreaStamps()[0], before[0]);
        EXPECT_NE(outlines.bandAreaStamps()[1], before[1]);
        EXPECT_NE(outlines.sumsStamp(), sumsBefore);
        // A flat 0 dB response lies at half the height, which shows that the new height was used.
        EXPECT_EQ(outlines.bandAreas()[0].points.back().y, height / 2);
        // The area's path runs back to the left edge to close, while the line below ends at the
        // right one.
        EXPECT_EQ(outlines.summedArea().points.back().x, 0.0);
        EXPECT_EQ(outlines.summedLine().points.back().x, width);
    }
    // Two points wider gives another set of frequencies, so both kept responses are useless: 6 + 2
    // = 8.
    EXPECT_TRUE(outlines.update(bands, crossover, W + 2, H, 44100));
    EXPECT_EQ(calls, 8);
    bands.erase(bands.begin());
    EXPECT_TRUE(outlines.update(bands, crossover, W + 2, H, 44100));
    EXPECT_EQ(calls, 9);  // the band now first is another one
    EXPECT_EQ(outlines.bandAreas().size(), 1u);
    EXPECT_EQ(outlines.bandAreaStamps().size(), 1u);
}

// The sums are added up from the bands' own responses: they must be what one evaluation of all the
// bands (the crossover first, for the line) draws, to the last bit, and refused with any part.
TEST(EQGraphGeometry, SummedOutlinesEqualOneEvaluationOfAllTheBands) {
    // Six types or shapes at once, among them a Q of zero, so the sums are compared over unlike
    // responses.
    const std::vector<EditableBand> bands{editable("low_shelf", 90, 0.7f, 4),   editable("peaking", 1000, 1.4f, -5),
                                      editable("notch", 2500, 4, 0),       editable("high_shelf", 9000, 0.7f, 3),
                                      editable("band_pass", 400, 2, 0),     editable("peaking", 60, 0.0f, 6)};
    const EQBands highPass{typed("high_pass", 80, 0.71f), typed("high_pass", 80, 0.71f)};
    for (const auto& crossover : {EQBands{}, highPass}) {
        // One graph through its sizes: 601 wide draws from the responses kept from 600.
        eqeditor::ResponseOutlines outlines;
        for (const double width : {600.0, 601.0, 1401.0}) {
            outlines.update(bands, crossover, width, H, 44100);
            // The crossover goes in front because floating-point sums depend on their order, and
            // the results are compared bit for bit.
            EQBands all = crossover;
            const EQBands user = bandsOf(bands);
            all.insert(all.end(), user.begin(), user.end());
            const EQOutline line = EQResponseCurve(all, width, H, 44100).outline();
            // The area shows the user's bands alone; the crossover enters the line.
            const EQOutline area = EQResponseArea(user, width, H, 44100).outline();
            // The counts must match before the loops index both lists by the same position.
            ASSERT_EQ(outlines.summedLine().points.size(), line.points.size());
            ASSERT_EQ(outlines.summedArea().points.size(), area.points.size());
            for (std::size_t i = 0; i < line.points.size(); ++i) {
                EXPECT_EQ(outlines.summedLine().points[i].y, line.points[i].y) << i << " of " << width << " wide";
            }
            for (std::size_t i = 0; i < area.points.size(); ++i) {
                EXPECT_EQ(outlines.summedArea().points[i].y, area.points[i].y) << i << " of " << width << " wide";
            }
        }
    }

    // A response that refuses any bands holding the given band type.
    const auto refusing = [](std::string_view type) {
        // The type's code is looked up once and kept in the returned function. Bands that are not
        // refused get 6 dB throughout, which lifts their outline off the 0 dB line and so tells a
        // drawn sum from a refused one.
        return [code = eqBandTypeCode(type)](std::span<const EQBand> given, double,
                                             const std::vector<float>& f) -> std::optional<std::vector<float>> {
            if (std::any_of(given.begin(), given.end(), [&](const EQBand& b) { return b.type == code; }))
                return std::nullopt;
            return std::vector<float>(f.size(), 6.0f);
        };
    };
    // True when the whole outline lies on the 0 dB line, as a refused sum is drawn.
    const auto flat = [](const EQOutline& outline) {
        return std::all_of(outline.points.begin(), outline.points.end(), [](PointF p) { return p.y == H / 2; });
    };
    const struct {
        const char* refused;
        bool lineFlat, areaFlat;
    } cases[] = {{"notch", true, true}, {"high_pass", true, false}, {"none", false, false}};
    // A refused notch is part of both sums and flattens both. A refused high pass belongs to the
    // crossover, so it flattens the line and leaves the area. The name "none" matches no band
    // here.
    for (const auto& c : cases) {
        eqeditor::ResponseOutlines outlines(refusing(c.refused));
        outlines.update(std::vector<EditableBand>{editable("peaking", 100), editable("notch", 1000)}, highPass, W, H, 48000);
        EXPECT_EQ(flat(outlines.summedLine()), c.lineFlat) << c.refused;
        EXPECT_EQ(flat(outlines.summedArea()), c.areaFlat) << c.refused;
        // The peaking band's own area is still drawn, whichever other part was refused.
        EXPECT_FALSE(flat(outlines.bandAreas()[0])) << c.refused;
    }
}

TEST(EQGraphGeometry, TopLayerPlanOrderAndBadge) {
    eqeditor::ResponseOutlines outlines([](std::span<const EQBand>, double, const std::vector<float>& f) {
        return std::optional<std::vector<float>>(std::vector<float>(f.size(), 0.0f));
    });
    const std::vector<EditableBand> bands{editable("peaking", 1000), editable("peaking", 100)};
    outlines.update(bands, EQBands{}, W, H, 48000);
    // The second band is hovered and the last argument asks for the badge.
    const DrawPlan plan = eqeditor::topLayerPlan(outlines, bands, W, H, bands[1].id, true);
    EXPECT_TRUE(plan.allFinite());
    // 2 areas, line, area; per handle glow, outer, inner, number, label box, label text; badge box and text.
    ASSERT_EQ(plan.size(), 4u + 2 * 6 + 2);
    // Primitives come in drawing order: 0 and 1 are the band areas, 2 the summed line, 3 the
    // summed area, 4 to 9 the first handle, 10 to 15 the second, 16 and 17 the badge. Index 1 is
    // thus the second band's area, in the second palette colour.
    const auto& area = std::get<PlanShape>(plan.primitives()[1]);
    EXPECT_EQ(area.fill->color, PlanColor::named(ColorRole::Orange, 0.12));
    const auto& line = std::get<PlanShape>(plan.primitives()[2]);
    ASSERT_TRUE(line.stroke);
    EXPECT_EQ(line.stroke->cap, LineCap::Butt);
    EXPECT_EQ(line.stroke->join, LineJoin::Miter);
    EXPECT_EQ(line.stroke->miterLimit, 10.0);
    const auto& glow = std::get<PlanShape>(plan.primitives()[4]);
    ASSERT_TRUE(glow.fill->gradient);
    EXPECT_EQ(glow.fill->gradient->kind, PlanGradient::Kind::Radial);
    // The second handle starts at 10 with its glow, so its outer disc is at 11.
    const auto& hoveredOuter = std::get<PlanShape>(plan.primitives()[11]);
    EXPECT_EQ(hoveredOuter.fill->color, PlanColor::named(ColorRole::Orange, 0.45));
    EXPECT_EQ(std::get<PlanText>(plan.primitives()[7]).text, "1");
    EXPECT_EQ(std::get<PlanText>(plan.primitives()[9]).text, "1.0k");
    const auto& badge = std::get<PlanText>(plan.primitives().back());
    EXPECT_EQ(badge.text, "FROZEN");
    EXPECT_NEAR(badge.box.right(), W - 8, 1e-9);
    EXPECT_NEAR(badge.box.y, 8, 1e-9);
    // Hovering changes how a handle looks, not how many primitives it takes: without hover and
    // badge, 4 + 12 remain.
    EXPECT_EQ(eqeditor::topLayerPlan(outlines, bands, W, H, std::nullopt, false).size(), 4u + 2 * 6);
}

TEST(EQGraphGeometry, PaletteAndAccessibleTexts) {
    EXPECT_EQ(colorForBand(0), ColorRole::Red);
    EXPECT_EQ(colorForBand(7), ColorRole::Pink);
    // Eight colours repeat: index 8 is the first again, and 11 is 11 - 8 = 3.
    EXPECT_EQ(colorForBand(8), ColorRole::Red);
    EXPECT_EQ(colorForBand(11), ColorRole::Green);
    EXPECT_EQ(eqeditor::handleName(0), "Band 1, frequency and gain");
    EXPECT_EQ(eqeditor::handleValue(editable("peaking", 1000, 1, 0)), "1000 Hz, 0.0 dB, Q 1.00");
    // Rounded for reading: 63.4 to whole hertz, -3.25 to -3.3 and 0.707 to 0.71.
    EXPECT_EQ(eqeditor::handleValue(editable("peaking", 63.4f, 0.707f, -3.25f)), "63 Hz, -3.3 dB, Q 0.71");
}

}  // namespace
}  // namespace veltro
