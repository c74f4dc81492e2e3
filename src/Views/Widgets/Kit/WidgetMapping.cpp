/*
 * Turns colours and control sizes into style sheets, icons, palettes and fonts for ordinary Qt
 * widgets. The style functions only build strings, while the setters write to the widget; those
 * for symbol and text colour first compare with what it carries, so they can be called on every
 * refresh.
 */
#include "Views/Widgets/Kit/WidgetMapping.hpp"

#include <QAbstractButton>
#include <QVariant>

#include "Views/Widgets/Kit/SymbolIcon.hpp"

#include "Views/Support/ViewTheme.hpp"

namespace veltro {

// Lightness lies halfway between the strongest and weakest channel: a fill of 200, 220, 255 gives
// about 0.89 and so black text.
QString prominentButtonStyle(const QColor& fill) {
    // White text on light fills is unreadable: pick the text by the fill's lightness.
    const QColor text = fill.lightnessF() > 0.7f ? QColor(Qt::black) : QColor(Qt::white);
    // HexArgb keeps the alpha in the style sheet. Disabled buttons use alpha 90 of 255 for the
    // fill, about 35%, and 140 for the text, about 55%, whatever alpha the fill came with.
    return QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; border-radius: 5px; padding: 3px 12px; }"
                          "QPushButton:pressed { background-color: %3; }"
                          "QPushButton:disabled { background-color: %4; color: %5; }")
        .arg(fill.name(QColor::HexArgb), text.name(QColor::HexArgb), fill.darker(120).name(QColor::HexArgb),
             QColor(fill.red(), fill.green(), fill.blue(), 90).name(QColor::HexArgb),
             QColor(text.red(), text.green(), text.blue(), 140).name(QColor::HexArgb));
}

QString tintedButtonStyle(const QColor& tint) {
    const auto with = [&](double alpha) {
        QColor c = tint;
        c.setAlphaF(static_cast<float>(alpha));
        return c.name(QColor::HexArgb);
    };
    return QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid %3; border-radius: 5px; "
                          "padding: 3px 10px; }"
                          "QPushButton:pressed { background-color: %4; }")
        .arg(with(0.18), tint.name(QColor::HexArgb), with(0.55), with(0.32));
}

void setButtonSymbol(QAbstractButton* button, const QString& symbol, const QColor& color, int box) {
    // Colour and size count too, so the same symbol is drawn again after a light/dark switch.
    if (button->property("symbol").toString() == symbol && button->property("symbolColor").value<QColor>() == color &&
        button->iconSize() == QSize(box, box))
        return;
    button->setProperty("symbol", symbol);
    button->setProperty("symbolColor", color);
    button->setIcon(SymbolIcon(symbol, color, box).icon());
    button->setIconSize(QSize(box, box));
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    // The attribute tells an own palette from an inherited one; an inherited match would be lost
    // when the parent's palette changes.
    if (palette.color(QPalette::WindowText) == color && palette.color(QPalette::ButtonText) == color &&
        widget->testAttribute(Qt::WA_SetPalette))
        return;
    // Labels draw their text with WindowText and buttons with ButtonText, so both are set.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

void applyControlSize(QAbstractButton* button, ControlSize size) {
    const auto metrics = controlSizeMetrics(size);
    button->setFont(ViewTheme::controlFont(size));
    button->setContentsMargins(metrics.horizontalPadding, metrics.verticalPadding, metrics.horizontalPadding,
                               metrics.verticalPadding);
}

}  // namespace veltro
