/*
 * Holds the lookup tables that turn the views' named colours, text styles and control sizes into
 * concrete values. Each lookup is a switch over its enum, with a fallback after it for a value
 * that matches no case. Colours go through one table of light and dark pairs, from which
 * colorValue picks by appearance. Nothing here keeps state, so results depend on the arguments
 * alone.
 */
#include "Views/Support/Core/Theme.hpp"

namespace veltro {

namespace {

// Both appearances of a role sit side by side, so a role can't be given one without the other.
struct Pair {
    Rgba light;
    Rgba dark;
};

// Opaque unless an alpha is passed, as the foreground roles do.
constexpr Rgba rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) { return {r, g, b, a}; }

// There is no default case, which lets a compiler with switch warnings point out a role added to
// the enum but not here. A new role also needs its name in colorRoleName.
Pair pairFor(ColorRole role) {
    switch (role) {
        case ColorRole::Red: return {rgb(228, 56, 52), rgb(255, 84, 74)};
        case ColorRole::Orange: return {rgb(240, 140, 0), rgb(255, 160, 24)};
        case ColorRole::Yellow: return {rgb(222, 180, 0), rgb(255, 212, 16)};
        case ColorRole::Green: return {rgb(44, 170, 76), rgb(56, 204, 92)};
        case ColorRole::Mint: return {rgb(0, 180, 164), rgb(86, 222, 206)};
        case ColorRole::Cyan: return {rgb(40, 166, 216), rgb(90, 198, 238)};
        case ColorRole::Blue: return {rgb(12, 112, 226), rgb(48, 142, 255)};
        case ColorRole::Purple: return {rgb(152, 76, 212), rgb(184, 116, 240)};
        case ColorRole::Pink: return {rgb(226, 52, 104), rgb(255, 80, 128)};
        case ColorRole::Grey: return {rgb(138, 138, 143), rgb(152, 152, 158)};
        // Equal to Blue in both appearances, but written separately: changing one leaves the other
        // as it is.
        case ColorRole::Accent: return {rgb(12, 112, 226), rgb(48, 142, 255)};
        case ColorRole::Black: return {rgb(0, 0, 0), rgb(0, 0, 0)};
        case ColorRole::White: return {rgb(255, 255, 255), rgb(255, 255, 255)};
        // From here to Divider the colour is black on light and white on dark, and the alpha sets
        // the strength: 140 of 255 is about 55% opacity.
        case ColorRole::Primary: return {rgb(0, 0, 0, 224), rgb(255, 255, 255, 232)};
        case ColorRole::Secondary: return {rgb(0, 0, 0, 140), rgb(255, 255, 255, 140)};
        case ColorRole::Tertiary: return {rgb(0, 0, 0, 66), rgb(255, 255, 255, 64)};
        case ColorRole::Divider: return {rgb(0, 0, 0, 40), rgb(255, 255, 255, 38)};
        case ColorRole::WindowBackground: return {rgb(236, 236, 236), rgb(38, 38, 40)};
        case ColorRole::ControlBackground: return {rgb(255, 255, 255), rgb(52, 52, 56)};
    }
    // Opaque magenta in both appearances makes an unmatched role stand out on screen.
    return {rgb(255, 0, 255), rgb(255, 0, 255)};
}

}  // namespace

Rgba colorValue(ColorRole role, Appearance appearance) {
    const Pair p = pairFor(role);
    return appearance == Appearance::Dark ? p.dark : p.light;
}

// The views point at string literals, so they stay valid for the whole run. The two background
// roles have shortened names, "window" and "control", which differ from their enumerators.
std::string_view colorRoleName(ColorRole role) {
    switch (role) {
        case ColorRole::Red: return "red";
        case ColorRole::Orange: return "orange";
        case ColorRole::Yellow: return "yellow";
        case ColorRole::Green: return "green";
        case ColorRole::Mint: return "mint";
        case ColorRole::Cyan: return "cyan";
        case ColorRole::Blue: return "blue";
        case ColorRole::Purple: return "purple";
        case ColorRole::Pink: return "pink";
        case ColorRole::Grey: return "grey";
        case ColorRole::Accent: return "accent";
        case ColorRole::Black: return "black";
        case ColorRole::White: return "white";
        case ColorRole::Primary: return "primary";
        case ColorRole::Secondary: return "secondary";
        case ColorRole::Tertiary: return "tertiary";
        case ColorRole::Divider: return "divider";
        case ColorRole::WindowBackground: return "window";
        case ColorRole::ControlBackground: return "control";
    }
    return "unknown";
}

// These are the roles with a partial alpha in pairFor; Black and White are opaque and don't count.
// A new translucent text role has to be added in both places.
bool isForegroundRole(ColorRole role) {
    return role == ColorRole::Primary || role == ColorRole::Secondary || role == ColorRole::Tertiary ||
           role == ColorRole::Divider;
}

TextStyleMetrics textStyleMetrics(TextStyle style) {
    switch (style) {
        case TextStyle::LargeTitle: return {26, false};
        case TextStyle::Title: return {22, false};
        case TextStyle::Title2: return {17, false};
        case TextStyle::Title3: return {15, false};
        // The same 13 pixels as Body, set apart by weight alone; it is the one style that is bold
        // by itself.
        case TextStyle::Headline: return {13, true};
        case TextStyle::Body: return {13, false};
        case TextStyle::Callout: return {12, false};
        case TextStyle::Subheadline: return {11, false};
        case TextStyle::Footnote: return {10, false};
        case TextStyle::Caption: return {10, false};
        case TextStyle::Caption2: return {10, false};
    }
    // An unmatched style gets the system size, which equals Body's 13 pixels only as long as both
    // are kept in step.
    return {kSystemFontPixelSize, false};
}

bool isBoldWeight(FontWeight weight) { return weight == FontWeight::Semibold || weight == FontWeight::Bold; }

// Values are in the order font size, horizontal padding, vertical padding, and all three grow with
// each size.
ControlSizeMetrics controlSizeMetrics(ControlSize size) {
    switch (size) {
        case ControlSize::Mini: return {9, 4, 1};
        case ControlSize::Small: return {11, 6, 2};
        case ControlSize::Regular: return {13, 8, 3};
        case ControlSize::Large: return {15, 12, 5};
    }
    // Repeats the Regular row, so a change to that row belongs here too.
    return {13, 8, 3};
}

}  // namespace veltro
