#pragma once

#include <QProxyStyle>
#include <QString>

class QStyleOptionComboBox;

namespace veltro {

// The program's widget style: Fusion, with the one rule for texts in a row: a menu picker's current
// text wider than the field ends in "…" instead of being cut off at the field's edge, and a flat
// (link-like) button is as wide as its text, without the least width of a framed button, so that
// it never takes a name's room for nothing. A scroll area is no Tab stop of its own unless it is
// marked as one (markScrollingTabStop): Tab reaches the controls in it.
class ViewStyle final : public QProxyStyle {
public:
    ViewStyle();
    using QProxyStyle::polish;
    void polish(QWidget* widget) override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget = nullptr) const override;
    // The text a picker's field shows: its current text, cut with "…" to the field's width.
    QString comboText(const QStyleOptionComboBox& box, const QWidget* widget) const;
    // The least size of a picker whose name may give way: its field holds just the "…".
    static QSize leastPickerSize(const QStyleOptionComboBox& box, const QWidget* widget);
};

}  // namespace veltro
