#pragma once

// Small helpers the widget files share.

#include <QAccessible>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <QWidget>

#include "Views/Support/Core/Theme.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/WrappedLabel.hpp"

namespace veltro {

// The body font at a fixed pixel size.
inline QFont pixelFont(int pixelSize, FontWeight weight = FontWeight::Regular, bool monospaced = false) {
    QFont font = ViewTheme::font(TextStyle::Body, weight, monospaced);
    font.setPixelSize(ViewTheme::textPixels(pixelSize));
    return font;
}

// A plain-text label with an object name and a font.
inline QLabel* namedPlainLabel(const QString& name, const QFont& font, QWidget* parent = nullptr, Wrap wrap = Wrap::none) {
    auto* label = new WrappedLabel(wrap, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// The same, its text wrapped at word boundaries.
inline QLabel* namedWrappedLabel(const QString& name, const QFont& font, QWidget* parent = nullptr) {
    return namedPlainLabel(name, font, parent, Wrap::words);
}

// Sets a style sheet only when it differs: setting one repolishes the widget.
inline void setStyleSheetIfNew(QWidget* widget, const QString& sheet) {
    if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

// The square box of a symbol beside text of a pixel size, or of a text style: a little taller than
// the text.
inline int symbolBox(int pixelSize) { return pixelSize + 3; }
inline int symbolSize(TextStyle style) { return textStyleMetrics(style).pixelSize + 3; }

// Sets the window text of the widget's palette to a role's colour. The appearance is passed in: from
// an owner's palette change its children do not have the new palette yet.
inline void setWindowTextRole(QWidget* widget, ColorRole role, Appearance appearance) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, ViewTheme::color(role, appearance));
    widget->setPalette(palette);
}

// Gives the widget a palette of its own that sets only the window text, in a role's colour.
inline void setPaletteTextRole(QWidget* widget, ColorRole role, Appearance appearance) {
    QPalette palette;
    palette.setColor(QPalette::WindowText, ViewTheme::color(role, appearance));
    widget->setPalette(palette);
}

// Sets both the window text and the field text of the widget's palette to a role's colour.
inline void setTextAndWindowTextRole(QWidget* widget, ColorRole role, Appearance appearance) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, ViewTheme::color(role, appearance));
    palette.setColor(QPalette::Text, ViewTheme::color(role, appearance));
    widget->setPalette(palette);
}

// Installs an accessibility factory the first time it is called for that factory.
template <QAccessible::InterfaceFactory Factory>
void installAccessibleFactoryOnce() {
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

}  // namespace veltro
