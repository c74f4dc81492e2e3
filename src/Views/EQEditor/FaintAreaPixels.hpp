#pragma once

#include <QColor>
#include <QPainter>

#include <vector>

#include "Views/Support/Core/DrawPlan.hpp"

namespace veltro {

// Translucent polygons filled without antialiasing and with the odd-even rule, as the painter's
// raster engine fills them one after another onto a transparent image, but composed in device
// pixels: each pixel takes the colour of the layers over it, worked out once per run of pixels
// under the same layers, and the runs are copied in strips of rows, one blend per pixel. (Filled
// one by one, every layer blends each of its pixels; a tall one also hands its spans to worker
// threads unless filled in slabs, each of which walks the whole outline again.)
//
// Onto a transparent image the pixels are the ones the fills give, to the bit. Onto anything else
// each pixel is the composed layers blended once, which differs from blending them one by one by
// rounding only: a few units of 255 where many layers overlap (up to 4 under 64 bands at 0.12).
struct FaintAreaLayer {
    const std::vector<PointF>* points = nullptr;  // the closed outline, in the painter's coordinates
    QColor color;
};

// Paints `layers` in order and returns true, or paints nothing and returns false when the painter
// does not fill them as composed here: an image of 32-bit pixels painted at whole device pixels
// per unit with a whole-pixel offset, source-over at full opacity, outlines within the raster
// engine's reach.
bool paintFaintAreas(QPainter& painter, const std::vector<FaintAreaLayer>& layers);

// One such polygon filled as the raster engine fills it, to the bit on any background, from its
// rows as worked out here: the engine fills runs of rows alike as rectangles, instead of walking
// the whole outline once per slab of rows. The same conditions as above, else false.
bool fillFaintArea(QPainter& painter, const FaintAreaLayer& layer);

}  // namespace veltro
