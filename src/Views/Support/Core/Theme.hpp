#pragma once

#include <cstdint>
#include <string_view>

namespace veltro {

// Appearance of one widget, resolved from its palette (dark when the window colour's lightness is
// below one half).
enum class Appearance { Light, Dark };

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Colours the views name instead of giving values: each has a light and a dark value.
enum class ColorRole {
    Red,
    Orange,
    Yellow,
    Green,
    Mint,
    Cyan,
    Blue,
    Purple,
    Pink,
    Grey,
    Accent,
    Black,
    White,
    // Foreground styles: the text colour at fixed opacities.
    Primary,
    Secondary,
    Tertiary,
    // The 1-pixel line between sections.
    Divider,
    // The window's background and the background of a grouped area on it.
    WindowBackground,
    ControlBackground,
};

Rgba colorValue(ColorRole role, Appearance appearance);
std::string_view colorRoleName(ColorRole role);
// True for the roles whose value follows the window's text colour rather than a fixed table.
bool isForegroundRole(ColorRole role);

// Text styles in logical pixels. DejaVu Sans has equal-width digits; the monospaced design is
// DejaVu Sans Mono. Only the Book and Bold faces are asked for, so text measures the same everywhere.
enum class TextStyle {
    LargeTitle,
    Title,
    Title2,
    Title3,
    Headline,
    Body,
    Callout,
    Subheadline,
    Footnote,
    Caption,
    Caption2,
};

enum class FontWeight { Regular, Medium, Semibold, Bold };

struct TextStyleMetrics {
    int pixelSize;
    bool bold;
};

TextStyleMetrics textStyleMetrics(TextStyle style);
// Medium renders as Book, semibold and bold as Bold.
bool isBoldWeight(FontWeight weight);
inline constexpr int kSystemFontPixelSize = 13;
inline constexpr const char* kSansFamily = "DejaVu Sans";
inline constexpr const char* kMonospacedFamily = "DejaVu Sans Mono";

// Small and large control sizes are fixed font and padding steps.
enum class ControlSize { Mini, Small, Regular, Large };

struct ControlSizeMetrics {
    int fontPixelSize;
    int horizontalPadding;
    int verticalPadding;
};

ControlSizeMetrics controlSizeMetrics(ControlSize size);

}  // namespace veltro
