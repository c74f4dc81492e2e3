#pragma once

#include <optional>

#include "Models/FontScale.hpp"

class QWidget;

namespace veltro {

// A new font size reaches every open window at once: the theme's scale changes, the application
// font follows, and each widget's own font is set again at the new scale from its size at the
// normal scale, so switching back and forth never drifts. Widgets then lay out again and repaint;
// one that sized itself from its font does so again on its FontChange.
class TextScaleChange {
public:
    // Sets `scale` as the chosen font size and applies it to every widget there is. Nothing when
    // it is already the one in effect.
    static void apply(FontScale scale);
    // The pixel size `widget`'s own font (when it has one) takes at the text scale `to`, from
    // `from`; remembers it, with the size at the normal scale.
    static std::optional<int> rescaledPixels(QWidget& widget, double from, double to);
};

}  // namespace veltro
