/*
 * Checks a tab index against kTabs before using it; the cast to OperatorTab relies on table and
 * enum sharing one order from 0.
 */
#include "Views/OperatorWindow/Core/OperatorWindowTexts.hpp"

namespace veltro::operatorwindow {

std::optional<TabEntry> tabEntry(int index) {
    if (index < 0 || index >= static_cast<int>(kTabs.size())) return std::nullopt;
    return kTabs[static_cast<std::size_t>(index)];
}

std::optional<OperatorTab> tabAt(int index) {
    if (!tabEntry(index)) return std::nullopt;
    return static_cast<OperatorTab>(index);
}

}  // namespace veltro::operatorwindow
