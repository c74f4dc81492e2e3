#pragma once

#include <QColor>
#include <QRectF>

#include <vector>

class QDialog;
class QPainter;
class QWidget;

namespace veltro {

// Whether a control that draws itself shows its focus ring: it has the focus and its window was last
// navigated with the keyboard, the rule the style follows for its own focus frames.
bool showsFocusRing(const QWidget* widget);

// The widgets inside `root` (itself excluded) that Tab reaches, in their current Tab order.
std::vector<QWidget*> tabStopsWithin(QWidget* root);

// Puts the widgets into the Tab chain one after another, in this order (null entries are skipped).
void chainTabOrder(const std::vector<QWidget*>& widgets);

// Ctrl+W closes the dialog as Escape does (rejected), while it is the active window.
void closeOnCloseWindowKey(QDialog* dialog);

// Strokes a focus ring of `radius` around `rect`: 2 px in the accent colour of the widget's appearance.
void paintFocusRing(QPainter& painter, const QRectF& rect, double radius, const QWidget* widget);
// The same ring in a colour of its own (inside a control filled with the accent).
void paintFocusRing(QPainter& painter, const QRectF& rect, double radius, const QColor& color);

}  // namespace veltro
