#pragma once

#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <optional>

namespace veltro {

// Device pixels per logical pixel when the painter maps logical pixels onto whole device pixels
// (a uniform scale and a whole-pixel offset), where a kept image copies without resampling.
inline std::optional<double> wholePixelScale(const QPainter& painter) {
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale || t.m11() != t.m22() || !(t.m11() > 0.0)) return std::nullopt;
    if (t.dx() != std::round(t.dx()) || t.dy() != std::round(t.dy())) return std::nullopt;
    return t.m11();
}

// Qt's raster engine hands a fill or blend of 96 or more spans to its thread pool and waits, which
// under load costs far more than the fill. A shape filled without antialiasing gives a few spans a
// row: a taller one is filled in slabs of at most 32 device rows, each clipped at whole device
// rows, so the slabs meet without seams and give the pixels of one fill.
inline void fillInDeviceSlabs(QPainter& painter, const QPainterPath& path, const QBrush& brush) {
    constexpr double kSlabRows = 32.0;
    const auto scale = wholePixelScale(painter);
    if (!scale) {
        painter.fillPath(path, brush);
        return;
    }
    const QTransform t = painter.deviceTransform();
    QRectF device = t.mapRect(path.controlPointRect());
    if (painter.hasClipping()) device = device.intersected(t.mapRect(painter.clipBoundingRect()));
    const double top = std::floor(device.top()), bottom = std::ceil(device.bottom());
    if (!(bottom - top > kSlabRows) || !std::isfinite(top) || !std::isfinite(bottom)) {
        if (!device.isEmpty()) painter.fillPath(path, brush);
        return;
    }
    const double left = std::floor(device.left()) - 1.0, right = std::ceil(device.right()) + 1.0;
    for (double y = top; y < bottom; y += kSlabRows) {
        const double rows = std::min(kSlabRows, bottom - y);
        painter.save();
        painter.setClipRect(QRectF((left - t.dx()) / *scale, (y - t.dy()) / *scale, (right - left) / *scale, rows / *scale),
                            Qt::IntersectClip);
        painter.fillPath(path, brush);
        painter.restore();
    }
}

}  // namespace veltro
