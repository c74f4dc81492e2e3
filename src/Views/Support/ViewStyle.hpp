#pragma once

#include <QProxyStyle>
#include <QString>

class QStyleOptionComboBox;

namespace veltro {

// The program's widget style: Fusion, with one change for every menu picker: a current text
// wider than the field ends in "…" instead of being cut off at the field's edge.
class ViewStyle final : public QProxyStyle {
public:
    ViewStyle();
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    // The text a picker's field shows: its current text, cut with "…" to the field's width.
    QString comboText(const QStyleOptionComboBox& box, const QWidget* widget) const;
};

}  // namespace veltro
