#include "Views/Support/ViewStyle.hpp"

#include <QFontMetrics>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QWidget>

#include <algorithm>

namespace veltro {

ViewStyle::ViewStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QString ViewStyle::comboText(const QStyleOptionComboBox& box, const QWidget* widget) const {
    const QRect field = subControlRect(CC_ComboBox, &box, SC_ComboBoxEditField, widget);
    // The label is drawn a pixel inside the field on either side, after the icon when there is one.
    int room = field.width() - 2;
    if (!box.currentIcon.isNull()) room -= box.iconSize.width() + 4;
    const QFontMetrics metrics = widget != nullptr ? widget->fontMetrics() : box.fontMetrics;
    return metrics.elidedText(box.currentText, Qt::ElideRight, std::max(0, room));
}

void ViewStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    if (element != CE_ComboBoxLabel || box == nullptr || box->editable) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    QStyleOptionComboBox shown(*box);
    shown.currentText = comboText(*box, widget);
    QProxyStyle::drawControl(element, &shown, painter, widget);
}

}  // namespace veltro
