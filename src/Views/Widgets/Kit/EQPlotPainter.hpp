#pragma once

#include <QPainterPath>

#include "Views/Widgets/Kit/Core/EQGrid.hpp"
#include "Views/Widgets/Kit/Core/EQResponseShapes.hpp"
#include "Views/Support/Core/Theme.hpp"

class QPainter;
class QRectF;

namespace veltro {

// Draws the EQ plot pieces that the view core lays out. Hosts pick colours, fills, widths and
// clipping for the response shapes; the grid is drawn as it is planned.
class EQPlotPainter {
public:
    // The grid's lines and labels in the primary foreground colour of `appearance` (the appearance
    // of the widget painted on) at their opacities, in the grid's own coordinates; fills nothing.
    static void paintGrid(QPainter& painter, const EQGrid& grid, Appearance appearance);
    // The grid for a plot of that size, its labels placed for the label font at the current text size.
    static EQGrid grid(double width, double height);
    static EQGrid grid(double width, double height, int topDb, int bottomDb);
    // Where paintGrid puts a label's text box (its font's line height, centred on the label's centre).
    static QRectF labelBox(const EQGrid::Label& label);
    // The outline as a path of straight segments, closed when the outline is.
    static QPainterPath path(const EQOutline& outline);
};

}  // namespace veltro
