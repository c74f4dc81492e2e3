#pragma once

// The mixer page's sizes, from the space inside its 14-pt inset and the bus count.
namespace veltro {

// What the strips need beyond the page's share: the least height of a strip's controls, and the
// room of the notes some strips show under their switches (every strip keeps that room, so the
// controls of all strips stay level).
struct ConsoleStripNeeds {
    double least = 0;
    double noteRoom = 0;
};

struct ConsoleMixerGeometry {
    static constexpr double kInset = 14.0;
    static constexpr double kMinimumContentHeight = 716.0;
    static constexpr double kNaturalColumn = 150.0;
    static constexpr double kStripSpacing = 10.0;
    static constexpr double kRowSpacing = 12.0;
    static constexpr double kSpectrumMinimum = 290.0;
    static constexpr double kBridgeHeight = 82.0;
    static constexpr double kCrossoverHeight = 140.0;
    static constexpr double kStripMinimum = 150.0;
    static constexpr double kMasterMinimum = 145.0;

    double contentHeight = 0;  // C
    double naturalWidth = 0;   // N
    double stripArea = 0;      // S
    double column = 0;         // U
    double stripWidth = 0;
    double masterWidth = 0;
    double stripRowHeight = 0;  // C - 246
    bool scrollsVertically = false;

    using StripNeeds = ConsoleStripNeeds;

    // W and H inside the inset, n buses. A page under 302 wide would give a negative strip area:
    // the area and the column stop at 0. The strip row is never lower than the strips' least,
    // and a note adds its room to the row, never taking it from the controls: the content grows
    // and the page scrolls instead.
    static ConsoleMixerGeometry compute(double width, double height, int busCount, StripNeeds strips = {});
};

}  // namespace veltro
