/*
 * Answers queries for the value and text interfaces with this object's own bases, leaves other
 * queries to QAccessibleWidget, and cuts text ranges from the current value text.
 */
#include "Views/Support/ValueAccessible.hpp"

#include <algorithm>

namespace veltro {

void* ValueAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

void ValueAccessible::selection(int, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = 0;
}

QString ValueAccessible::text(int startOffset, int endOffset) const {
    const QString whole = valueText();
    const int start = std::clamp(startOffset, 0, static_cast<int>(whole.size()));
    // A negative end means the end of the text. An end before the start is raised to it, so 5 to 2
    // in "-1.5 dB" gives an empty string.
    const int end = endOffset < 0 ? static_cast<int>(whole.size()) : std::clamp(endOffset, start, static_cast<int>(whole.size()));
    return whole.mid(start, end - start);
}

QString ValueAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = offset;
    *endOffset = offset;
    return {};
}

}  // namespace veltro
