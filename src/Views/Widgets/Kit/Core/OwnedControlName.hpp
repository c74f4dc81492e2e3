#pragma once

#include <string>
#include <string_view>

namespace veltro {

// The name assistive technology reads for a control that belongs to one bus or band of several:
// its owner first, then what it sets ("Living Room delay", "Band 2 Gain"), so a control read on
// its own says whose it is. Every such control is named through it.
inline std::string ownedControlName(std::string_view owner, std::string_view control) {
    std::string name(owner);
    name += ' ';
    name += control;
    return name;
}

// The name of a button that acts on one bus, band or profile of several: the action, without the
// ellipsis that says a question follows, then its owner ("Rename Living Room", "Load Desk").
inline std::string ownedActionName(std::string_view action, std::string_view owner) {
    constexpr std::string_view ellipsis = "\u2026";
    if (action.size() >= ellipsis.size() && action.substr(action.size() - ellipsis.size()) == ellipsis)
        action.remove_suffix(ellipsis.size());
    std::string name(action);
    name += ' ';
    name += owner;
    return name;
}

}  // namespace veltro
