#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

#include "Models/FontScale.hpp"
#include "Views/Support/Core/DrawPlan.hpp"
#include "Views/Support/Core/Theme.hpp"

class QPainterPath;
class QWidget;

namespace veltro {

// The project's palettes, colours and fonts in Qt form. Appearance is resolved per widget from its
// palette, so a window drawn dark in a light session is drawn with the dark values.
class ViewTheme {
public:
    static QPalette palette(Appearance appearance);
    static Appearance appearanceOf(const QPalette& palette);
    static Appearance appearanceOf(const QWidget* widget);
    // Gives the widget (and its children) the palette of `appearance`.
    static void applyAppearance(QWidget* widget, Appearance appearance);

    static QColor color(ColorRole role, Appearance appearance, double opacity = 1.0);
    static QColor color(const PlanColor& color, Appearance appearance);

    static QFont font(TextStyle style, FontWeight weight = FontWeight::Regular, bool monospaced = false);
    // The style's font at `pixelSize` logical pixels at the normal text size (through textPixels()).
    static QFont font(TextStyle style, FontWeight weight, bool monospaced, int pixelSize);
    static QFont systemFont();
    // The button and field font for a control size.
    static QFont controlFont(ControlSize size);

    // Text sizes. The views give every text size in logical pixels at the normal size and set it
    // through textPixels(), which multiplies it by the text scale: the desktop's factor times the
    // chosen font size's multiplier (Compact 0.9, Normal 1, Large 1.15). Both are 1 until set; a
    // change reaches the fonts made afterwards, and TextScaleChange carries it to the open windows.
    // Display scaling (the platform's DPI, QT_SCALE_FACTOR) works below this, on logical pixels.
    static int textPixels(int pixels);
    static double textScale();
    static void setDesktopTextFactor(double factor);
    static void setFontScale(FontScale scale);
    static FontScale fontScale();
    // The desktop's text size against the toolkit's own default font (9 pt, 12 px at 96 dpi): the
    // application font the platform theme gives before the program sets its own. 1 for a font of
    // unknown size; kept within 0.75 to 3.
    static double desktopTextFactor(const QFont& desktopFont, double logicalDpi);
};

// Executes a draw plan with a painter: the one place plans become pixels. Non-finite coordinates
// were already refused by the plan's maker; a path element that has them is left out.
class PlanPainter {
public:
    static void paint(QPainter& painter, const DrawPlan& plan, Appearance appearance);
    static QPainterPath toPainterPath(const PlanPath& path);
};

}  // namespace veltro
