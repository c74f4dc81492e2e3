#include "Views/Support/ViewStyle.hpp"

#include <QApplication>
#include <QFontMetrics>
#include <QScrollArea>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QWidget>

#include <algorithm>

#include "Views/Support/KeyboardFocus.hpp"

namespace veltro {

ViewStyle::ViewStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void ViewStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if (qobject_cast<QScrollArea*>(widget) != nullptr && !isScrollingTabStop(widget)) scrollWithItsControls(widget);
}

QString ViewStyle::comboText(const QStyleOptionComboBox& box, const QWidget* widget) const {
    const QRect field = subControlRect(CC_ComboBox, &box, SC_ComboBoxEditField, widget);
    // The label is drawn a pixel inside the field on either side, after the icon when there is one.
    int room = field.width() - 2;
    if (!box.currentIcon.isNull()) room -= box.iconSize.width() + 4;
    const QFontMetrics metrics = widget != nullptr ? widget->fontMetrics() : box.fontMetrics;
    return metrics.elidedText(box.currentText, Qt::ElideRight, std::max(0, room));
}

QSize ViewStyle::leastPickerSize(const QStyleOptionComboBox& box, const QWidget* widget) {
    const QFontMetrics metrics = widget != nullptr ? widget->fontMetrics() : box.fontMetrics;
    QSize field(metrics.horizontalAdvance(QChar(0x2026)) + 4, metrics.height());
    if (!box.currentIcon.isNull()) field.rwidth() += box.iconSize.width() + 4;
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    return style->sizeFromContents(CT_ComboBox, &box, field, widget);
}

QSize ViewStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents, const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (type != CT_PushButton || button == nullptr || !(button->features & QStyleOptionButton::Flat))
        return QProxyStyle::sizeFromContents(type, option, contents, widget);
    // The base style gives every button with a text a least width; without the text it adds only
    // its margins and frame to the contents, which hold the text's width already.
    QStyleOptionButton plain(*button);
    plain.text.clear();
    return QProxyStyle::sizeFromContents(type, &plain, contents, widget);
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
