#pragma once

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QString>

class QWidget;

namespace veltro {

// A control with a value, as assistive technology sees it: the value interface in the control's
// numbers, and its value text in its unit ("-1.5 dB") both as the Value text and as a read-only
// text interface. The desktop's accessibility bridge carries the value interface's numbers bare and
// leaves the Value text out, so the text interface is what brings the unit to a screen reader.
// Subclasses give text(QAccessible::Value) and the value interface.
class ValueAccessible : public QAccessibleWidget, public QAccessibleValueInterface, public QAccessibleTextInterface {
public:
    ValueAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    void* interface_cast(QAccessible::InterfaceType type) override;

    // The text interface, read-only, over the value text.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override { return static_cast<int>(valueText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    using QAccessibleWidget::text;

private:
    QString valueText() const { return text(QAccessible::Value); }
};

}  // namespace veltro
