#pragma once

#include <string>
#include <variant>
#include <vector>

#include "Views/Support/Core/DrawPlan.hpp"

namespace veltro {

// The grid behind every EQ plot: frequency lines from 20 Hz to 20 kHz on a logarithmic axis,
// gain lines from +24 dB at the top to -24 dB at the bottom (or another range of whole 6 dB steps),
// and their labels. It is laid out for its own width and height, whatever the size of the area it is
// drawn in; it fills nothing. What lies around the labels grows with their line height, so that
// larger text stays inside the grid.
class EQGrid {
public:
    // Labels are 10 px, medium weight, at the normal text size, where a line of them is 12 px high.
    static constexpr int kLabelPixelSize = 10;
    static constexpr double kLabelLineHeight = 12.0;

    // Drawn in the primary foreground colour at `opacity`.
    struct Line {
        PointF from, to;
        double width = 1.0;
        double opacity = 1.0;
        friend bool operator==(const Line&, const Line&) = default;
    };
    // Centred on `centre`, whatever its measured size.
    struct Label {
        std::string text;
        PointF centre;
        double opacity = 1.0;
        bool monospaced = false;
        friend bool operator==(const Label&, const Label&) = default;
    };
    using Item = std::variant<Line, Label>;

    EQGrid(double width, double height) : width_(width), height_(height) {}
    // Gains from `topDb` down to `bottomDb`, both multiples of 6 with the top above the bottom: a line
    // every 6 dB over 48 dB or less, every 12 dB over more.
    EQGrid(double width, double height, int topDb, int bottomDb)
        : width_(width), height_(height), topDb_(topDb), bottomDb_(bottomDb) {}

    double width() const { return width_; }
    double height() const { return height_; }
    // The height of a line of the label font as it is drawn (at least 1 px).
    void setLabelLineHeight(double height) { labelLineHeight_ = height >= 1.0 ? height : 1.0; }
    double labelLineHeight() const { return labelLineHeight_; }

    // In drawing order: each frequency line followed by its label, then each gain line, from
    // -24 dB upwards, followed by its label.
    std::vector<Item> plan() const;

private:
    double width_;
    double height_;
    int topDb_ = 24;
    int bottomDb_ = -24;
    double labelLineHeight_ = kLabelLineHeight;
};

}  // namespace veltro
