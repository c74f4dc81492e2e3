#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

#include "Views/Core/DrawPlan.hpp"
#include "Views/Core/Theme.hpp"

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
    static QFont systemFont();
    // The button and field font for a control size.
    static QFont controlFont(ControlSize size);
};

// Executes a draw plan with a painter: the one place plans become pixels. Non-finite coordinates
// were already refused by the plan's maker; a path element that has them is left out.
class PlanPainter {
public:
    static void paint(QPainter& painter, const DrawPlan& plan, Appearance appearance);
    static QPainterPath toPainterPath(const PlanPath& path);
};

}  // namespace veltro
