#pragma once

#include <QPainter>
#include <QTransform>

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

}  // namespace veltro
