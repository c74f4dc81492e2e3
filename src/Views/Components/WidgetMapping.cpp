/*
 * Turns a fill colour into a button style sheet, and a control size into a button's font and
 * margins.
 */
#include "Views/Components/WidgetMapping.hpp"

#include <QAbstractButton>

#include "Views/Support/ViewTheme.hpp"

namespace veltro {

// A fill of lightness 0.8 gets black text, while pure blue, at 0.5, gets white.
QString prominentButtonStyle(const QColor& fill) {
    // White text on light fills is unreadable: pick the text by the fill's lightness.
    const QColor text = fill.lightnessF() > 0.7f ? QColor(Qt::black) : QColor(Qt::white);
    // The colours are written as HexArgb because the disabled state reuses the fill and text at
    // alpha 90 and 140 out of 255, which a plain RGB name would drop.
    return QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; border-radius: 5px; padding: 3px 12px; }"
                          "QPushButton:pressed { background-color: %3; }"
                          "QPushButton:disabled { background-color: %4; color: %5; }")
        .arg(fill.name(QColor::HexArgb), text.name(QColor::HexArgb), fill.darker(120).name(QColor::HexArgb),
             QColor(fill.red(), fill.green(), fill.blue(), 90).name(QColor::HexArgb),
             QColor(text.red(), text.green(), text.blue(), 140).name(QColor::HexArgb));
}

void applyControlSize(QAbstractButton* button, ControlSize size) {
    const auto metrics = controlSizeMetrics(size);
    button->setFont(ViewTheme::controlFont(size));
    button->setContentsMargins(metrics.horizontalPadding, metrics.verticalPadding, metrics.horizontalPadding,
                               metrics.verticalPadding);
}

}  // namespace veltro
