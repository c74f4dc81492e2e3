#pragma once

#include <optional>

#include "Views/Support/Core/DrawPlan.hpp"

namespace veltro {

// An RGBA colour on a 0…1 scale, as the pages' surfaces are given.
struct ColorComponents {
    double r = 0.0, g = 0.0, b = 0.0, a = 1.0;
    Rgba toRgba() const;
    friend bool operator==(const ColorComponents&, const ColorComponents&) = default;
};

// The mixer pages' bus palette and their two surfaces. The surfaces follow the appearance they are drawn
// in: the dark components only when the appearance resolves to dark, the light ones in every other
// case (light, or an appearance that matches neither, given as none).
namespace ConsoleStyle {

inline constexpr int kPaletteSize = 6;

// Cyan, orange, purple, mint, pink, blue, by position modulo 6.
ColorRole color(int index);
// The raised surface: the top of every card.
ColorComponents panel(std::optional<Appearance> appearance);
// The deeper surface: the bottom of every card and the mixer window's background.
ColorComponents background(std::optional<Appearance> appearance);

}  // namespace ConsoleStyle

// The page card: content padded by 14 on every edge, on a rounded rectangle (radius 14, smoothed
// corners) filled top to bottom from the panel to the background surface, with a faint 1-pt outline
// centred on its edge. No shadow or margin.
namespace ConsoleCard {

inline constexpr double kPadding = 14.0;
inline constexpr double kCornerRadius = 14.0;
inline constexpr double kOutlineOpacity = 0.09;

struct Size {
    double width = 0.0, height = 0.0;
    friend bool operator==(const Size&, const Size&) = default;
};

Size size(double contentWidth, double contentHeight);
// The card behind and around content, for a card of `width` × `height`.
DrawPlan plan(double width, double height, std::optional<Appearance> appearance);

}  // namespace ConsoleCard

}  // namespace veltro
